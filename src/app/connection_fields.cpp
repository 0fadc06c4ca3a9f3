#include "app/connection_fields.h"

#include <charconv>
#include <string_view>

namespace vx::app {

namespace {

std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool IsLocalName(std::string_view host) { return host == "(local)" || host == "." || host == "(LOCAL)"; }

}  // namespace

ST_ConnectionParams ConnectionParamsOf(const ConnectionFields& fields) {
  ST_ConnectionParams p;
  std::string_view server = Trimmed(fields.server);
  // "host,port": the port goes to the driver on its own.
  const auto comma = server.rfind(',');
  if (comma != std::string_view::npos) {
    const std::string_view digits = Trimmed(server.substr(comma + 1));
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size() && value > 0 && value <= 65535) {
      p.port = static_cast<std::uint16_t>(value);
      server = Trimmed(server.substr(0, comma));
    }
  }
  // "(local)" names this machine; the drivers want a host name.
  const auto backslash = server.find('\\');
  const std::string_view host = server.substr(0, backslash);
  if (IsLocalName(host)) {
    p.server = "localhost";
    if (backslash != std::string_view::npos) p.server += server.substr(backslash);
  } else {
    p.server = std::string(server);
  }
  p.database = fields.database;
  p.windows_auth = fields.windows_auth;
  if (!fields.windows_auth) {
    p.user = fields.user;
    p.password = fields.password;
  }
  return p;
}

}  // namespace vx::app
