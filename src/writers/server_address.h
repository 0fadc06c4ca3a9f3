// Where a live save connects: the host and TCP port that a server name, as
// SQL Server users type it, stands for. "host" is the default port 1433,
// "host\INSTANCE" the port the SQL Browser service of the host names for
// the instance (UDP 1434), "host,port" that port; --port wins over all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx {

struct ServerName {
  std::string host;
  std::string instance;               // from "host\instance"
  std::optional<std::uint16_t> port;  // from "host,port"
};

// The parts of a typed server name; nothing when it names no host or a
// port that is not one.
std::optional<ServerName> ParseServerName(std::string_view typed);

// Where a server and the browser service listen unless told otherwise.
struct ServerPorts {
  std::uint16_t server = 1433;
  std::uint16_t browser = 1434;
};

// The standard ports; the variables VEXMORA_TEST_SERVER_PORT and
// VEXMORA_TEST_BROWSER_PORT replace them, so that tests reach their
// stand-ins on free ports through the same path.
ServerPorts DefaultServerPorts();

// The TCP port of `instance` in a browser reply (SVR_RESP): 0x05, the data
// length (little-endian 16 bits) and "key;value;" pairs ending with ";;"
// per instance. Nothing when the reply is malformed or names no TCP port
// for that instance.
std::optional<std::uint16_t> ParseBrowserReply(std::span<const std::uint8_t> reply, std::string_view instance);

// The instance request (CLNT_UCAST_INST): 0x04 and the instance name,
// ended by a zero byte.
std::string BrowserRequest(std::string_view instance);

// The host and port to connect to, and how the port was found.
struct ServerEndpoint {
  std::string host;
  std::uint16_t port = 0;
  std::string instance;
  bool from_browser = false;
};

// Resolves a typed server name (and --port when given). A named instance
// without a port is asked of the browser, waiting up to `timeout_ms` for
// its answer. False with `error` saying what was tried.
bool ResolveServer(std::string_view typed, std::optional<std::uint16_t> port_option, const ServerPorts& ports,
                   int timeout_ms, ServerEndpoint& endpoint, std::string& error);

// "host port 1433", with the instance and where its port came from.
std::string DescribeEndpoint(const ServerEndpoint& endpoint);

// Opens and closes a TCP connection to the endpoint: empty when it could be
// opened, else why not, in a few words.
std::string ProbeEndpoint(const ServerEndpoint& endpoint, int timeout_ms);

}  // namespace vx
