#include "cli/password_prompt.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace vx::cli {
namespace {

// A pseudo-terminal: the test plays the user on the master side.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
};

// Reads what the terminal shows until `until` has appeared (or the side closes).
std::string ReadScreen(int fd, const std::string& until) {
  std::string seen;
  char buf[256];
  while (seen.find(until) == std::string::npos) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen;
}

TEST(PasswordPromptTest, ReadsALineWithoutEchoAndRestoresTheTerminal) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);

  std::string screen;
  std::thread user([&] {
    screen = ReadScreen(pty.master, "Password: ");
    const std::string typed = "p;PWD=x;}q\n";
    ASSERT_EQ(::write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    screen += ReadScreen(pty.master, "\n");
  });
  std::optional<std::string> password = ReadPasswordFromTerminal(pty.slave, pty.slave, "Password: ");
  user.join();

  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(*password, "p;PWD=x;}q");
  EXPECT_EQ(screen.find("p;PWD"), std::string::npos) << screen;
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(PasswordPromptTest, RefusesInputThatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "secret\n", 7), 7);
  EXPECT_FALSE(ReadPasswordFromTerminal(fds[0], fds[1], "Password: ").has_value());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PasswordPromptTest, EnvironmentVariableComesFirst) {
  ::setenv(kPasswordVariable, "from;env}", 1);
  EXPECT_EQ(ReadPassword("Password: "), std::optional<std::string>("from;env}"));
  ::setenv(kPasswordVariable, "", 1);
  EXPECT_EQ(ReadPassword("Password: "), std::optional<std::string>(""));
  ::unsetenv(kPasswordVariable);
}

}  // namespace
}  // namespace vx::cli
