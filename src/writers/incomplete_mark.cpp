#include "writers/incomplete_mark.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/new_file.h"

namespace vx {

bool MarkIncomplete(const std::string& folder, const std::string& stopped_by) {
  const std::string path = (std::filesystem::path(folder) / kIncompleteFile).string();
  const int fd = CreateNewFile(path, true);
  if (fd < 0) return false;
  const std::string text = fmt::format(
      "This folder is incomplete: the run was stopped by {} before everything was written.\n"
      "The file being written when it stopped ends at a whole row; later ones are missing.\n",
      stopped_by);
  bool ok = true;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return ::close(fd) == 0 && ok;
}

void ClearIncomplete(const std::string& folder) {
  ::unlink((std::filesystem::path(folder) / kIncompleteFile).c_str());
}

}  // namespace vx
