#include "cli/password_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vx::cli {

namespace {

// A password longer than this is not a password.
constexpr std::size_t kMaxPassword = 4096;

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Puts the terminal's settings back however the read ends.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter key still moves to the next line
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool Active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> ReadPasswordFromTerminal(int in_fd, int out_fd, std::string_view prompt) {
  if (!::isatty(in_fd)) return std::nullopt;
  EchoOff quiet(in_fd);
  if (!quiet.Active()) return std::nullopt;
  WriteAll(out_fd, prompt);

  std::string password;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(in_fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (password.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    if (password.size() < kMaxPassword) password.push_back(c);
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

std::optional<std::string> ReadPassword(std::string_view prompt) {
  if (const char* from_env = std::getenv(kPasswordVariable)) return std::string(from_env);
  return ReadPasswordFromTerminalDevice(prompt);
}

std::optional<std::string> ReadPasswordFromTerminalDevice(std::string_view prompt) {
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  std::optional<std::string> password = ReadPasswordFromTerminal(tty, tty, prompt);
  ::close(tty);
  return password;
}

}  // namespace vx::cli
