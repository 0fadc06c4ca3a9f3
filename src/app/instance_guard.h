// Keeps a second copy of the program from running: a lock file in the
// system's temporary folder, held for the life of the process.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace vx::app {

class CInstanceGuard {
 public:
  // lock_name: the file name of the lock (without folder).
  explicit CInstanceGuard(const QString& lock_name);
  // True when this process now holds the lock. A lock left behind by a
  // process that no longer runs is taken over.
  bool Acquire();
  QString LockPath() const { return path_; }

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace vx::app
