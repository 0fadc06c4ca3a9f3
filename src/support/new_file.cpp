#include "support/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vx {

int CreateNewFile(const std::string& path, bool replace) {
  if (replace && ::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

FolderState InspectOutputFolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(path, ec);
  if (ec || link.type() == fs::file_type::not_found) return FolderState::kMissing;
  if (link.type() == fs::file_type::symlink) return FolderState::kSymlink;
  if (link.type() != fs::file_type::directory) return FolderState::kNotAFolder;
  return fs::is_empty(path, ec) && !ec ? FolderState::kEmpty : FolderState::kNotEmpty;
}

}  // namespace vx
