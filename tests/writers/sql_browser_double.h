// A stand-in for the SQL Browser service, used only by tests: a UDP socket
// on a free loopback port that answers each request with a given reply (or
// stays silent) and records the requests it received.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::testing {

class SqlBrowserDouble {
 public:
  // Answers every request with `reply` (raw bytes); an empty reply: silent.
  explicit SqlBrowserDouble(std::string reply);
  ~SqlBrowserDouble();
  SqlBrowserDouble(const SqlBrowserDouble&) = delete;
  SqlBrowserDouble& operator=(const SqlBrowserDouble&) = delete;

  std::uint16_t Port() const { return port_; }
  std::vector<std::string> Requests() const;

  // The reply of a browser for one instance: 0x05, the length, the text.
  static std::string ReplyFor(const std::string& records);

 private:
  void Serve();

  std::string reply_;
  int fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace vx::testing
