#include "writers/incomplete_mark.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/new_file.h"

namespace vx {

namespace {

bool WriteMark(const std::string& path, const std::string& text) {
  const int fd = CreateNewFile(path, true);
  if (fd < 0) return false;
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

}  // namespace

bool MarkIncomplete(const std::string& folder, const std::string& stopped_by) {
  return WriteMark((std::filesystem::path(folder) / kIncompleteFile).string(),
                   fmt::format("This folder is incomplete: the run was stopped by {} before everything was written.\n"
                               "The file being written when it stopped ends at a whole row; later ones are missing.\n",
                               stopped_by));
}

std::string IncompleteMarkOf(const std::string& file) { return file + "." + kIncompleteFile; }

bool MarkIncompleteFile(const std::string& file, const std::string& stopped_by) {
  return WriteMark(IncompleteMarkOf(file),
                   fmt::format("{} is incomplete: the export was stopped by {} before every row was written.\n"
                               "It ends at a whole row; the later rows are missing.\n",
                               std::filesystem::path(file).filename().string(), stopped_by));
}

void ClearIncompleteFile(const std::string& file) { ::unlink(IncompleteMarkOf(file).c_str()); }

void ClearIncomplete(const std::string& folder) {
  ::unlink((std::filesystem::path(folder) / kIncompleteFile).c_str());
}

}  // namespace vx
