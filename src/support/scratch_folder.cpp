#include "support/scratch_folder.h"

namespace vx {
namespace {
std::string& BaseText() {
  static std::string base;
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

const std::string& ScratchFolder::Get() { return BaseText(); }

}  // namespace vx
