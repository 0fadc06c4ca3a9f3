#include "support/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace vx {

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* at = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::write(fd, at, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool ReadTaskNumber(int fd, std::uint32_t& number) {
  for (;;) {
    const ssize_t got = ::read(fd, &number, sizeof number);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof number);
  }
}

// A pipe takes writes of up to PIPE_BUF bytes whole, so one call suffices.
bool WriteTaskNumber(int fd, std::uint32_t number) {
  for (;;) {
    const ssize_t put = ::write(fd, &number, sizeof number);
    if (put < 0 && errno == EINTR) continue;
    return put == static_cast<ssize_t>(sizeof number);
  }
}

}  // namespace vx
