#include "support/write_behind.h"

#include <fcntl.h>
#include <unistd.h>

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

WriteBehindSeries::~WriteBehindSeries() {
  Close(written_);
  Close(asked_);
}

void WriteBehindSeries::Close(std::vector<Span>& spans) {
  for (const Span& span : spans)
    if (span.fd >= 0) ::close(span.fd);
  spans.clear();
}

bool WriteBehindSeries::Wrote(int fd, std::uint64_t file, std::uint64_t from, std::uint64_t to) {
  if (to <= from) return true;
  if (!written_.empty() && written_.back().file == file && written_.back().to == from) {
    written_.back().to = to;
  } else {
    // The writer closes its descriptor when it moves on to the next file.
    written_.push_back(Span{::fcntl(fd, F_DUPFD_CLOEXEC, 0), file, from, to});
  }
  written_bytes_ += to - from;
  if (written_bytes_ < kStep) return true;
  bool ok = true;
  int error_number = 0;
  const auto fail = [&ok, &error_number] {
    if (!CannotPace(errno) && ok) {
      ok = false;
      error_number = errno;
    }
  };
  for (const Span& span : written_)
    if (span.fd >= 0 && ::sync_file_range(span.fd, static_cast<off_t>(span.from),
                                          static_cast<off_t>(span.to - span.from), SYNC_FILE_RANGE_WRITE) != 0)
      fail();
  // As above: what was asked a step ago is waited for, then dropped.
  for (const Span& span : asked_) {
    if (span.fd < 0) continue;
    const auto from_at = static_cast<off_t>(span.from);
    const auto length = static_cast<off_t>(span.to - span.from);
    if (::sync_file_range(span.fd, from_at, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      fail();
      continue;
    }
    ::posix_fadvise(span.fd, from_at, length, POSIX_FADV_DONTNEED);
  }
  Close(asked_);
  std::swap(asked_, written_);
  written_bytes_ = 0;
  if (!ok) errno = error_number;
  return ok;
}

}  // namespace vx
