#include "support/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vx {
namespace {

// Gathered bytes are written once there are this many.
constexpr std::size_t kBlock = std::size_t{1} << 20;

struct Appender {
  int scopes = 0;
  std::string path;  // the file kept open inside a scope
  int fd = -1;
  std::uint64_t length = 0;  // on disk plus gathered
  std::string gathered;
  int deferred_error = 0;  // a failed block write, told to the next append
};

Appender& TheAppender() {
  static Appender appender;
  return appender;
}

bool WriteAll(int fd, const char* data, std::size_t n, int& error_number) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool FileLength(int fd, std::uint64_t& length) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Writes the gathered bytes; on failure the length is taken from the disk again.
bool Flush(Appender& a, int& error_number) {
  if (a.fd < 0 || a.gathered.empty()) return true;
  const bool ok = WriteAll(a.fd, a.gathered.data(), a.gathered.size(), error_number);
  a.gathered.clear();
  if (!ok && !FileLength(a.fd, a.length)) a.length = 0;
  return ok;
}

void CloseOpenFile(Appender& a) {
  if (a.fd < 0) return;
  int error_number = 0;
  if (!Flush(a, error_number)) a.deferred_error = error_number;
  ::close(a.fd);
  a.fd = -1;
  a.path.clear();
  a.length = 0;
}

std::int64_t Result(std::uint64_t length, bool ok, int error_number) {
  if (!ok && error_number == ENOSPC) return -1;
  return static_cast<std::int64_t>(length);
}

std::int64_t AppendAtOnce(const std::string& path, std::string_view header,
                          const std::function<void(std::string&)>& produce, int& error_number) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  std::uint64_t length = 0;
  if (!FileLength(fd, length)) {
    ::close(fd);
    return 0;
  }
  std::string bytes;
  if (length == 0) bytes.append(header);
  produce(bytes);
  const bool ok = WriteAll(fd, bytes.data(), bytes.size(), error_number);
  const bool known = FileLength(fd, length);
  ::close(fd);
  if (!known) return 0;
  return Result(length, ok, error_number);
}

}  // namespace

std::int64_t AppendBytes(const std::string& path, std::string_view header,
                         const std::function<void(std::string&)>& produce, int& error_number) {
  Appender& a = TheAppender();
  error_number = 0;
  if (a.deferred_error != 0) {
    error_number = a.deferred_error;
    a.deferred_error = 0;
    if (error_number == ENOSPC) return -1;
  }
  if (a.scopes == 0) return AppendAtOnce(path, header, produce, error_number);

  if (a.fd < 0 || a.path != path) {
    CloseOpenFile(a);
    if (a.deferred_error != 0) {
      error_number = a.deferred_error;
      a.deferred_error = 0;
      if (error_number == ENOSPC) return -1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    if (!FileLength(fd, a.length)) {
      ::close(fd);
      return 0;
    }
    a.fd = fd;
    a.path = path;
  }
  const std::size_t before = a.gathered.size();
  if (a.length == 0) a.gathered.append(header);
  produce(a.gathered);
  a.length += a.gathered.size() - before;
  if (a.gathered.size() >= kBlock && !Flush(a, error_number)) return Result(a.length, false, error_number);
  return static_cast<std::int64_t>(a.length);
}

BufferedAppends::BufferedAppends() { ++TheAppender().scopes; }

BufferedAppends::~BufferedAppends() {
  Appender& a = TheAppender();
  if (--a.scopes == 0) CloseOpenFile(a);
}

}  // namespace vx
