// Saving into a live server: rows, large values and failures as the TDS
// test server receives them through the real ODBC driver stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/code_page.h"
#include "support/log_manager.h"
#include "writers/ado_database.h"
#include "writers/data_script.h"
#include "writers/large_value_param.h"
#include "writers/object_script.h"
#include "writers/save_driver.h"
#include "writers/schema_script.h"
#include "writers/tds_test_server.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::Chars;
using testing::DescribeTable;
using testing::Number;
using testing::ReadBytes;
using testing::TdsTestServer;

// Chooses the code page of single-byte text for one test.
class ScopedCodePage {
 public:
  explicit ScopedCodePage(std::uint32_t number) { SetAnsiCodePage(number); }
  ~ScopedCodePage() { SetAnsiCodePage(kDefaultCodePage); }
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;
};

std::string Utf16(std::string_view utf8) { return Utf8ToUtf16Bytes(utf8); }
std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

class LiveSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FreeTdsDriverVersion("FreeTDS")) GTEST_SKIP() << "skipped: the FreeTDS ODBC driver is not installed";
    context_.BatchFiles = false;
    context_.CurrentLabel = "dbo.Pictures";
    ST_ConnectionParams p;
    p.server = "127.0.0.1";
    p.port = server_.Port();
    p.database = "Target";
    p.user = "sa";
    p.password = "secret";
    p.login_timeout_seconds = 10;
    std::string error;
    ASSERT_TRUE(ConnectForSave(db_, p, error)) << error;
    context_.Connection = &db_;
    std::remove(context_.LogPath.c_str());
  }

  std::string Log() const { return ReadBytes(context_.LogPath); }
  std::vector<std::string> Inserts() const {
    std::vector<std::string> inserts;
    for (const std::string& s : server_.Statements())
      if (s.find("INSERT INTO") != std::string::npos) inserts.push_back(s);
    return inserts;
  }

  TdsTestServer server_;
  bool Insert(const std::vector<ITEM>& row, const TableStore& table) {
    const api::TableSchema schema = testing::SchemaOf(table);
    return BuildInsertStatement(context_, api::Row(row), schema);
  }

  testing::WriterFolders folders_;
  testing::HandBuiltDatabase hand_;
  CADODatabase db_;
  CWriterContext context_{hand_.Db(), nullptr};
};

TEST_F(LiveSaveTest, LargeValuesGoAsStreamedParametersNotBulkFiles) {
  ScopedCodePage cp1252(1252);
  TableStore table;
  DescribeTable(table, {{"id", 56}, {"pic", 34, 16}, {"memo", 35, 16}, {"notes", 99, 16}, {"sm?all", 167, 20}});
  const std::string picture = std::string("\x15\x1c\0\x01", 4) + std::string(2 * CADODatabase::kStreamChunk + 7, 'p');
  std::string picture_path;
  const ITEM pic = testing::LargeValue(picture, &picture_path);
  const ITEM memo = testing::LargeValue("caf\xE9 it's");          // code page 1252
  const ITEM notes = testing::LargeValue(Utf16("Zo\xC3\xAB"));   // stored UTF-16
  std::vector<std::size_t> pieces;
  db_.SetChunkObserver([&](std::size_t, std::size_t size) { pieces.push_back(size); });
  ASSERT_TRUE(Insert({Number<std::int32_t>(1), pic, memo, notes, Chars("x?y")}, table));
  // The picture reached the driver in pieces of at most 1 MiB.
  ASSERT_GE(pieces.size(), 3u);
  for (std::size_t size : pieces) EXPECT_LE(size, CADODatabase::kStreamChunk);

  const auto rpcs = server_.Rpcs();
  ASSERT_EQ(rpcs.size(), 1u);
  const auto& params = rpcs[0].params;
  ASSERT_EQ(params.size(), 5u);  // statement, declarations, three values
  EXPECT_EQ(params[0].Text(),
            "\r\nINSERT INTO [dbo].[Pictures]( [id], [pic], [memo], [notes], [sm?all] )\r\n"
            "SELECT 1, @P1, @P2, @P3, 'x?y'");
  EXPECT_EQ(Bytes(params[2].value), picture);
  EXPECT_EQ(Bytes(params[3].value), Utf16("caf\xC3\xA9 it's"));
  EXPECT_EQ(Bytes(params[4].value), Utf16("Zo\xC3\xAB"));

  for (const std::string& s : server_.Statements()) EXPECT_EQ(s.find("BULK"), std::string::npos) << s;
  EXPECT_FALSE(fs::exists(picture_path + "_Bulk"));
  EXPECT_EQ(Log(), "");
}

TEST_F(LiveSaveTest, RejectedRowIsLoggedAndThePageGoesOn) {
  server_.FailWhenContains("'two'", 2627, "Violation of PRIMARY KEY constraint 'PK_Pictures'.");
  TableStore table;
  DescribeTable(table, {{"id", 56, 4, 10, 0, 1, 1}, {"name", 167, 20}});
  for (const char* name : {"one", "two", "three"})
    EXPECT_TRUE(Insert({Number<std::int32_t>(1), Chars(name)}, table)) << name;

  const auto inserts = Inserts();
  ASSERT_EQ(inserts.size(), 3u);
  EXPECT_EQ(inserts[2],
            "SET IDENTITY_INSERT [dbo].[Pictures] ON\r\nINSERT INTO [dbo].[Pictures]( [id], [name] )\r\n"
            "SELECT 1, 'three'\r\nSET IDENTITY_INSERT [dbo].[Pictures] OFF");
  EXPECT_EQ(Log(), "dbo.Pictures:  Violation of PRIMARY KEY constraint 'PK_Pictures'.\r\n");
  EXPECT_FALSE(context_.IsStopRequested());
}

TEST_F(LiveSaveTest, LostConnectionEndsTheObjectWithOneLogLine) {
  server_.DropWhenContains("'two'");
  TableStore table;
  DescribeTable(table, {{"name", 167, 20}});
  EXPECT_TRUE(Insert({Chars("one")}, table));
  EXPECT_FALSE(Insert({Chars("two")}, table));
  EXPECT_TRUE(context_.IsStopRequested());
  EXPECT_FALSE(Insert({Chars("three")}, table));
  const std::string log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.rfind("dbo.Pictures:  ", 0), 0u) << log;

  // The next object begins afresh, fails on the dead connection and is logged once.
  SaveObject(context_, api::TreeEntry{"dbo.v", api::TreeKind::kStoredText, ""});
  EXPECT_FALSE(context_.IsStopRequested());
  context_.CurrentLabel = "dbo.Next";
  TableStore next;
  DescribeTable(next, {{"id", 56}});
  EXPECT_FALSE(BuildTableSchema(context_, testing::SchemaOf(next)));
  const std::string later = Log();
  EXPECT_EQ(std::count(later.begin(), later.end(), '\n'), 2) << later;
  EXPECT_NE(later.find("\ndbo.Next:  "), std::string::npos) << later;
}

TEST_F(LiveSaveTest, FailedCreateTableIsLoggedAndKeepsTheRowsBack) {
  server_.FailWhenContains("CREATE TABLE", 2714, "There is already an object named 'Pictures' in the database.");
  TableStore table;
  DescribeTable(table, {{"id", 56}});
  EXPECT_FALSE(BuildTableSchema(context_, testing::SchemaOf(table)));
  EXPECT_EQ(Log(), "dbo.Pictures:  There is already an object named 'Pictures' in the database.\r\n");
}

TEST_F(LiveSaveTest, FailedLoginGivesTheDescriptionAndARetryCanFollow) {
  server_.SetRejectLogins(true);
  ST_ConnectionParams p;
  p.server = "127.0.0.1";
  p.port = server_.Port();
  p.database = "Target";
  p.user = "sa";
  p.password = "wrong";
  p.login_timeout_seconds = 10;
  CADODatabase db;
  std::string error;
  EXPECT_FALSE(ConnectForSave(db, p, error));
  EXPECT_NE(error.find("Login failed for user 'sa'."), std::string::npos) << error;
  EXPECT_FALSE(db.IsOpen());

  server_.SetRejectLogins(false);
  p.password = "right";
  EXPECT_TRUE(ConnectForSave(db, p, error)) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(server_.Logins().back().password, "right");
}

TEST_F(LiveSaveTest, LiveSaveRunsEveryObjectInOrderAndClosesTheConnection) {
  hand_.SetOwnerNames({{1, "dbo"}});
  hand_.AddObject(30, "v1", "V ", 1, 0);
  hand_.AddObject(31, "v2", "V ", 1, 0);
  hand_.AddObject(32, "t", "U ", 1, 0);
  std::vector<std::string> tables;
  SaveOptions options;
  options.process_table = [&](const std::string& label, std::uint32_t) { tables.push_back(label); };
  // The views have no stored text here, so nothing is sent for them; the
  // table stands in for the loader.
  const api::TreeEntry objects[] = {{"dbo.t", api::TreeKind::kTable, {}},
                                    {"dbo.v1", api::TreeKind::kStoredText, {}},
                                    {"dbo.v2", api::TreeKind::kStoredText, {}}};
  const SaveResult result = RunLiveSave(hand_.Db(), db_, {std::begin(objects), std::end(objects)}, options);
  EXPECT_TRUE(result.started);
  EXPECT_EQ(tables, std::vector<std::string>{"dbo.t"});
  EXPECT_EQ(result.log_text, "Saving done successfully...");
  EXPECT_FALSE(db_.IsOpen());
}

TEST(LargeValueParamTest, EachTypeTravelsInTheFormTheServerReads) {
  testing::WriterFolders folders;
  ScopedCodePage cp1252(1252);
  using Type = ST_StatementParam::Type;
  struct Case {
    const char* what;
    std::uint32_t type;
    std::string stored;
    Type sent_as;
    bool converted;  // sent from a re-encoded file beside the scratch file
    std::string sent;
  };
  const Case cases[] = {
      {"image", 34, std::string("\0\x01\xFF", 3), Type::VarBinaryMax, false, std::string("\0\x01\xFF", 3)},
      {"varbinary(max)", 165, "ab", Type::VarBinaryMax, false, "ab"},
      {"ntext", 99, Utf16("d\xC3\xA9j\xC3\xA0"), Type::NVarCharMax, false, Utf16("d\xC3\xA9j\xC3\xA0")},
      {"nvarchar(max)", 231, Utf16("x"), Type::NVarCharMax, false, Utf16("x")},
      {"text", 35, "d\xE9j\xE0", Type::NVarCharMax, true, Utf16("d\xC3\xA9j\xC3\xA0")},
      {"varchar(max)", 167, "plain", Type::NVarCharMax, true, Utf16("plain")},
      {"unreadable xml", 241, "not binary xml", Type::VarBinaryMax, false, "not binary xml"},
  };
  for (const Case& c : cases) {
    std::string path;
    testing::LargeValue(c.stored, &path);
    const std::optional<ST_StatementParam> param = LargeValueParam(path, c.type);
    ASSERT_TRUE(param) << c.what;
    EXPECT_EQ(param->type, c.sent_as) << c.what;
    EXPECT_EQ(param->file_path, c.converted ? path + "_Text" : path) << c.what;
    EXPECT_TRUE(ReadBytes(param->file_path) == c.sent) << c.what;
  }
  EXPECT_FALSE(LargeValueParam((folders.Root() / "gone").string(), 34));
}

TEST(CodePageFileTest, ReencodesPieceByPieceWithoutCuttingCharacters) {
  testing::WriterFolders folders;
  struct Case {
    const char* what;
    std::uint32_t code_page;
    std::string bytes;
    std::string utf8;
  };
  // A double-byte character (U+4E2D, 0xD6 0xD0 in 936) straddling the 1 MiB piece boundary.
  const std::string before(0x100000 - 1, 'a');
  const Case cases[] = {
      {"1252 with zero byte", 1252, std::string("a\0\xE9", 3), std::string("a\0\xC3\xA9", 4)},
      {"empty", 1252, "", ""},
      {"936 across the piece boundary", 936, before + "\xD6\xD0" + "z", before + "\xE4\xB8\xAD" + "z"},
  };
  for (const Case& c : cases) {
    ScopedCodePage code_page(c.code_page);
    const fs::path from = folders.Root() / "from", to = folders.Root() / "to";
    std::ofstream(from, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    ASSERT_TRUE(ConvertCodePageFileToUtf16(from.string(), to.string())) << c.what;
    EXPECT_TRUE(ReadBytes(to) == Utf16(c.utf8)) << c.what;
  }
  EXPECT_FALSE(ConvertCodePageFileToUtf16((folders.Root() / "missing").string(), (folders.Root() / "x").string()));
}

}  // namespace
}  // namespace vx
