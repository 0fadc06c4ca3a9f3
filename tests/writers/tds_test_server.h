// A small TDS 7.x server used only by tests, as a stand-in for SQL Server.
//
// It listens on a loopback ephemeral port and speaks just enough of the
// protocol for the ODBC driver stack to log in and run statements:
// pre-login (no encryption), LOGIN7, SQL batches, RPC requests and
// attention. Every request is recorded so tests can check what the client
// really sent; answers are DONE, or an ERROR token when a failure rule
// matches. It is a test double, not a database: nothing is executed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::testing {

class TdsTestServer {
 public:
  struct Login {
    std::string user;
    std::string password;  // decoded from the LOGIN7 obfuscation
    std::string database;
    std::string app_name;
    std::uint32_t tds_version = 0;
  };

  struct RpcParam {
    std::string name;
    std::uint8_t type = 0;                  // TDS type byte as sent
    bool is_null = false;
    std::vector<std::uint8_t> value;        // raw bytes (UTF-16LE for N types)
    std::vector<std::uint32_t> plp_chunks;  // chunk sizes when sent as PLP
    std::string Text() const;               // value decoded as UTF-16LE
  };

  struct Rpc {
    std::string proc_name;  // "sp_executesql" etc.; by-id calls are named too
    std::uint16_t proc_id = 0;
    std::vector<RpcParam> params;
  };

  TdsTestServer();
  ~TdsTestServer();
  TdsTestServer(const TdsTestServer&) = delete;
  TdsTestServer& operator=(const TdsTestServer&) = delete;

  std::uint16_t Port() const { return port_; }

  // Logins are refused with error 18456 while set.
  void SetRejectLogins(bool reject);
  // A batch or RPC whose text contains `substring` is answered with an
  // ERROR token carrying `number` and `message`.
  void FailWhenContains(std::string substring, std::int32_t number, std::string message);
  // A batch or RPC whose text contains `substring` makes the server drop
  // the connection without answering.
  void DropWhenContains(std::string substring);
  // Closes every open client connection at once.
  void KillConnections();

  std::vector<Login> Logins() const;
  std::vector<std::string> Batches() const;  // SQL batch texts, UTF-8
  std::vector<Rpc> Rpcs() const;
  // Batch texts and the statement text of each RPC (its first text
  // parameter, else its procedure name), in the order they arrived.
  std::vector<std::string> Statements() const;

 private:
  struct FailRule {
    std::string substring;
    std::int32_t number;
    std::string message;
  };
  struct Client;

  void AcceptLoop();
  void Serve(std::shared_ptr<Client> client);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  bool reject_logins_ = false;
  std::vector<FailRule> fail_rules_;
  std::vector<std::string> drop_rules_;
  std::vector<Login> logins_;
  std::vector<std::string> batches_;
  std::vector<Rpc> rpcs_;
  std::vector<std::string> statements_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_{false};

  friend class TdsSession;
};

}  // namespace vx::testing
