// The save verb into a live server, end to end: the synthetic SQL Server
// 2000 backup saved into the TDS test server through the real driver stack.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "cli/run_cli.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "tests_temp_dir.h"
#include "writers/ado_database.h"
#include "writers/sql_browser_double.h"
#include "writers/tds_test_server.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::RunCli;
using testing::TdsTestServer;

class LiveSaveCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FreeTdsDriverVersion("FreeTDS")) GTEST_SKIP() << "skipped: the FreeTDS ODBC driver is not installed";
    dir_ = testing::MakeTempDir("livecli");
    path_ = (dir_ / "shop2000.bak").string();
    ASSERT_TRUE(fixtures::WriteBackup(path_, fixtures::Sql2000CatalogBackup()));
  }
  void TearDown() override {
    ::unsetenv("VEXMORA_PASSWORD");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Saves into the test server with the password given through the environment.
  CliResult Save(const std::string& password, std::vector<std::string> more = {}) {
    ::setenv("VEXMORA_PASSWORD", password.c_str(), 1);
    std::vector<std::string> args = {"save",       path_,    "--server", "127.0.0.1", "--port",
                                     std::to_string(server_.Port()), "--database", "Shop", "--user", "sa"};
    args.insert(args.end(), more.begin(), more.end());
    CliResult result = RunCli(args);
    ::unsetenv("VEXMORA_PASSWORD");
    return result;
  }

  TdsTestServer server_;
  fs::path dir_;
  std::string path_;
};

// A short tag per statement: what it does to which object.
std::string Tag(const std::string& s) {
  for (const char* what : {"CREATE TABLE ", "INSERT INTO ", "ALTER TABLE ", "EXEC sp_addtype ", "CREATE VIEW ",
                           "CREATE PROCEDURE ", "CREATE TRIGGER ", "create view ", "create procedure "}) {
    const auto at = s.find(what);
    if (at == std::string::npos) continue;
    std::string tag = what;
    const std::string rest = s.substr(at + tag.size());
    return tag + rest.substr(0, rest.find_first_of("( \r\n,"));
  }
  return s.substr(0, 40);
}

TEST_F(LiveSaveCli, SavesInOrderAndARejectedRowCostsOnlyItself) {
  server_.FailWhenContains("'it''s'", 8152, "String or binary data would be truncated.");
  const CliResult result = Save("secret");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "sales.Orders:  String or binary data would be truncated.\r\n");
  // Nothing on stderr but the summary.
  EXPECT_EQ(result.err.rfind("complete: ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;

  std::vector<std::string> tags;
  for (const std::string& s : server_.Statements()) {
    const std::string tag = Tag(s);
    if (tags.empty() || tags.back() != tag) tags.push_back(tag);
  }
  // Tables with their rows (the user data type a column of Orders is
  // declared with just before it), the keys and defaults, the identity
  // reseeds (the fixture's indexes give no key columns, so none is
  // created), then the stored texts (the trigger has none in this backup). The 2000 owner
  // "sales" is not built in, so its table is created without a prefix.
  EXPECT_EQ(tags, (std::vector<std::string>{"CREATE TABLE [dbo].[Customers]", "INSERT INTO [dbo].[Customers]",
                                            "EXEC sp_addtype N'empid'", "CREATE TABLE [Orders]",
                                            "INSERT INTO [Orders]", "ALTER TABLE [dbo].[Customers]",
                                            "DBCC CHECKIDENT (N'[dbo].[Customers]', R",
                                            "DBCC CHECKIDENT (N'[Orders]', RESEED, 13",
                                            "CREATE VIEW BigCustomers", "CREATE PROCEDURE sales.GetOrders"}));
  std::size_t orders = 0;
  for (const std::string& s : server_.Statements()) orders += s.find("INSERT INTO [Orders]") != std::string::npos;
  EXPECT_EQ(orders, 7u);  // the rows after the rejected one were sent too
}

TEST_F(LiveSaveCli, PasswordWithSeparatorsOpensAsItIsAndIsShownNowhere) {
  const std::string password = ";PWD=x;";
  server_.FailWhenContains("INSERT INTO [dbo].[Customers]", 229, "The INSERT permission was denied.");
  const CliResult result = Save(password);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ASSERT_FALSE(server_.Logins().empty());
  EXPECT_EQ(server_.Logins()[0].password, password);
  EXPECT_EQ(server_.Logins()[0].user, "sa");
  EXPECT_NE(result.out.find("dbo.Customers:  The INSERT permission was denied.\r\n"), std::string::npos)
      << result.out;
  for (const std::string& shown : {result.out, result.err}) {
    EXPECT_EQ(shown.find(password), std::string::npos) << shown;
    EXPECT_EQ(shown.find("PWD=x"), std::string::npos) << shown;
  }

  server_.SetRejectLogins(true);
  const CliResult refused = Save(password);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("SQL Server at 127.0.0.1 port " + std::to_string(server_.Port())), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("Login failed for user 'sa'."), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  for (const std::string& shown : {refused.out, refused.err}) {
    EXPECT_EQ(shown.find(password), std::string::npos) << shown;
    EXPECT_EQ(shown.find("PWD=x"), std::string::npos) << shown;
  }
}

// The server reached without --port: the default port, a named instance's
// port from SQL Browser, "host,port"; the standard ports replaced by the
// test doubles' free ones through the variables the program reads.
TEST_F(LiveSaveCli, FindsTheServerWithoutPort) {
  testing::SqlBrowserDouble browser(
      testing::SqlBrowserDouble::ReplyFor("ServerName;H;InstanceName;INST;tcp;" + std::to_string(server_.Port()) + ";;"));
  ASSERT_NE(browser.Port(), 0);
  // Bound, never listening: connections to it are refused.
  const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string closed_port = std::to_string(ntohs(address.sin_port));
  const std::string port = std::to_string(server_.Port());

  struct Case {
    const char* what;
    std::string server;
    std::string default_port;
    int exit_code;
    std::string message;  // in stderr
  };
  const Case cases[] = {
      {"default port", "127.0.0.1", port, 0, ""},
      {"host,port", "127.0.0.1," + port, closed_port, 0, ""},
      {"instance from SQL Browser", "127.0.0.1\\INST", closed_port, 0, ""},
      {"nothing on the default port", "127.0.0.1", closed_port, 1,
       "cannot reach SQL Server at 127.0.0.1 port " + closed_port + ": nothing listens on that port"},
      {"instance unknown to SQL Browser", "127.0.0.1\\OTHER", port, 1,
       "the port of instance OTHER on 127.0.0.1 is not known"},
  };
  ::setenv("VEXMORA_PASSWORD", "pw", 1);
  ::setenv("VEXMORA_TEST_BROWSER_PORT", std::to_string(browser.Port()).c_str(), 1);
  for (const Case& c : cases) {
    ::setenv("VEXMORA_TEST_SERVER_PORT", c.default_port.c_str(), 1);
    const std::size_t logins = server_.Logins().size();
    const CliResult r = RunCli({"save", path_, "--server", c.server, "--database", "Shop", "--user", "sa"});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
    EXPECT_EQ(server_.Logins().size(), logins + (c.exit_code == 0 ? 1 : 0)) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find("Adaptive Server"), std::string::npos) << c.what << ": " << r.err;
  }
  ::unsetenv("VEXMORA_TEST_SERVER_PORT");
  ::unsetenv("VEXMORA_TEST_BROWSER_PORT");
  ::close(closed);
}

TEST_F(LiveSaveCli, RefusesIncompleteTargetsAndPasswordsOnTheCommandLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no target", {"save", path_}},
      {"no database", {"save", path_, "--server", "127.0.0.1", "--user", "sa"}},
      {"no login", {"save", path_, "--server", "127.0.0.1", "--database", "Shop"}},
      {"both logins", {"save", path_, "--server", "127.0.0.1", "--database", "Shop", "--user", "sa", "--windows-auth"}},
      {"both targets", {"save", path_, "--server", "127.0.0.1", "--database", "Shop", "--user", "sa", "--out", "/tmp"}},
      {"password argument", {"save", path_, "--server", "127.0.0.1", "--database", "Shop", "--user", "sa",
                             "--password", "x"}},
  };
  for (const Case& c : cases) {
    const CliResult result = RunCli(c.args);
    EXPECT_NE(result.exit_code, 0) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
  }
  EXPECT_TRUE(server_.Logins().empty());
}

}  // namespace
}  // namespace vx
