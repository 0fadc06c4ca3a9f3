#include "records/variant_base_type.h"

#include <gtest/gtest.h>

#include "value_bytes.h"

namespace vx {
namespace {

using namespace vx::testing;

TEST(VariantBaseType, EveryBaseTypeWithItsLengthOrPrecision) {
  const Bytes collation = {0x09, 0x04, 0xD0, 0x00};
  struct Case {
    const char* what;
    Bytes variant;
    std::string type;
  };
  const Case cases[] = {
      {"tinyint", {48, 1, 7}, "tinyint"},
      {"smallint", Cat({{52, 1}, LE(7, 2)}), "smallint"},
      {"int", Cat({{56, 1}, LE(7, 4)}), "int"},
      {"bigint", Cat({{127, 1}, LE(7, 8)}), "bigint"},
      {"real", Cat({{59, 1}, Single(1.5f)}), "real"},
      {"float", Cat({{62, 1}, Double(1.5)}), "float"},
      {"money", Cat({{60, 1}, LE(1, 8)}), "money"},
      {"smallmoney", Cat({{122, 1}, LE(1, 4)}), "smallmoney"},
      {"smalldatetime", Cat({{58, 1}, SmallDateTime(0, 0)}), "smalldatetime"},
      {"datetime", Cat({{61, 1}, DateTime(0, 0)}), "datetime"},
      {"uniqueidentifier", Cat({{36, 1}, Bytes(16, 0xAB)}), "uniqueidentifier"},
      {"bit", {104, 1, 1}, "bit"},
      {"date", Cat({{40, 1}, LE(1, 3)}), "date"},
      {"time(0)", Cat({{41, 1, 0}, LE(1, 3)}), "time(0)"},
      {"datetime2(7)", Cat({{42, 1, 7}, LE(1, 8)}), "datetime2(7)"},
      {"datetimeoffset(3)", Cat({{43, 1, 3}, LE(1, 8), LE(0, 2)}), "datetimeoffset(3)"},
      {"decimal", Cat({{106, 1, 10, 2}, Decimal(false, 150, 4)}), "decimal(10,2)"},
      {"numeric 38", Cat({{108, 1, 38, 38}, {1}, LE(1, 8), LE(0, 8)}), "numeric(38,38)"},
      {"binary", Cat({{173, 1}, LE(4, 2), {1, 2, 3, 4}}), "binary(4)"},
      {"varbinary", Cat({{165, 1}, LE(300, 2), {1}}), "varbinary(300)"},
      {"char", Cat({{175, 1}, LE(3, 2), collation, Str("abc")}), "char(3)"},
      {"varchar", Cat({{167, 1}, LE(8000, 2), collation, Str("x")}), "varchar(8000)"},
      {"nchar: length in characters", Cat({{239, 1}, LE(20, 2), collation, Wide("x")}), "nchar(10)"},
      {"nvarchar", Cat({{231, 1}, LE(8000, 2), collation, Wide("x")}), "nvarchar(4000)"},
      // A length the header cannot hold: the data's own, never a short default.
      {"varchar without length", Cat({{167, 1}, LE(0, 2), collation, Str(std::string(40, 'a'))}), "varchar(40)"},
      {"nvarchar past its limit", Cat({{231, 1}, LE(9000, 2), collation, Wide("abc")}), "nvarchar(3)"},
      {"empty varbinary", Cat({{165, 1}, LE(0, 2)}), "varbinary(1)"},
      // Headers that name no type a variant can hold, or are cut short.
      {"empty", {}, ""},
      {"type only", {56}, ""},
      {"time without scale", {41, 1}, ""},
      {"decimal without scale", {106, 1, 10}, ""},
      {"decimal precision 0", Cat({{106, 1, 0, 0}, Decimal(false, 1, 4)}), ""},
      {"decimal scale over precision", Cat({{106, 1, 5, 6}, Decimal(false, 1, 4)}), ""},
      {"varchar without collation", Cat({{167, 1}, LE(10, 2)}), ""},
      {"text (not a base type)", {35, 1, 0, 0}, ""},
      {"unknown", {250, 1}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantBaseTypeName(ByteSpan(c.variant.data(), c.variant.size())), c.type) << c.what;
  }
}

}  // namespace
}  // namespace vx
