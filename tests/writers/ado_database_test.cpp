#include "writers/ado_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "tests_temp_dir.h"
#include "writers/tds_test_server.h"

namespace vx {
namespace {

using testing::TdsTestServer;
using Type = ST_StatementParam::Type;

// ---------------------------------------------------------------------------
// Connection strings

TEST(ConnectionStringTest, ComposesTheProviderStringOfBothAuthentications) {
  struct Case {
    const char* name;
    ST_ConnectionParams params;
    bool reveal;
    std::string expected;
  };
  ST_ConnectionParams sql;
  sql.server = "srv\\inst";
  sql.database = "My\"Db";
  sql.user = "sa";
  sql.password = "p;w";
  ST_ConnectionParams windows = sql;
  windows.windows_auth = true;
  ST_ConnectionParams with_port = sql;
  with_port.port = 1500;

  const Case cases[] = {
      {"sql masked", sql, false,
       "Provider=SQLOLEDB.1;Password=****;Persist Security Info=True;User ID=sa;Initial Catalog=\"My\"\"Db\";"
       "Data Source=srv\\inst"},
      {"sql revealed", sql, true,
       "Provider=SQLOLEDB.1;Password=p;w;Persist Security Info=True;User ID=sa;Initial Catalog=\"My\"\"Db\";"
       "Data Source=srv\\inst"},
      {"windows ignores user and password", windows, true,
       "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=\"My\"\"Db\";"
       "Data Source=srv\\inst"},
      {"port", with_port, false,
       "Provider=SQLOLEDB.1;Password=****;Persist Security Info=True;User ID=sa;Initial Catalog=\"My\"\"Db\";"
       "Data Source=srv\\inst,1500"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeConnectionString(c.params, c.reveal), c.expected) << c.name;
}

TEST(ConnectionStringTest, QuotesEveryOdbcValue) {
  EXPECT_EQ(QuoteOdbcValue("plain"), "{plain}");
  EXPECT_EQ(QuoteOdbcValue("a;PWD=x;}b}"), "{a;PWD=x;}}b}}}");
  EXPECT_EQ(QuoteOdbcValue("a;PWD=x;}b}", OdbcBraceStyle::FreeTdsLegacy), "{a;PWD=x;}b}}");
  // The older FreeTDS parser would end the value at "};": refused.
  EXPECT_FALSE(QuoteOdbcValue("a};UID=x", OdbcBraceStyle::FreeTdsLegacy).has_value());
  EXPECT_EQ(QuoteOdbcValue("a};UID=x"), "{a}};UID=x}");
}

TEST(ConnectionStringTest, MapsFieldsOntoOdbcKeywordsPerDriver) {
  ST_ConnectionParams p;
  p.server = "db1";
  p.port = 1433;
  p.database = "Pubs";
  p.user = "u";
  p.password = "pw";
  EXPECT_EQ(*ComposeOdbcConnectionString(p),
            "DRIVER={FreeTDS};SERVER={db1};PORT={1433};DATABASE={Pubs};UID={u};PWD={pw};TDS_Version={7.4};"
            "ClientCharset={UTF-8};APP={Vexmora SQL Backup Recovery};");

  p.driver = "ODBC Driver 18 for SQL Server";
  p.windows_auth = true;
  EXPECT_EQ(*ComposeOdbcConnectionString(p),
            "DRIVER={ODBC Driver 18 for SQL Server};SERVER={db1,1433};DATABASE={Pubs};Trusted_Connection={Yes};"
            "APP={Vexmora SQL Backup Recovery};");
}

// ---------------------------------------------------------------------------
// Against the TDS test server, through unixODBC and FreeTDS

class LiveTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    version_ = FreeTdsDriverVersion("FreeTDS");
    if (!version_) GTEST_SKIP() << "skipped: the FreeTDS ODBC driver is not installed";
  }

  ST_ConnectionParams Params() const {
    ST_ConnectionParams p;
    p.server = "127.0.0.1";
    p.port = server_.Port();
    p.database = "Northwind";
    p.user = "sa";
    p.password = "secret";
    p.login_timeout_seconds = 10;
    return p;
  }

  std::string ExpectedConnectionString() const {
    return "Provider=SQLOLEDB.1;Password=****;Persist Security Info=True;User ID=sa;Initial Catalog=\"Northwind\";"
           "Data Source=127.0.0.1," + std::to_string(server_.Port());
  }

  std::optional<std::pair<int, int>> version_;
  TdsTestServer server_;
};

TEST_F(LiveTargetTest, OpensAndRunsStatements) {
  CADODatabase db;
  EXPECT_FALSE(db.IsOpen());
  ASSERT_TRUE(db.Open(Params())) << db.GetErrorReport();
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(db.GetConnectionString(), ExpectedConnectionString());

  const std::string statement = "INSERT INTO [dbo].[Ort] VALUES (N'M\xC3\xBCnchen \xF0\x9F\x98\x80')";
  ASSERT_TRUE(db.ExecuteStatement(statement)) << db.GetErrorReport();
  EXPECT_TRUE(db.ExecuteStatement("  \r\n"));  // nothing to run, nothing sent

  auto logins = server_.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].user, "sa");
  EXPECT_EQ(logins[0].password, "secret");
  EXPECT_EQ(logins[0].database, "Northwind");
  auto batches = server_.Batches();
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.back(), statement);
  EXPECT_EQ(std::count(batches.begin(), batches.end(), statement), 1);

  db.Close();
  EXPECT_FALSE(db.IsOpen());
}

TEST_F(LiveTargetTest, RejectedStatementReportsTheServerMessage) {
  server_.FailWhenContains("Missing", 208, "Invalid object name 'Missing'.");
  CADODatabase db;
  ASSERT_TRUE(db.Open(Params())) << db.GetErrorReport();

  EXPECT_FALSE(db.ExecuteStatement("INSERT INTO Missing VALUES (1)"));
  EXPECT_EQ(db.GetLastErrorDescription(), "Invalid object name 'Missing'.");
  EXPECT_EQ(db.GetLastErrorCode(), 208u);
  EXPECT_FALSE(db.IsConnectionLost());
  EXPECT_EQ(db.GetErrorReport(), "Connection String = " + ExpectedConnectionString() +
                                     "\nCADODataBase Error\n\tCode = 000000d0\n\tCode meaning = SQLSTATE " +
                                     db.GetLastSqlState() + ": Base table or view not found\n\tSource = "
                                     "[FreeTDS][SQL Server]\n\tDescription = Invalid object name 'Missing'.\n");

  // The connection stays usable after a failed statement.
  EXPECT_TRUE(db.IsOpen());
  EXPECT_TRUE(db.ExecuteStatement("INSERT INTO Present VALUES (1)")) << db.GetErrorReport();
}

TEST_F(LiveTargetTest, FailedLoginGivesTheDriversDescription) {
  server_.SetRejectLogins(true);
  CADODatabase db;
  EXPECT_FALSE(db.Open(Params()));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_NE(db.GetLastErrorDescription().find("Login failed for user 'sa'."), std::string::npos)
      << db.GetLastErrorDescription();
  EXPECT_EQ(db.GetLastErrorCode(), 18456u);
  EXPECT_EQ(db.GetErrorReport().rfind("Connection String = " + ExpectedConnectionString() + "\n", 0), 0u);
  EXPECT_EQ(db.GetErrorReport().find("secret"), std::string::npos);
}

TEST_F(LiveTargetTest, PasswordWithSeparatorsArrivesIntactAndIsNeverShown) {
  const std::string password = "p;PWD=x;}q}";
  server_.FailWhenContains("Boom", 50000, "Boom failed");
  ST_ConnectionParams params = Params();
  params.password = password;

  CADODatabase db;
  ASSERT_TRUE(db.Open(params)) << db.GetErrorReport();
  auto logins = server_.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].password, password);
  EXPECT_EQ(logins[0].user, "sa");
  EXPECT_EQ(logins[0].database, "Northwind");

  EXPECT_FALSE(db.ExecuteStatement("SELECT 'Boom'"));
  for (const std::string& shown : {db.GetConnectionString(), db.GetErrorReport(), db.GetLastErrorDescription()}) {
    EXPECT_EQ(shown.find(password), std::string::npos) << shown;
    EXPECT_EQ(shown.find("PWD=x"), std::string::npos) << shown;
  }

  server_.SetRejectLogins(true);
  CADODatabase rejected;
  EXPECT_FALSE(rejected.Open(params));
  EXPECT_EQ(rejected.GetErrorReport().find(password), std::string::npos) << rejected.GetErrorReport();
}

TEST_F(LiveTargetTest, UnsendablePasswordIsRefusedBeforeConnecting) {
  if (*version_ >= std::make_pair(1, 4)) GTEST_SKIP() << "skipped: this FreeTDS reads doubled braces";
  ST_ConnectionParams params = Params();
  params.password = "a};UID=other";
  CADODatabase db;
  EXPECT_FALSE(db.Open(params));
  EXPECT_NE(db.GetLastErrorDescription().find("\"};\""), std::string::npos);
  EXPECT_EQ(db.GetErrorReport().find("UID=other"), std::string::npos);
  EXPECT_TRUE(server_.Logins().empty());
}

std::string WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

TEST_F(LiveTargetTest, LargeValuesStreamFromFilesInBoundedChunks) {
  auto dir = vx::testing::MakeTempDir("live");
  std::string binary(3 * CADODatabase::kStreamChunk + 12345, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131) ^ (i >> 11));
  // UTF-16LE text with a surrogate pair straddling the first chunk boundary.
  std::string text;
  for (std::size_t i = 0; text.size() < CADODatabase::kStreamChunk - 2; ++i) text += std::string{char('a' + i % 26), 0};
  text += std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600
  text += std::string("z\0", 2);

  CADODatabase db;
  ASSERT_TRUE(db.Open(Params())) << db.GetErrorReport();
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  db.SetChunkObserver([&](std::size_t param, std::size_t size) { chunks.emplace_back(param, size); });

  std::vector<ST_StatementParam> params{
      ST_StatementParam::FromFile(Type::VarBinaryMax, WriteFile(dir / "blob.bin", binary)),
      ST_StatementParam::FromFile(Type::NVarCharMax, WriteFile(dir / "text.bin", text)),
      ST_StatementParam::Inline(Type::VarCharMax, "caf\xC3\xA9"),
      ST_StatementParam::Null(Type::VarBinaryMax),
      ST_StatementParam::FromFile(Type::VarBinaryMax, WriteFile(dir / "empty.bin", "")),
  };
  ASSERT_TRUE(db.ExecuteWithStreams("INSERT INTO t (a, b, c, d, e) VALUES (?, ?, ?, ?, ?)", params))
      << db.GetErrorReport();

  std::size_t sent[2] = {0, 0};
  for (auto [param, size] : chunks) {
    EXPECT_LE(size, CADODatabase::kStreamChunk);
    if (param < 2) sent[param] += size;
    if (param == 1) {
      EXPECT_EQ(size % 2, 0u);
    }
  }
  EXPECT_EQ(sent[0], binary.size());
  EXPECT_EQ(sent[1], text.size());
  // The text chunk ends before the surrogate pair rather than inside it.
  auto first_text = std::find_if(chunks.begin(), chunks.end(), [](auto c) { return c.first == 1; });
  ASSERT_NE(first_text, chunks.end());
  EXPECT_EQ(first_text->second, CADODatabase::kStreamChunk - 2);

  auto rpcs = server_.Rpcs();
  ASSERT_EQ(rpcs.size(), 1u);
  const auto& values = rpcs[0].params;
  ASSERT_EQ(values.size(), 7u);  // statement, parameter declarations, five values
  EXPECT_EQ(values[0].Text(), "INSERT INTO t (a, b, c, d, e) VALUES (@P1, @P2, @P3, @P4, @P5)");
  EXPECT_EQ(std::string(values[2].value.begin(), values[2].value.end()), binary);
  EXPECT_EQ(std::string(values[3].value.begin(), values[3].value.end()), text);
  // varchar text goes in as UTF-8 and arrives in the server's code page (1252 here).
  EXPECT_EQ(std::string(values[4].value.begin(), values[4].value.end()), "caf\xE9");
  EXPECT_TRUE(values[5].is_null);
  EXPECT_FALSE(values[6].is_null);
  EXPECT_TRUE(values[6].value.empty());
  std::filesystem::remove_all(dir);
}

TEST_F(LiveTargetTest, MissingValueFileFailsTheStatementOnly) {
  CADODatabase db;
  ASSERT_TRUE(db.Open(Params())) << db.GetErrorReport();
  std::vector<ST_StatementParam> params{ST_StatementParam::FromFile(Type::VarBinaryMax, "/nonexistent/value.bin")};
  EXPECT_FALSE(db.ExecuteWithStreams("INSERT INTO t VALUES (?)", params));
  EXPECT_NE(db.GetLastErrorDescription().find("/nonexistent/value.bin"), std::string::npos);
  EXPECT_FALSE(db.IsConnectionLost());
  EXPECT_TRUE(db.ExecuteStatement("INSERT INTO t VALUES (1)")) << db.GetErrorReport();
}

TEST_F(LiveTargetTest, DroppedConnectionIsReportedAsLost) {
  struct Case {
    const char* name;
    bool kill_before;  // killed between statements, or dropped while answering one
  };
  for (const Case c : {Case{"killed", true}, Case{"dropped mid-statement", false}}) {
    server_.DropWhenContains("Fatal");
    CADODatabase db;
    ASSERT_TRUE(db.Open(Params())) << c.name << db.GetErrorReport();
    if (c.kill_before) server_.KillConnections();
    EXPECT_FALSE(db.ExecuteStatement(c.kill_before ? "INSERT INTO t VALUES (1)" : "EXEC Fatal")) << c.name;
    EXPECT_TRUE(db.IsConnectionLost()) << c.name << db.GetErrorReport();
    EXPECT_FALSE(db.IsOpen()) << c.name;
    // Every later statement fails the same way.
    EXPECT_FALSE(db.ExecuteStatement("INSERT INTO t VALUES (2)")) << c.name;
    EXPECT_TRUE(db.IsConnectionLost()) << c.name;
  }
}

TEST(LiveTargetClosedTest, StatementsOnAClosedConnectionFail) {
  CADODatabase db;
  EXPECT_FALSE(db.ExecuteStatement("INSERT INTO t VALUES (1)"));
  EXPECT_TRUE(db.IsConnectionLost());
  EXPECT_EQ(db.GetLastErrorDescription(), "The connection is not open.");
  EXPECT_FALSE(db.ExecuteWithStreams("INSERT INTO t VALUES (?)", {ST_StatementParam::Null(Type::VarBinaryMax)}));
}

}  // namespace
}  // namespace vx
