#include "writers/server_address.h"

#include <fmt/format.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/byte_reader.h"
#include "support/text.h"

namespace vx {
namespace {

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::uint16_t PortFromVariable(const char* name, std::uint16_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  return ParsePort(text).value_or(fallback);
}

// Closes a socket descriptor when the scope ends.
struct SocketCloser {
  int fd;
  ~SocketCloser() {
    if (fd >= 0) ::close(fd);
  }
};

using AddressList = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

AddressList LookUp(const std::string& host, std::uint16_t port, int socket_type, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socket_type;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = fmt::format("the host name is not known ({})", ::gai_strerror(rc));
    return AddressList(nullptr, ::freeaddrinfo);
  }
  return AddressList(found, ::freeaddrinfo);
}

// Waits for `events` on `fd`; false on a timeout or error.
bool WaitFor(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

// The browser's answer for `instance` on host:port, or nothing.
std::optional<std::uint16_t> AskBrowser(const std::string& host, const std::string& instance, std::uint16_t port,
                                        int timeout_ms, std::string& why) {
  AddressList addresses = LookUp(host, port, SOCK_DGRAM, why);
  if (!addresses) return std::nullopt;
  const std::string request = BrowserRequest(instance);
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    const SocketCloser sock{::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol)};
    if (sock.fd < 0) continue;
    // Connected: only the browser's own answers come back, and a closed
    // port is reported rather than waited for.
    if (::connect(sock.fd, a->ai_addr, a->ai_addrlen) != 0) continue;
    if (::send(sock.fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) continue;
    if (!WaitFor(sock.fd, POLLIN, timeout_ms)) {
      why = "no answer";
      continue;
    }
    std::vector<std::uint8_t> reply(65535 + 3);
    const ssize_t got = ::recv(sock.fd, reply.data(), reply.size(), 0);
    if (got < 0) {
      why = errno == ECONNREFUSED ? "no browser service listens there" : std::strerror(errno);
      continue;
    }
    reply.resize(static_cast<std::size_t>(got));
    if (const auto tcp = ParseBrowserReply(reply, instance)) return tcp;
    why = "its answer names no TCP port for the instance";
    return std::nullopt;
  }
  if (why.empty()) why = "no request could be sent";
  return std::nullopt;
}

}  // namespace

std::optional<ServerName> ParseServerName(std::string_view typed) {
  typed = Trimmed(typed);
  ServerName name;
  const std::size_t comma = typed.find(',');
  if (comma != std::string_view::npos) {
    name.port = ParsePort(Trimmed(typed.substr(comma + 1)));
    if (!name.port) return std::nullopt;
    typed = Trimmed(typed.substr(0, comma));
  }
  const std::size_t slash = typed.find('\\');
  if (slash != std::string_view::npos) {
    name.instance = std::string(Trimmed(typed.substr(slash + 1)));
    typed = Trimmed(typed.substr(0, slash));
    if (name.instance.empty()) return std::nullopt;
  }
  name.host = std::string(typed);
  // "." and "(local)" are the local server to SQL Server users.
  if (name.host == "." || SameNameIgnoringCase(name.host, "(local)")) name.host = "localhost";
  if (name.host.empty()) return std::nullopt;
  return name;
}

ServerPorts DefaultServerPorts() {
  ServerPorts ports;
  ports.server = PortFromVariable("VEXMORA_TEST_SERVER_PORT", ports.server);
  ports.browser = PortFromVariable("VEXMORA_TEST_BROWSER_PORT", ports.browser);
  return ports;
}

std::optional<std::uint16_t> ParseBrowserReply(std::span<const std::uint8_t> reply, std::string_view instance) {
  const std::optional<std::uint8_t> kind = ReadLE<std::uint8_t>(reply, 0);
  const std::optional<std::uint16_t> size = ReadLE<std::uint16_t>(reply, 1);
  if (kind != std::uint8_t{0x05} || !size || *size > reply.size() - 3) return std::nullopt;
  const std::string_view data(reinterpret_cast<const char*>(reply.data()) + 3, *size);
  // One record per instance, each "key;value;...;" and ended by ";;".
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end = data.find(";;", at);
    if (end == std::string_view::npos) end = data.size();
    const std::string_view record = data.substr(at, end - at);
    at = end + 2;
    std::string_view name, tcp;
    std::size_t pos = 0;
    while (pos <= record.size()) {
      const std::size_t key_end = record.find(';', pos);
      if (key_end == std::string_view::npos) break;
      const std::string_view key = record.substr(pos, key_end - pos);
      std::size_t value_end = record.find(';', key_end + 1);
      if (value_end == std::string_view::npos) value_end = record.size();
      const std::string_view value = record.substr(key_end + 1, value_end - key_end - 1);
      if (SameNameIgnoringCase(key, "InstanceName")) name = value;
      if (SameNameIgnoringCase(key, "tcp")) tcp = value;
      pos = value_end + 1;
    }
    if (SameNameIgnoringCase(name, instance) && !tcp.empty()) return ParsePort(tcp);
  }
  return std::nullopt;
}

std::string BrowserRequest(std::string_view instance) {
  std::string request(1, '\x04');
  request += instance;
  request.push_back('\0');
  return request;
}

bool ResolveServer(std::string_view typed, std::optional<std::uint16_t> port_option, const ServerPorts& ports,
                   int timeout_ms, ServerEndpoint& endpoint, std::string& error) {
  const std::optional<ServerName> name = ParseServerName(typed);
  if (!name) {
    error = fmt::format("\"{}\" is not a server name (host, host\\instance or host,port)", typed);
    return false;
  }
  endpoint = ServerEndpoint{name->host, 0, name->instance, false};
  if (port_option) endpoint.port = *port_option;
  else if (name->port) endpoint.port = *name->port;
  if (endpoint.port != 0) return true;
  if (name->instance.empty()) {
    endpoint.port = ports.server;
    return true;
  }
  std::string why;
  const std::optional<std::uint16_t> port = AskBrowser(name->host, name->instance, ports.browser, timeout_ms, why);
  if (!port) {
    error = fmt::format("the port of instance {} on {} is not known: the SQL Browser service (UDP port {}) gave none "
                        "({}); give it with --port or as {},PORT",
                        name->instance, name->host, ports.browser, why, name->host);
    return false;
  }
  endpoint.port = *port;
  endpoint.from_browser = true;
  return true;
}

std::string DescribeEndpoint(const ServerEndpoint& endpoint) {
  std::string text = fmt::format("{} port {}", endpoint.host, endpoint.port);
  if (!endpoint.instance.empty())
    text += fmt::format(" (instance {}{})", endpoint.instance, endpoint.from_browser ? ", port from SQL Browser" : "");
  return text;
}

std::string ProbeEndpoint(const ServerEndpoint& endpoint, int timeout_ms) {
  std::string why;
  AddressList addresses = LookUp(endpoint.host, endpoint.port, SOCK_STREAM, why);
  if (!addresses) return why;
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    const SocketCloser sock{::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol)};
    if (sock.fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int rc = ::connect(sock.fd, a->ai_addr, a->ai_addrlen);
    int error = rc == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      if (!WaitFor(sock.fd, POLLOUT, timeout_ms)) {
        why = "no answer";
        continue;
      }
      socklen_t length = sizeof error;
      if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
    if (error == 0) return {};
    why = error == ECONNREFUSED ? "nothing listens on that port" : std::strerror(error);
  }
  return why.empty() ? std::string("no address to connect to") : why;
}

}  // namespace vx
