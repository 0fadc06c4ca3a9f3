// The restore targets' column types for every SQL Server type, and the
// defaults they can state.
#include <gtest/gtest.h>

#include "writers/postgres_target.h"
#include "writers/restore_plan.h"
#include "writers/sqlite_target.h"

namespace vx {
namespace {

api::Column ColumnOf(std::uint32_t type_code, std::uint32_t max_length, std::uint8_t precision = 0,
                     std::uint8_t scale = 0) {
  api::Column c;
  c.name = "c";
  c.type_code = type_code;
  c.type = api::SqlTypeOf(type_code);
  c.max_length = max_length;
  c.precision = precision;
  c.scale = scale;
  return c;
}

TEST(RestoreMapping, ColumnTypesOfBothTargets) {
  const struct {
    api::Column column;
    const char* sqlite;
    const char* postgres;
  } cases[] = {
      {ColumnOf(48, 1), "INTEGER", "smallint"},                 // tinyint
      {ColumnOf(56, 4), "INTEGER", "integer"},                  // int
      {ColumnOf(127, 8), "INTEGER", "bigint"},                  // bigint
      {ColumnOf(104, 1), "INTEGER", "boolean"},                 // bit
      {ColumnOf(106, 9, 18, 4), "TEXT", "numeric(18,4)"},       // decimal
      {ColumnOf(60, 8), "TEXT", "numeric(19,4)"},               // money
      {ColumnOf(122, 4), "TEXT", "numeric(10,4)"},              // smallmoney
      {ColumnOf(62, 8), "REAL", "double precision"},            // float
      {ColumnOf(59, 4), "REAL", "real"},                        // real
      {ColumnOf(61, 8), "TEXT", "timestamp(3)"},                // datetime
      {ColumnOf(58, 4), "TEXT", "timestamp(0)"},                // smalldatetime
      {ColumnOf(42, 8, 27, 7), "TEXT", "timestamp(6)"},         // datetime2(7)
      {ColumnOf(43, 10, 34, 7), "TEXT", "timestamptz(6)"},      // datetimeoffset(7)
      {ColumnOf(40, 3), "TEXT", "date"},                        // date
      {ColumnOf(41, 5, 16, 3), "TEXT", "time(3)"},              // time(3)
      {ColumnOf(175, 10), "TEXT", "char(10)"},                  // char(10)
      {ColumnOf(167, 50), "TEXT", "varchar(50)"},               // varchar(50)
      {ColumnOf(167, 0xFFFF), "TEXT", "text"},                  // varchar(max)
      {ColumnOf(239, 20), "TEXT", "char(10)"},                  // nchar(10)
      {ColumnOf(231, 80), "TEXT", "varchar(40)"},               // nvarchar(40)
      {ColumnOf(231, 0xFFFF), "TEXT", "text"},                  // nvarchar(max)
      {ColumnOf(99, 16), "TEXT", "text"},                       // ntext
      {ColumnOf(241, 0xFFFF), "TEXT", "xml"},                   // xml
      {ColumnOf(36, 16), "TEXT", "uuid"},                       // uniqueidentifier
      {ColumnOf(165, 0xFFFF), "BLOB", "bytea"},                 // varbinary(max)
      {ColumnOf(34, 16), "BLOB", "bytea"},                      // image
      {ColumnOf(189, 8), "BLOB", "bytea"},                      // timestamp
      {ColumnOf(98, 8016), "TEXT", "text"},                     // sql_variant
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column.type_code);
    EXPECT_STREQ(SqliteColumnType(c.column), c.sqlite);
    EXPECT_EQ(PostgresColumnType(c.column), c.postgres);
  }
}

TEST(RestoreMapping, DefaultsEveryTargetCanState) {
  using Kind = SimpleDefault::Kind;
  const struct {
    const char* tsql;
    std::optional<Kind> kind;
    const char* text;
  } cases[] = {
      {"((0))", Kind::kNumber, "0"},
      {"(-1.5)", Kind::kNumber, "-1.5"},
      {"(N'it''s')", Kind::kText, "it's"},
      {"('')", Kind::kText, ""},
      {"(getdate())", Kind::kNow, ""},
      {"(CURRENT_TIMESTAMP)", Kind::kNow, ""},
      {"(newid())", std::nullopt, ""},
      {"((1)+(2))", std::nullopt, ""},
      {"('a')+('b')", std::nullopt, ""},
      {"('unclosed)", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tsql);
    const std::optional<SimpleDefault> parsed = ParseSimpleDefault(c.tsql);
    ASSERT_EQ(parsed.has_value(), c.kind.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->kind, *c.kind);
    EXPECT_EQ(parsed->text, c.text);
  }
}

TEST(RestoreMapping, CreateStatementsQuoteNamesFromTheBackup) {
  RestoreTable table;
  table.schema = "s\"x";
  table.name = "T; DROP TABLE x";
  table.columns.columns = {ColumnOf(56, 4), ColumnOf(231, 20)};
  table.columns.columns[0].name = "id";
  table.columns.columns[1].name = "na\"me";
  table.primary_key = RestoreKey{"PK", {"id"}, true};
  table.defaults.push_back({"na\"me", {SimpleDefault::Kind::kText, "a'b"}});
  EXPECT_EQ(SqliteCreateTable(table),
            "CREATE TABLE \"s\"\"x.T; DROP TABLE x\" (\n  \"id\" INTEGER PRIMARY KEY,\n  \"na\"\"me\" TEXT DEFAULT "
            "'a''b'\n)");
  EXPECT_EQ(PostgresCreateTable(table),
            "CREATE TABLE \"s\"\"x\".\"T; DROP TABLE x\" (\n  \"id\" integer,\n  \"na\"\"me\" varchar(10) DEFAULT "
            "'a''b'\n)");
}

}  // namespace
}  // namespace vx
