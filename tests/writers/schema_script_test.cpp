#include "writers/schema_script.h"

#include <gtest/gtest.h>

#include "support/log_manager.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

using testing::DescribeTable;
using testing::ReadScript;
using testing::SchemaOf;
using testing::TestColumn;

TEST(SchemaCreationTest, CreatesOnlySchemasThatAreNotBuiltIn) {
  struct Case {
    int family;
    std::string schema;
    std::string statement;
    std::string schema_after;
  };
  const Case cases[] = {
      {2, "dbo", "", "dbo"},
      {1, "INFORMATION_SCHEMA", "", "INFORMATION_SCHEMA"},
      {1, "DBO", "IF NOT EXISTS(SELECT [name] FROM sys.schemas WHERE [name] = N'DBO') "
                 "EXEC(N'CREATE SCHEMA [DBO] AUTHORIZATION [dbo]')\r\n", "DBO"},
      {2, "Sales", "IF NOT EXISTS(SELECT [name] FROM sys.schemas WHERE [name] = N'Sales') "
                   "EXEC(N'CREATE SCHEMA [Sales] AUTHORIZATION [dbo]')\r\n", "Sales"},
      // A quote is doubled in both literals (EXEC runs the bracketed name);
      // a "]" is doubled inside the brackets.
      {2, "O'Ne]il", "IF NOT EXISTS(SELECT [name] FROM sys.schemas WHERE [name] = N'O''Ne]il') "
                     "EXEC(N'CREATE SCHEMA [O''Ne]]il] AUTHORIZATION [dbo]')\r\n", "O'Ne]il"},
      {0, "joe", "", ""},
      {0, "dbo", "", "dbo"},
  };
  for (const Case& c : cases) {
    std::string schema = c.schema;
    EXPECT_EQ(BuildSchemaCreation(c.family, schema), c.statement) << c.schema;
    EXPECT_EQ(schema, c.schema_after) << c.schema;
  }
}

TEST(ScriptTableNameTest, BracketsAndDropsForeignOwnersOf2000) {
  EXPECT_EQ(ScriptTableName(2, "dbo.Order Details"), "[dbo].[Order Details]");
  EXPECT_EQ(ScriptTableName(2, "Sales.a]b.c"), "[Sales].[a]]b.c]");
  EXPECT_EQ(ScriptTableName(0, "joe.t"), "[t]");
  EXPECT_EQ(ScriptTableName(0, "dbo.t"), "[dbo].[t]");
}

std::string BuildSchemaCreation2(std::string schema) { return BuildSchemaCreation(2, schema); }

void FillSample(TableStore& table) {
  DescribeTable(table, {{"id", 56, 4, 10, 0, 1, 1},
                        {"Order ]Name", 231, 80},
                        {"", 167, 5},
                        {"stamp", 189, 8},
                        {"", 106, 9, 18, 4},
                        {"seedless", 56, 4, 10, 0, 0, 1}});
}

TEST(CreateTableTest, WritesEveryColumnWithItsDeclarationAndIdentity) {
  TableStore table;
  FillSample(table);
  EXPECT_EQ(BuildCreateTableStatement(2, "dbo.Order Details", SchemaOf(table), false),
            " CREATE TABLE [dbo].[Order Details]( [id] [int]  IDENTITY(1,1) , [Order ]]Name] [nvarchar](40) ,"
            " [Rec_Column##0] [varchar](10) , [stamp] [timestamp] , [Rec_Column##1] [decimal](18, 4) ,"
            " [seedless] [int] , )\r\n");
  EXPECT_EQ(BuildCreateTableStatement(2, "dbo.t", SchemaOf(table), true).find("IDENTITY"), std::string::npos);
  EXPECT_EQ(BuildCreateTableStatement(0, "joe.t", SchemaOf(table), false).rfind(" CREATE TABLE [t](", 0), 0u);
  const std::string sales = BuildCreateTableStatement(1, "Sales.t", SchemaOf(table), false);
  EXPECT_EQ(sales.rfind("IF NOT EXISTS", 0), 0u);
  EXPECT_NE(sales.find(")\r\n CREATE TABLE [Sales].[t]("), std::string::npos);
  EXPECT_EQ(BuildCreateTableStatement(2, "dbo.t", api::TableSchema(), false), "");
}

TEST(ColumnListTest, LeavesOutTimestampsAndNamesColumnsAsCreateTableDoes) {
  TableStore table;
  DescribeTable(table, {{"", 189, 8}, {"a]b", 56}, {"", 56}, {"stamp", 189, 8}});
  EXPECT_EQ(BuildColumnList(SchemaOf(table)), "[a]]b], [Rec_Column##1]");
}

TEST(CreateTableTest, ComputedColumnsKeepTheirDefinitionAndTakeNoInsertedValue) {
  TableStore table;
  DescribeTable(table, {{"SubTotal", 60, 8}, {"Freight", 60, 8}, {"TotalDue", 60, 8}, {"Code", 231, 50}, {"Lost", 56}});
  api::TableSchema schema = SchemaOf(table);
  schema.columns[2].computed = true;
  schema.columns[2].definition = "(isnull([SubTotal]+[Freight],(0)))";
  schema.columns[3].computed = schema.columns[3].persisted = true;
  schema.columns[3].definition = "(N'SO'+CONVERT([nvarchar](23),[SubTotal]))";
  // A computed column whose definition is unknown stays a plain column
  // holding the values worked out (NULL).
  schema.columns[4].computed = true;
  EXPECT_EQ(BuildCreateTableStatement(2, "SalesLT.H", schema, false),
            BuildSchemaCreation2("SalesLT") +
                " CREATE TABLE [SalesLT].[H]( [SubTotal] [money] , [Freight] [money] ,"
                " [TotalDue] AS (isnull([SubTotal]+[Freight],(0))) ,"
                " [Code] AS (N'SO'+CONVERT([nvarchar](23),[SubTotal])) PERSISTED , [Lost] [int] , )\r\n");
  EXPECT_EQ(BuildColumnList(schema), "[SubTotal], [Freight], [Lost]");
}

TEST(CreateTableTest, TheColumnSetIsDeclaredAndTakesNoInsertedValue) {
  TableStore table;
  DescribeTable(table, {{"Id", 56}, {"Color", 167, 20}, {"Props", 241, 65535}});
  api::TableSchema schema = SchemaOf(table);
  schema.columns[1].sparse = true;
  schema.columns[2].column_set = true;
  api::TableDefinition definition;
  for (const api::Column& c : schema.columns) {
    api::ColumnDefinition d;
    d.name = c.name;
    d.column_id = c.column_id;
    d.sparse = c.sparse;
    d.column_set = c.column_set;
    definition.columns.push_back(d);
  }
  EXPECT_EQ(BuildCreateTableStatement(2, "dbo.Items", schema, false, &definition),
            " CREATE TABLE [dbo].[Items]( [Id] [int]  NULL , [Color] [varchar](20)  SPARSE NULL ,"
            " [Props] [xml]  COLUMN_SET FOR ALL_SPARSE_COLUMNS , )\r\n");
  EXPECT_EQ(BuildColumnList(schema), "[Id], [Color]");
}

TEST(TableSchemaTest, AppendsToSchemaScriptOrLogsATableWithoutColumns) {
  testing::WriterFolders folders;
  testing::HandBuiltDatabase hand;
  CWriterContext context(hand.Db(), nullptr);
  context.OutputFolder = folders.OutputFolder();
  context.BatchFiles = true;
  context.CurrentLabel = "dbo.Order Details";
  TableStore table;
  FillSample(table);
  EXPECT_TRUE(BuildTableSchema(context, SchemaOf(table)));
  EXPECT_TRUE(BuildTableSchema(context, SchemaOf(table)));
  bool header = false;
  const std::string script = ReadScript(folders.Output() / "Schema.sql", &header);
  EXPECT_TRUE(header);
  const std::string statement = BuildCreateTableStatement(2, "dbo.Order Details", SchemaOf(table), false);
  EXPECT_EQ(script, statement + "GO\r\n\r\n" + statement + "GO\r\n\r\n");

  context.CurrentLabel = "dbo.empty";
  EXPECT_FALSE(BuildTableSchema(context, api::TableSchema()));
  EXPECT_EQ(CLogManager::ReadForDisplay(context.LogPath), "dbo.empty:  No column is present there in the table.\r\n");
}

TEST(TableSchemaTest, LiveModeWithoutConnectionSucceedsWithoutWriting) {
  testing::WriterFolders folders;
  testing::HandBuiltDatabase hand;
  CWriterContext context(hand.Db(), nullptr);
  context.OutputFolder = folders.OutputFolder();
  context.BatchFiles = false;
  context.CurrentLabel = "dbo.t";
  TableStore table;
  FillSample(table);
  EXPECT_TRUE(BuildTableSchema(context, SchemaOf(table)));
  EXPECT_FALSE(std::filesystem::exists(folders.Output() / "Schema.sql"));
}

}  // namespace
}  // namespace vx
