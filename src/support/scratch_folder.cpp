#include "support/scratch_folder.h"

namespace vx {
namespace {
std::string& BaseText() {
  static std::string base;
  return base;
}
struct ThreadBase {
  std::string text;
  bool set = false;
};
ThreadBase& ScopedBase() {
  thread_local ThreadBase base;
  return base;
}
std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}
}  // namespace

std::string ScratchFolder::BaseFor(const std::string& chosen_folder) {
  return WithSeparator(chosen_folder) + kBaseName + "/";
}

void ScratchFolder::Set(const std::string& base) { BaseText() = WithSeparator(base); }

const std::string& ScratchFolder::Get() {
  const ThreadBase& scoped = ScopedBase();
  return scoped.set ? scoped.text : BaseText();
}

ScratchFolder::Scope::Scope(const std::string& base) {
  ThreadBase& scoped = ScopedBase();
  had_previous_ = scoped.set;
  previous_ = std::move(scoped.text);
  // An empty base stays empty: "no scratch folder" is a state of its own.
  scoped.text = base.empty() ? std::string() : WithSeparator(base);
  scoped.set = true;
}

ScratchFolder::Scope::~Scope() {
  ThreadBase& scoped = ScopedBase();
  scoped.text = std::move(previous_);
  scoped.set = had_previous_;
}

}  // namespace vx
