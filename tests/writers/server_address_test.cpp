// Server names as SQL Server users type them, the SQL Browser's answers,
// and the messages that say what was tried when a server cannot be reached.
#include "writers/server_address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "writers/sql_browser_double.h"

namespace vx {
namespace {

using testing::SqlBrowserDouble;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ServerAddressTest, TypedNamesAreSplit) {
  struct Case {
    const char* typed;
    bool ok;
    const char* host;
    const char* instance;
    int port;  // 0: none
  };
  const Case cases[] = {
      {"db1", true, "db1", "", 0},
      {"db1\\SQLEXPRESS", true, "db1", "SQLEXPRESS", 0},
      {"db1,5000", true, "db1", "", 5000},
      {" db1 , 5000 ", true, "db1", "", 5000},
      {"db1\\INST,5000", true, "db1", "INST", 5000},
      {".\\SQLEXPRESS", true, "localhost", "SQLEXPRESS", 0},
      {"(local)", true, "localhost", "", 0},
      {"", false, "", "", 0},
      {"\\INST", false, "", "", 0},
      {"db1\\", false, "", "", 0},
      {"db1,", false, "", "", 0},
      {"db1,0", false, "", "", 0},
      {"db1,65536", false, "", "", 0},
      {"db1,12x", false, "", "", 0},
  };
  for (const Case& c : cases) {
    const auto name = ParseServerName(c.typed);
    ASSERT_EQ(name.has_value(), c.ok) << c.typed;
    if (!name) continue;
    EXPECT_EQ(name->host, c.host) << c.typed;
    EXPECT_EQ(name->instance, c.instance) << c.typed;
    EXPECT_EQ(name->port.value_or(0), c.port) << c.typed;
  }
}

TEST(ServerAddressTest, BrowserRepliesAreRead) {
  const std::string one = "ServerName;DB1;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;49172;;";
  const std::string two = "ServerName;DB1;InstanceName;A;IsClustered;No;Version;15.0;np;\\\\DB1\\pipe\\a;;"
                          "ServerName;DB1;InstanceName;B;IsClustered;No;Version;15.0;tcp;1500;;";
  struct Case {
    const char* what;
    std::string reply;
    const char* instance;
    int port;  // 0: none
  };
  const Case cases[] = {
      {"one instance", SqlBrowserDouble::ReplyFor(one), "SQLEXPRESS", 49172},
      {"names compare without case", SqlBrowserDouble::ReplyFor(one), "sqlexpress", 49172},
      {"another instance", SqlBrowserDouble::ReplyFor(one), "OTHER", 0},
      {"the second of two", SqlBrowserDouble::ReplyFor(two), "B", 1500},
      {"named pipes only", SqlBrowserDouble::ReplyFor(two), "A", 0},
      {"length past the end", SqlBrowserDouble::ReplyFor(one).substr(0, 20), "SQLEXPRESS", 0},
      {"wrong kind", "\x04" + SqlBrowserDouble::ReplyFor(one).substr(1), "SQLEXPRESS", 0},
      {"empty", "", "SQLEXPRESS", 0},
      {"header only", std::string("\x05\x00", 2), "SQLEXPRESS", 0},
      {"bad port", SqlBrowserDouble::ReplyFor("InstanceName;X;tcp;99999;;"), "X", 0},
      {"key without value", SqlBrowserDouble::ReplyFor("InstanceName;X;tcp"), "X", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseBrowserReply(Bytes(c.reply), c.instance).value_or(0), c.port) << c.what;
  EXPECT_EQ(BrowserRequest("SQLEXPRESS"), std::string("\x04SQLEXPRESS\0", 12));
}

TEST(ServerAddressTest, PortsComeFromTheOptionTheNameTheBrowserOrTheDefault) {
  SqlBrowserDouble browser(SqlBrowserDouble::ReplyFor("ServerName;H;InstanceName;INST;tcp;4321;;"));
  ASSERT_NE(browser.Port(), 0);
  const ServerPorts ports{1433, browser.Port()};
  struct Case {
    const char* typed;
    int option;  // --port; 0: none
    int port;
    bool from_browser;
  };
  const Case cases[] = {
      {"127.0.0.1", 0, 1433, false},      {"127.0.0.1", 2000, 2000, false},
      {"127.0.0.1,3000", 0, 3000, false}, {"127.0.0.1,3000", 2000, 2000, false},
      {"127.0.0.1\\INST", 0, 4321, true}, {"127.0.0.1\\INST", 2000, 2000, false},
  };
  for (const Case& c : cases) {
    ServerEndpoint endpoint;
    std::string error;
    const auto option = c.option ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(c.option)) : std::nullopt;
    ASSERT_TRUE(ResolveServer(c.typed, option, ports, 5000, endpoint, error)) << c.typed << ": " << error;
    EXPECT_EQ(endpoint.host, "127.0.0.1");
    EXPECT_EQ(endpoint.port, c.port) << c.typed;
    EXPECT_EQ(endpoint.from_browser, c.from_browser) << c.typed;
  }
  // Only the instance with no port was asked about, once.
  ASSERT_EQ(browser.Requests().size(), 1u);
  EXPECT_EQ(browser.Requests()[0], BrowserRequest("INST"));
}

TEST(ServerAddressTest, FailuresNameWhatWasTried) {
  // A browser that knows another instance, and one that never answers.
  SqlBrowserDouble other(SqlBrowserDouble::ReplyFor("ServerName;H;InstanceName;OTHER;tcp;4321;;"));
  SqlBrowserDouble silent("");
  for (const std::uint16_t browser_port : {other.Port(), silent.Port()}) {
    ServerEndpoint endpoint;
    std::string error;
    EXPECT_FALSE(ResolveServer("127.0.0.1\\INST", std::nullopt, ServerPorts{1433, browser_port}, 200, endpoint, error));
    EXPECT_NE(error.find("instance INST on 127.0.0.1"), std::string::npos) << error;
    EXPECT_NE(error.find("UDP port " + std::to_string(browser_port)), std::string::npos) << error;
    EXPECT_NE(error.find("--port"), std::string::npos) << error;
  }

  // A port bound but not listening refuses connections.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const ServerEndpoint closed{"127.0.0.1", ntohs(address.sin_port), "INST", true};
  EXPECT_EQ(ProbeEndpoint(closed, 5000), "nothing listens on that port");
  EXPECT_EQ(DescribeEndpoint(closed),
            "127.0.0.1 port " + std::to_string(closed.port) + " (instance INST, port from SQL Browser)");
  ::close(fd);
}

}  // namespace
}  // namespace vx
