// The values a SQLite restore stores for stored bytes of each kind: the
// integers, floats and binary values bound straight from their bytes hold
// what their export texts say, and the values left to the text path
// (malformed widths, NaN, real, NULL, bit) stay as that path makes them.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests_temp_dir.h"
#include "writers/restore_plan.h"
#include "writers/sqlite_target.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

using testing::Raw;

std::vector<std::uint8_t> DoubleBytes(double value) {
  std::vector<std::uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

std::vector<std::uint8_t> FloatBytes(float value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

TEST(SqliteValuesTest, StoredBytesBecomeTheValuesTheirTextsName) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::uint32_t length;
    ITEM value;
    const char* sqlite_type;  // typeof()
    std::string quoted;       // quote(), for all but REAL
    double real = 0;          // the REAL value, compared bit for bit
  };
  const Case cases[] = {
      {"tinyint is unsigned", 48, 1, Raw({0xFF}), "integer", "255"},
      {"smallint", 52, 2, Raw({0xFE, 0xFF}), "integer", "-2"},
      {"int lowest", 56, 4, Raw({0, 0, 0, 0x80}), "integer", "-2147483648"},
      {"bigint highest", 127, 8, Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), "integer",
       "9223372036854775807"},
      {"int of a width no integer has", 56, 4, Raw({1, 2, 3}), "null", "NULL"},
      {"int NULL", 56, 4, MakeMarker(kNullMarker, 0), "null", "NULL"},
      {"bit", 104, 1, Raw({1}), "integer", "1"},
      {"float", 62, 8, Raw(DoubleBytes(0.1)), "real", "", 0.1},
      {"float largest", 62, 8, Raw(DoubleBytes(std::numeric_limits<double>::max())), "real", "",
       std::numeric_limits<double>::max()},
      {"float NaN", 62, 8, Raw(DoubleBytes(std::numeric_limits<double>::quiet_NaN())), "null", "NULL"},
      // A real goes through its shortest text: 0.1, not the float's own double.
      {"real", 59, 4, Raw(FloatBytes(0.1f)), "real", "", 0.1},
      {"varbinary", 165, 8, Raw({0x00, 0xAB}), "blob", "X'00AB'"},
      {"varbinary empty", 165, 8, MakeEmptyValue(), "blob", "X''"},
      {"binary NULL", 173, 4, MakeMarker(kNullMarker, 0), "null", "NULL"},
      {"timestamp", 189, 8, Raw({1, 2, 3, 4, 5, 6, 7, 8}), "blob", "X'0102030405060708'"},
      {"nvarchar empty", 231, 20, MakeEmptyValue(), "text", "''"},
      {"nvarchar", 231, 20, Raw({'h', 0, 'i', 0}), "text", "'hi'"},
  };

  RestoreTable table;
  table.schema = "dbo";
  table.name = "T";
  std::vector<ITEM> row;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    api::Column c;
    c.name = "c" + std::to_string(i);
    c.type_code = cases[i].type;
    c.type = api::SqlTypeOf(cases[i].type);
    c.max_length = cases[i].length;
    table.columns.columns.push_back(c);
    row.push_back(cases[i].value);
  }

  testing::ScopedTempDir dir("sqlite-values");
  const std::string path = (dir.path() / "t.sqlite").string();
  {
    auto target = SqliteTarget::Create(path, false);
    ASSERT_TRUE(target.ok()) << target.status().message();
    RestorePlan plan;
    plan.tables.push_back(table);
    ASSERT_TRUE((*target)->Begin(plan).ok());
    ASSERT_TRUE((*target)->BeginTable(table).ok());
    ASSERT_TRUE((*target)->WriteRow(api::Row(row))) << (*target)->RowError();
    std::uint64_t written = 0;
    std::vector<std::string> notes;
    ASSERT_TRUE((*target)->EndTable(table, 1, written, notes).ok());
    ASSERT_TRUE((*target)->Finish(plan, notes).ok());
  }

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string sql = "SELECT typeof(c" + std::to_string(i) + "), quote(c" + std::to_string(i) + "), c" +
                            std::to_string(i) + " FROM \"dbo.T\"";
    sqlite3_stmt* raw_statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw_statement, nullptr), SQLITE_OK);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw_statement, &sqlite3_finalize);
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)), c.sqlite_type);
    if (std::string(c.sqlite_type) == "real") {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(sqlite3_column_double(statement.get(), 2)),
                std::bit_cast<std::uint64_t>(c.real));
    } else {
      EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1)), c.quoted);
    }
  }
}

}  // namespace
}  // namespace vx
