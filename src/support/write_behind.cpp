#include "support/write_behind.h"

#include <fcntl.h>

#include <cerrno>
#include <tuple>
#include <utility>

namespace vx {

namespace {

constexpr std::uint64_t kStep = std::uint64_t{8} << 20;

// Errors that say only that this file cannot be paced (not a regular file,
// a file system without the call).
bool CannotPace(int error) { return error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

bool WriteBehind::Wrote(std::uint64_t end) {
  if (!paced_ || end < started_ + kStep) return true;
  const auto range = [](std::uint64_t from, std::uint64_t to) {
    return std::pair<off_t, off_t>(static_cast<off_t>(from), static_cast<off_t>(to - from));
  };
  auto [from, length] = range(started_, end);
  if (::sync_file_range(fd_, from, length, SYNC_FILE_RANGE_WRITE) != 0) {
    if (CannotPace(errno)) {
      paced_ = false;
      return true;
    }
    return false;
  }
  if (started_ > dropped_) {
    // The step asked for last time had a whole step's time to reach the
    // disk: waiting for it costs little, and only then may it be dropped.
    std::tie(from, length) = range(dropped_, started_);
    if (::sync_file_range(fd_, from, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      return CannotPace(errno);
    ::posix_fadvise(fd_, from, length, POSIX_FADV_DONTNEED);
    dropped_ = started_;
  }
  started_ = end;
  return true;
}

}  // namespace vx
