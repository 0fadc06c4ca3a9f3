#include "writers/sql_browser_double.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::testing {

SqlBrowserDouble::SqlBrowserDouble(std::string reply) : reply_(std::move(reply)) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(wake_pipe_) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

SqlBrowserDouble::~SqlBrowserDouble() {
  if (thread_.joinable()) {
    const char wake = 1;
    (void)!::write(wake_pipe_[1], &wake, 1);
    thread_.join();
  }
  for (const int fd : {fd_, wake_pipe_[0], wake_pipe_[1]})
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> SqlBrowserDouble::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string SqlBrowserDouble::ReplyFor(const std::string& records) {
  std::string reply(1, '\x05');
  reply.push_back(static_cast<char>(records.size() & 0xFF));
  reply.push_back(static_cast<char>(records.size() >> 8));
  return reply + records;
}

void SqlBrowserDouble::Serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    char buffer[2048];
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.emplace_back(buffer, static_cast<std::size_t>(got));
    }
    if (!reply_.empty())
      ::sendto(fd_, reply_.data(), reply_.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
  }
}

}  // namespace vx::testing
