#include "writers/data_script.h"

#include <gtest/gtest.h>

#include "support/log_manager.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

using testing::Chars;
using testing::DescribeTable;
using testing::Number;
using testing::Raw;
using testing::ReadBytes;
using testing::ReadScript;
using testing::Wide;

TEST(ValueLiteralTest, KeepsEveryStoredValueWhole) {
  testing::WriterFolders folders;
  // datetime 1996-07-04 00:00:00.000: day 35248 since 1900, time 0.
  std::vector<std::uint8_t> datetime(8, 0);
  WriteLE<std::int32_t>(datetime.data() + 4, 35248);
  WriteLE<std::int32_t>(datetime.data(), 300 * 3600 * 13 + 1);  // 13:00:00.003
  const std::vector<std::uint8_t> guid = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  struct Case {
    const char* what;
    ITEM value;
    std::uint32_t type;
    std::uint8_t scale;
    std::string literal;
  };
  const Case cases[] = {
      {"varchar quote", Chars("O'Brien"), 167, 0, "'O''Brien'"},
      {"varchar NULL text", Chars("NULL"), 167, 0, "'NULL'"},
      {"char comment", Chars("a -- b ]"), 175, 0, "'a -- b ]'"},
      {"nvarchar", Wide("Zoë's"), 231, 0, "N'Zoë''s'"},
      {"nchar", Wide("x"), 239, 0, "N'x'"},
      {"NULL marker", MakeMarker(kNullMarker, 0), 231, 0, "NULL"},
      {"unread column", MakeMarker(kNullMarker, 1), 56, 0, "NULL"},
      {"computed column", MakeMarker(kFormulaMarker, 1), 56, 0, "NULL"},
      {"int", Number<std::int32_t>(-7), 56, 0, "-7"},
      {"bigint", Number<std::int64_t>(9007199254740993), 127, 0, "9007199254740993"},
      {"bit", Raw({1}), 104, 0, "1"},
      {"money", Number<std::int64_t>(123456), 60, 0, "12.3456"},
      {"float", Number<double>(0.1), 62, 0, "0.1"},
      {"datetime", Raw(datetime), 61, 0, "'1996-07-04T13:00:00.003'"},
      {"varbinary", Raw({0x01, 0xAB}), 165, 0, "0x01ab"},
      {"empty varbinary", MakeEmptyValue(), 165, 0, "0x"},
      {"datetime of the wrong width", Raw({1, 2, 3}), 61, 0, "NULL"},
      {"smallint of the wrong width", Raw({1, 2, 3}), 52, 0, "NULL"},
      {"uniqueidentifier", Raw(guid), 36, 0, "'00112233-4455-6677-8899-AABBCCDDEEFF'"},
      {"sql_variant int", Raw({56, 1, 5, 0, 0, 0}), 98, 0, "CAST(5 AS int)"},
      {"sql_variant decimal", Raw({106, 1, 5, 2, 0, 150, 0, 0, 0}), 98, 0, "CAST(-1.50 AS decimal(5,2))"},
      {"sql_variant datetime2", Raw({42, 1, 0, 59, 0, 0, 0, 0, 0}), 98, 0,
       "CAST('0001-01-01T00:00:59' AS datetime2(0))"},
      {"sql_variant varchar", Raw({167, 1, 10, 0, 9, 4, 208, 0, 'O', '\'', 'B'}), 98, 0, "CAST('O''B' AS varchar(10))"},
      {"sql_variant nchar", Raw({239, 1, 4, 0, 9, 4, 208, 0, 'o', 0, 'k', 0}), 98, 0, "CAST(N'ok' AS nchar(2))"},
      {"sql_variant varbinary", Raw({165, 1, 50, 0, 0xAB}), 98, 0, "CAST(0xab AS varbinary(50))"},
      {"sql_variant of no known type", Raw({250, 1, 5}), 98, 0, "NULL"},
      {"hierarchyid keeps its bytes", Raw({0x5B, 0xDA}), 128, 0, "0x5bda"},
      {"geometry keeps its bytes", Raw({0, 0, 0, 0, 0x01, 0x0C, 0, 0, 0, 0, 0, 0, 0x14, 0x40, 0, 0, 0, 0, 0, 0, 0x24, 0x40}),
       129, 0, "0x00000000010c00000000000014400000000000002440"},
      {"binary xml as its text", Raw({0xDF, 0xFF, 0x01, 0xB0, 0x04, 0xF0, 0x01, 'a', 0, 0xEF, 0x00, 0x00, 0x01, 0xF8,
                                      0x01, 0x11, 0x02, '\'', 0, 0xE9, 0x00, 0xF7}),
       241, 0, "N'<a>''\xC3\xA9</a>'"},
      {"large text", testing::LargeValue("long 'text'"), 35, 0, "'long ''text'''"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildValueLiteral(api::Value(c.value), c.type, c.scale), c.literal) << c.what;
}

TEST(ValueLiteralTest, TextWithABatchSeparatorLineKeepsItsLineBreaksOutOfTheScript) {
  const std::string literal = BuildValueLiteral(api::Value(Chars("a\r\nGO\r\nb")), 167, 0);
  EXPECT_EQ(literal, "(CAST('' AS varchar(max)) + 'a' + CHAR(13) + CHAR(10) + 'GO' + CHAR(13) + CHAR(10) + 'b')");
  EXPECT_EQ(BuildValueLiteral(api::Value(Wide("x\n go 2")), 231, 0), "(CAST(N'' AS nvarchar(max)) + N'x' + NCHAR(10) + N' go 2')");
  // An ordinary line break stays inside the literal.
  EXPECT_EQ(BuildValueLiteral(api::Value(Chars("a\r\ngone")), 167, 0), "'a\r\ngone'");
}

TEST(ValueLiteralTest, LargeValueOutsideTheScratchFolderIsNotFollowed) {
  testing::WriterFolders folders;
  ITEM outside;
  outside.SetText("/etc/passwd");
  outside.large_object = 1;
  EXPECT_EQ(BuildValueLiteral(api::Value(outside), 35, 0), "NULL");
}

class InsertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.OutputFolder = folders_.OutputFolder();
    context_.BatchFiles = true;
    context_.CurrentLabel = "dbo.Order ]Details";
  }
  std::string Data(int n) const { return ReadScript(folders_.Output() / ("Data" + std::to_string(n) + ".sql")); }
  static bool Insert(CWriterContext& context, const std::vector<ITEM>& row, const TableStore& table) {
    const api::TableSchema schema = testing::SchemaOf(table);
    return BuildInsertStatement(context, api::Row(row), schema);
  }

  testing::WriterFolders folders_;
  testing::HandBuiltDatabase hand_;
  CWriterContext context_{hand_.Db(), nullptr};
};

TEST_F(InsertTest, WritesOneInsertPerRowWithIdentityAndWithoutTimestamps) {
  TableStore table;
  DescribeTable(table, {{"id", 56, 4, 10, 0, 1, 1}, {"na'me", 167, 20}, {"stamp", 189, 8}});
  ASSERT_TRUE(Insert(context_, {Number<std::int32_t>(3), Chars("x'); DROP--"), Raw({1, 2, 3, 4, 5, 6, 7, 8})},
                                   table));
  EXPECT_EQ(Data(0),
            "SET IDENTITY_INSERT [dbo].[Order ]]Details] ON\r\nINSERT INTO [dbo].[Order ]]Details]( [id], [na'me] )\r\n"
            "SELECT 3, 'x''); DROP--'\r\nSET IDENTITY_INSERT [dbo].[Order ]]Details] OFF\r\nGO\r\n");

  context_.WithoutIdentity = true;
  std::filesystem::remove(folders_.Output() / "Data0.sql");
  ASSERT_TRUE(Insert(context_, {Number<std::int32_t>(3), MakeMarker(kNullMarker, 0), Raw({0})}, table));
  EXPECT_EQ(Data(0), "\r\nINSERT INTO [dbo].[Order ]]Details]( [id], [na'me] )\r\nSELECT 3, NULL\r\nGO\r\n");
}

TEST_F(InsertTest, ComputedColumnsAreLeftOutOfTheInsert) {
  TableStore table;
  DescribeTable(table, {{"a", 56}, {"twice", 56}, {"b", 167, 20}});
  api::TableSchema schema = testing::SchemaOf(table);
  schema.columns[1].computed = schema.columns[1].persisted = true;
  schema.columns[1].definition = "([a]*(2))";
  const std::vector<ITEM> row = {Number<std::int32_t>(4), Number<std::int32_t>(8), Chars("x")};
  ASSERT_TRUE(BuildInsertStatement(context_, api::Row(row), schema));
  EXPECT_EQ(Data(0), "\r\nINSERT INTO [dbo].[Order ]]Details]( [a], [b] )\r\nSELECT 4, 'x'\r\nGO\r\n");
}

TEST_F(InsertTest, TableOfAForeign2000OwnerHasNoPrefix) {
  hand_.SetFamily(0);
  context_.CurrentLabel = "joe.t";
  TableStore table;
  DescribeTable(table, {{"a", 56}});
  ASSERT_TRUE(Insert(context_, {Number<std::int32_t>(1)}, table));
  EXPECT_EQ(Data(0), "\r\nINSERT INTO [t]( [a] )\r\nSELECT 1\r\nGO\r\n");
}

TEST_F(InsertTest, StartsTheNextDataScriptAfterTheStatementThatPassesTheLimit) {
  TableStore table;
  DescribeTable(table, {{"v", 167, 8000}});
  const ITEM big = Chars(std::string(100000, 'x'));
  int rows = 0;
  while (context_.DataScriptCounter == 0 && rows < 100) {
    ASSERT_TRUE(Insert(context_, {big}, table));
    ++rows;
  }
  ASSERT_EQ(context_.DataScriptCounter, 1);
  const auto first = std::filesystem::file_size(folders_.Output() / "Data0.sql");
  EXPECT_GT(first, static_cast<std::uintmax_t>(kDataScriptLimit));
  // Every statement is ~200 KB in UTF-16: the first script stops right after the limit.
  EXPECT_LT(first, static_cast<std::uintmax_t>(kDataScriptLimit) + 210000);
  EXPECT_FALSE(std::filesystem::exists(folders_.Output() / "Data1.sql"));
  ASSERT_TRUE(Insert(context_, {Chars("next")}, table));
  EXPECT_EQ(Data(1), "\r\nINSERT INTO [dbo].[Order ]]Details]( [v] )\r\nSELECT 'next'\r\nGO\r\n");
}

TEST_F(InsertTest, LargeBinaryValueTravelsInANativeBulkFile) {
  TableStore table;
  DescribeTable(table, {{"id", 56}, {"Pic]ture", 34, 16}});
  std::string scratch;
  const std::string content = std::string("\x15\x1c\0\x01", 4) + std::string(3000000, 'p');
  const ITEM image = testing::LargeValue(content, &scratch);
  ASSERT_TRUE(Insert(context_, {Number<std::int32_t>(1), image}, table));

  const std::string own_name = std::filesystem::path(scratch).filename().string();
  const auto bulk = folders_.Output() / (own_name + "_Bulk");
  const std::string bulk_bytes = ReadBytes(bulk);
  ASSERT_EQ(bulk_bytes.size(), content.size() + 4);
  EXPECT_EQ(bulk_bytes.substr(0, 4), std::string("\xC4\xC6\x2D\x00", 4));  // 3000004 little-endian
  EXPECT_EQ(bulk_bytes.substr(4), content);

  const std::string temp = "[_Pic]]ture_BulkTemp]";
  EXPECT_EQ(Data(0), "\r\nCREATE TABLE [dbo]." + temp + "( BulkData image )\r\n" + "BULK INSERT " + temp +
                         " FROM '" + bulk.string() + "' WITH (DATAFILETYPE  = 'native')" +
                         "\r\nINSERT INTO [dbo].[Order ]]Details]( [id], [Pic]]ture] )\r\nSELECT 1, " + temp +
                         ".BulkData FROM " + temp + "\r\nGO\r\n\r\nDROP TABLE " + temp);
}

TEST_F(InsertTest, LiveModeWithoutConnectionStopsThePage) {
  context_.BatchFiles = false;
  TableStore table;
  DescribeTable(table, {{"a", 56}});
  EXPECT_FALSE(Insert(context_, {Number<std::int32_t>(1)}, table));
  EXPECT_FALSE(std::filesystem::exists(folders_.Output() / "Data0.sql"));
}

TEST_F(InsertTest, WithoutAnOutputFolderNothingLandsInTheWorkingDirectory) {
  const auto cwd = std::filesystem::current_path();
  const auto here = folders_.Root() / "cwd";
  std::filesystem::create_directories(here);
  std::filesystem::current_path(here);
  context_.OutputFolder.clear();
  TableStore table;
  DescribeTable(table, {{"a", 56}});
  EXPECT_TRUE(Insert(context_, {Number<std::int32_t>(1)}, table));
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::is_empty(here));
}

TEST_F(InsertTest, StopRequestAbandonsTheRow) {
  struct Stop : api::Progress {
    bool StopRequested() override { return true; }
  } stop;
  CWriterContext stopping(hand_.Db(), &stop);
  stopping.OutputFolder = folders_.OutputFolder();
  stopping.CurrentLabel = "dbo.t";
  TableStore table;
  DescribeTable(table, {{"a", 56}});
  EXPECT_FALSE(Insert(stopping, {Number<std::int32_t>(1)}, table));
  EXPECT_FALSE(std::filesystem::exists(folders_.Output() / "Data0.sql"));
}

}  // namespace
}  // namespace vx
