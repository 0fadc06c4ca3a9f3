#include "app/instance_guard.h"

#include <QDir>

namespace vx::app {

CInstanceGuard::CInstanceGuard(const QString& lock_name)
    : path_(QDir::temp().filePath(lock_name + QStringLiteral(".lock"))), lock_(std::make_unique<QLockFile>(path_)) {
  // Never judge a lock stale by age: only a dead owner frees it.
  lock_->setStaleLockTime(0);
}

bool CInstanceGuard::Acquire() { return lock_->isLocked() || lock_->tryLock(0); }

}  // namespace vx::app
