#include "records/data_conversion.h"

#include <gtest/gtest.h>

#include "records/export_value.h"
#include "tests_temp_dir.h"
#include "value_bytes.h"
#include "writers/type_declarations.h"

namespace vx {
namespace {

using namespace vx::testing;

struct Case {
  const char* name;
  std::int32_t type;
  std::uint8_t scale;
  Bytes bytes;
  std::string display;
  std::string script;
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ITEM item = Raw(c.bytes);
    EXPECT_EQ(CDataConversion::GetValueText(item, c.type, c.scale, true), c.display);
    EXPECT_EQ(CDataConversion::GetValueText(item, c.type, c.scale, false), c.script);
  }
}

const Bytes kGuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const Bytes kMaxDecimal38 = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x22, 0x8A, 0x09, 0x7A,
                             0xC4, 0x86, 0x5A, 0xA8, 0x4C, 0x3B, 0x4B};  // 10^38 - 1

TEST(DataConversion, IntegersBitMoneyAndDecimal) {
  RunCases({
      {"tinyint is unsigned", 48, 0, {0xFF}, "255", "255"},
      {"smallint", 52, 0, LE(0xFFFF, 2), "-1", "-1"},
      {"int min", 56, 0, LE(0x80000000u, 4), "-2147483648", "-2147483648"},
      {"bigint min", 127, 0, LE(0x8000000000000000ull, 8), "-9223372036854775808", "-9223372036854775808"},
      {"odd integer width", 56, 0, LE(1, 3), "", ""},
      {"bit set", 104, 0, {0x04}, "True", "1"},
      {"bit clear", 104, 0, {0x00}, "False", "0"},
      {"money one", 60, 0, LE(10000, 8), "1.0000", "1.0000"},
      {"money zero", 60, 0, LE(0, 8), "0.0000", "0.0000"},
      {"money negative", 60, 0, LE(static_cast<std::uint64_t>(-12345), 8), "-1.2345", "-1.2345"},
      {"money one negative unit", 60, 0, LE(static_cast<std::uint64_t>(-1), 8), "-0.0001", "-0.0001"},
      {"money min", 60, 0, LE(0x8000000000000000ull, 8), "-922337203685477.5808", "-922337203685477.5808"},
      {"smallmoney negative", 122, 0, LE(static_cast<std::uint32_t>(-2500000), 4), "-250.0000", "-250.0000"},
      {"decimal scale 2", 106, 2, Decimal(false, 12345), "123.45", "123.45"},
      {"decimal below one", 108, 3, Decimal(false, 5, 4), "0.005", "0.005"},
      {"decimal zero scale 2", 106, 2, Decimal(false, 0), "0.00", "0.00"},
      {"decimal zero scale 0", 106, 0, Decimal(false, 0), "0.", "0."},
      {"decimal negative", 106, 1, Decimal(true, 5), "-0.5", "-0.5"},
      {"decimal(5,2) -1.50", 106, 2, Decimal(true, 150, 4), "-1.50", "-1.50"},
      {"decimal(5,2) -0.05", 106, 2, Decimal(true, 5, 4), "-0.05", "-0.05"},
      {"decimal 38 digits", 108, 0, kMaxDecimal38, "99999999999999999999999999999999999999",
       "99999999999999999999999999999999999999"},
      {"decimal 38 digits scale 10", 108, 10, kMaxDecimal38, "9999999999999999999999999999.9999999999",
       "9999999999999999999999999999.9999999999"},
      {"decimal of a bad length", 106, 2, Bytes{1, 2, 3}, "0.00", "0.00"},
  });
}

TEST(DataConversion, FloatAndReal) {
  RunCases({
      {"float large uses exponent", 62, 0, Double(1e20), "1.000000e+020", "1e+20"},
      {"float tenth", 62, 0, Double(0.1), "0.100000", "0.1"},
      {"float one and a half", 62, 0, Double(1.5), "1.500000", "1.5"},
      {"float tiny keeps its digits in scripts", 62, 0, Double(1.25e-10), "0.000000", "1.25e-10"},
      {"float negative large", 62, 0, Double(-3.5e30), "-3.500000e+030", "-3.5e+30"},
      {"float full precision", 62, 0, Double(0.30000000000000004), "0.300000", "0.30000000000000004"},
      {"real", 59, 0, Single(1.5f), "1.500000", "1.5"},
      {"real tenth round-trips as a single", 59, 0, Single(0.1f), "0.100000", "0.1"},
      {"real large uses exponent", 59, 0, Single(1e8f), "1.000000e+008", "1e+08"},
  });
}

TEST(DataConversion, DatesAndTimes) {
  const std::int32_t d2020 = static_cast<std::int32_t>(kDay20200115) - kDaysTo1900;
  const std::uint32_t t124530 = 12 * 3600 + 45 * 60 + 30;
  RunCases({
      {"date first day", 40, 0, LE(0, 3), "01/01/1 ", "0001-01-01"},
      {"date last day", 40, 0, LE(kDay99991231, 3), "12/31/9999 ", "9999-12-31"},
      {"date after 9999", 40, 0, LE(kDay99991231 + 1, 3), "NULL", "NULL"},
      {"datetime day 0", 61, 0, DateTime(0, 0), "01/01/1900  00:00:00", "1900-01-01T00:00:00.000"},
      {"datetime keeps milliseconds in scripts", 61, 0, DateTime(d2020, (13 * 3600 + 45 * 60 + 30) * 300 + 37),
       "01/15/2020  13:45:30", "2020-01-15T13:45:30.123"},
      {"datetime last tick", 61, 0, DateTime(kDay99991231 - kDaysTo1900, 25919999), "12/31/9999  23:59:59",
       "9999-12-31T23:59:59.997"},
      {"datetime before 1900", 61, 0, DateTime(-53690, 2), "01/01/1753  00:00:00", "1753-01-01T00:00:00.007"},
      {"datetime time past midnight", 61, 0, DateTime(0, 300 * 86400), "NULL", "NULL"},
      {"smalldatetime", 58, 0, SmallDateTime(static_cast<std::uint16_t>(d2020), 13 * 60 + 45),
       "01/15/2020  13:45:00", "2020-01-15T13:45:00.000"},
      {"time(0)", 41, 0, LE(t124530, 3), "12:45:30", "12:45:30"},
      {"time(3)", 41, 3, LE(t124530 * 1000ull + 123, 4), "12:45:30.123", "12:45:30.123"},
      {"time(7)", 41, 7, LE(t124530 * 10000000ull + 1234567, 5), "12:45:30.1234567", "12:45:30.1234567"},
      {"datetime2(0)", 42, 0, Cat({LE(t124530, 3), LE(kDay20200115, 3)}), "01/15/2020  12:45:30",
       "2020-01-15T12:45:30"},
      {"datetime2(3)", 42, 3, Cat({LE(t124530 * 1000ull + 120, 4), LE(kDay20200115, 3)}),
       "01/15/2020  12:45:30.120", "2020-01-15T12:45:30.120"},
      {"datetime2(7)", 42, 7, Cat({LE(t124530 * 10000000ull + 1200000, 5), LE(kDay20200115, 3)}),
       "01/15/2020  12:45:30.1200000", "2020-01-15T12:45:30.1200000"},
      {"datetime2 date out of range", 42, 0, Cat({LE(t124530, 3), LE(0xFFFFFF, 3)}), "NULL 12:45:30", "NULL"},
      {"datetimeoffset crosses midnight forward", 43, 0,
       Cat({LE((23 * 3600 + 30 * 60), 3), LE(kDay20200115, 3), LE(60, 2)}), "01/16/2020  00:30:00 +01:00",
       "2020-01-16T00:30:00+01:00"},
      {"datetimeoffset negative offset goes back a day", 43, 0,
       Cat({LE(3600, 3), LE(kDay20200115, 3), LE(static_cast<std::uint16_t>(-300), 2)}),
       "01/14/2020  20:00:00 -05:00", "2020-01-14T20:00:00-05:00"},
      {"datetimeoffset(7) half-hour offset", 43, 7,
       Cat({LE(3600ull * 10000000 + 5, 5), LE(kDay20200115, 3), LE(static_cast<std::uint16_t>(-30), 2)}),
       "01/15/2020  00:30:00.0000005 +00:30", "2020-01-15T00:30:00.0000005-00:30"},
  });
}

TEST(DataConversion, GuidHexAndOtherTypes) {
  Bytes big(102401, 0xAB);
  const std::string big_hex = [&] {
    std::string s;
    for (std::size_t i = 0; i < big.size(); ++i) s += "AB";
    return s;
  }();
  RunCases({
      {"guid mixed byte order", 36, 0, kGuid, "33221100-5544-7766-8899-AABBCCDDEEFF",
       "33221100-5544-7766-8899-AABBCCDDEEFF"},
      {"short guid", 36, 0, Bytes(15, 1), "<NULL>", "<NULL>"},
      {"binary", 173, 0, {0x0A, 0xFF}, "0AFF", "0AFF"},
      {"binary too long for the grid", 173, 0, big, "00", big_hex},
      {"varbinary", 165, 0, {0x0A, 0xFF}, "<Binary data>", "0AFF"},
      {"image", 34, 0, {0x01}, "<Binary data>", "01"},
      {"hierarchyid", 128, 0, {0x58}, "0x58", "0x58"},
      {"xml", 241, 0, Wide("<a/>"), "NULL", "NULL"},
      {"unknown type", 200, 0, {1, 2}, "NULL", "NULL"},
      {"timestamp", 189, 0, LE(0x1234, 8), "01/01/1900  00:00:15", "0x3412000000000000"},
  });
}

TEST(DataConversion, CharacterTypes) {
  RunCases({
      {"char ascii", 175, 0, Str("abc  "), "abc  ", "abc  "},
      {"char 1252 letters", 167, 0, {0x43, 0x61, 0x66, 0xE9, 0x80}, "Café€", "Café€"},
      {"1252 hole keeps its code point", 175, 0, {0x81}, "\xC2\x81", "\xC2\x81"},
      {"char with a zero byte reads as UTF-16", 175, 0, Wide("Hi"), "Hi", "Hi"},
      {"varchar with a quote", 167, 0, Str("O'Brien"), "O'Brien", "O'Brien"},
      {"nchar", 239, 0, Wide("Zoë"), "Zoë", "Zoë"},
      {"nvarchar stops at a zero unit", 231, 0, Cat({Wide("ab"), LE(0, 2), Wide("c")}), "ab", "ab"},
      {"nvarchar 256", 256, 0, Wide("x"), "x", "x"},
  });
}

TEST(DataConversion, MarkersAndEmptyValues) {
  const ITEM null_marker = MakeMarker(kNullMarker, 0);
  const ITEM unread = MakeMarker(kNullMarker, 1);
  const ITEM formula = MakeMarker(kFormulaMarker, 1);
  for (std::int32_t type : {56, 61, 167, 231, 165, 98}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(CDataConversion::GetValueText(null_marker, type, 0, true), "NULL");
    EXPECT_EQ(CDataConversion::GetValueText(unread, type, 0, false), "NULL");
    EXPECT_EQ(CDataConversion::GetValueText(ITEM{}, type, 0, true), "<NULL>");
  }
  for (std::int32_t type : {167, 231, 165}) {
    EXPECT_EQ(CDataConversion::GetValueText(MakeEmptyValue(), type, 0, true), "") << type;
    EXPECT_EQ(CDataConversion::GetScriptValue(MakeEmptyValue(), type, 0), std::string()) << type;
  }
  // The grid and the data writer convert decoder texts as char.
  EXPECT_EQ(CDataConversion::GetValueText(formula, 175, 0, true), "Formula based data");
  EXPECT_EQ(CDataConversion::GetValueText(formula, 175, 0, false), "Formula based data");
}

TEST(DataConversion, MultiByteCodePageKeepsCleanText) {
  ScopedCodePage cp(936);
  ASSERT_TRUE(cp.ok());
  const Bytes gbk = {0xD6, 0xD0, 0xCE, 0xC4};  // two characters in four bytes
  EXPECT_EQ(CDataConversion::GetValueText(Raw(gbk), 167, 0, true), "中文");
  EXPECT_EQ(CDataConversion::GetValueText(Raw(gbk), 175, 0, false), "中文");
  // The decoder's UTF-16 texts still read as UTF-16.
  EXPECT_EQ(CDataConversion::GetValueText(MakeMarker(kFormulaMarker, 1), 175, 0, true), "Formula based data");
  // A cut-off double-byte sequence is not clean: read as UTF-16 (U+D641).
  EXPECT_EQ(CDataConversion::GetValueText(Raw({0x41, 0xD6}), 175, 0, true), "\xED\x99\x81");
}

TEST(DataConversion, SqlVariant) {
  const Bytes header8 = {0, 0, 0, 0, 0, 0};  // max length and collation
  RunCases({
      {"bit stays True/False", 98, 0, {104, 1, 1}, "True", "True"},
      {"bigint", 98, 0, Cat({{127, 1}, LE(42, 8)}), "42", "42"},
      {"numeric uses its own scale", 98, 0, Cat({{108, 1, 10, 2}, Decimal(false, 150, 4)}), "1.50", "1.50"},
      {"varchar", 98, 0, Cat({{167, 1}, header8, Str("hey")}), "hey", "hey"},
      {"nvarchar", 98, 0, Cat({{231, 1}, header8, Wide("hé")}), "hé", "hé"},
      {"guid", 98, 0, Cat({{36, 1}, kGuid}), "33221100-5544-7766-8899-AABBCCDDEEFF",
       "33221100-5544-7766-8899-AABBCCDDEEFF"},
      {"varbinary", 98, 0, {165, 1, 2, 0, 0xBE, 0xEF}, "<Binary data>", "BEEF"},
      {"datetime", 98, 0, Cat({{61, 1}, DateTime(0, 300)}), "01/01/1900  00:00:01", "1900-01-01T00:00:01.000"},
      {"int: empty in the grid, kept in scripts", 98, 0, Cat({{56, 1}, LE(7, 4)}), "", "7"},
      {"date", 98, 0, Cat({{40, 1}, LE(kDay20200115, 3)}), "", "2020-01-15"},
      {"datetime2 with its scale", 98, 0, Cat({{42, 1, 1}, LE(5, 3), LE(kDay20200115, 3)}), "",
       "2020-01-15T00:00:00.5"},
      {"unknown base", 98, 0, {200, 1, 5}, "", ""},
      {"truncated", 98, 0, {108}, "0.", "0."},
  });
}

TEST(DataConversion, LargeValuesReadTheirScratchFile) {
  const auto dir = MakeTempDir("values");
  WriteFile(dir / "text", {'a', 0xE9, 'b'});
  WriteFile(dir / "ntext", Cat({Wide("wide"), Bytes{'!'}}));  // odd length
  WriteFile(dir / "image", {0xCA, 0xFE});
  EXPECT_EQ(CDataConversion::GetValueText(LargeValue(dir / "text"), 35, 0, true), "aéb");
  EXPECT_EQ(CDataConversion::GetValueText(LargeValue(dir / "text"), 167, 0, false), "aéb");
  EXPECT_EQ(CDataConversion::GetValueText(LargeValue(dir / "ntext"), 99, 0, true), "wide!");
  EXPECT_EQ(CDataConversion::GetValueText(LargeValue(dir / "ntext"), 231, 0, false), "wide!");
  EXPECT_EQ(CDataConversion::GetValueText(LargeValue(dir / "image"), 34, 0, true), "<Binary data>");
  EXPECT_EQ(CDataConversion::GetValueText(LargeValue(dir / "image"), 165, 0, false), "CAFE");
  EXPECT_EQ(CDataConversion::GetValueText(LargeValue(dir / "missing"), 35, 0, true), "");
  EXPECT_EQ(CDataConversion::GetValueText(LargeValue(dir / "missing"), 231, 0, false), "");
  std::filesystem::remove_all(dir);
}

TEST(DataConversion, ScriptValueKeepsNullApartFromText) {
  EXPECT_EQ(CDataConversion::GetScriptValue(MakeMarker(kNullMarker, 0), 167, 0), std::nullopt);
  EXPECT_EQ(CDataConversion::GetScriptValue(ITEM{}, 56, 0), std::nullopt);
  EXPECT_EQ(CDataConversion::GetScriptValue(Raw(Str("NULL")), 167, 0), "NULL");
  EXPECT_EQ(CDataConversion::GetScriptValue(Raw(DateTime(0, 300 * 86400)), 61, 0), std::nullopt);
  EXPECT_EQ(GetItemLiteral(api::Value(Raw(Str("NULL"))), 167, 0), "'NULL'");
  EXPECT_EQ(GetItemLiteral(api::Value(Raw(Str("O'Brien"))), 167, 0), "'O''Brien'");
  EXPECT_EQ(GetItemLiteral(api::Value(Raw(Wide("it's"))), 231, 0), "N'it''s'");
  EXPECT_EQ(GetItemLiteral(api::Value(MakeMarker(kNullMarker, 0)), 231, 0), "NULL");
  EXPECT_EQ(GetItemLiteral(api::Value(Raw(DateTime(0, 1))), 61, 0), "'1900-01-01T00:00:00.003'");
  EXPECT_EQ(GetItemLiteral(api::Value(Raw({0x0A, 0xFF})), 165, 0), "0x0AFF");
  EXPECT_EQ(GetItemLiteral(api::Value(Raw(Decimal(true, 150, 4))), 106, 2), "-1.50");
  EXPECT_EQ(GetItemLiteral(api::Value(Raw(Wide("<a/>"))), 241, 0), "NULL");
  EXPECT_EQ(GetItemLiteral(api::Value(MakeEmptyValue()), 167, 0), "''");
  EXPECT_EQ(GetItemLiteral(api::Value(MakeEmptyValue()), 231, 0), "N''");
  EXPECT_EQ(GetItemLiteral(api::Value(MakeEmptyValue()), 165, 0), "0x");
  EXPECT_EQ(GetItemLiteral(api::Value(ITEM{}), 165, 0), "NULL");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Values of every width for every type code, plain and inside sql_variant,
// must give some text (run under the sanitizers).
TEST(DataConversion, ArbitraryBytesGiveSomeText) {
  const std::int32_t types[] = {34, 35, 36, 40, 41, 42, 43, 48, 52, 56, 58, 59, 60, 61, 62, 98, 99, 104, 106,
                                108, 122, 127, 128, 165, 167, 173, 175, 189, 231, 239, 241, 256, 257};
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (std::int32_t type : types) {
    for (std::size_t len = 0; len <= 20; ++len) {
      vx::testing::Bytes b(len);
      for (auto& x : b) x = static_cast<std::uint8_t>(next() >> 16);
      if (type == 98 && len > 0) b[0] = static_cast<std::uint8_t>(types[len % std::size(types)]);
      for (std::uint8_t scale : {std::uint8_t{0}, std::uint8_t{7}, std::uint8_t{255}}) {
        const ITEM item = vx::testing::Raw(b);
        (void)CDataConversion::GetValueText(item, type, scale, true);
        (void)CDataConversion::GetValueText(item, type, scale, false);
        (void)GetItemLiteral(api::Value(item), type, scale);
        (void)FormatExportValue(item, {type, 0, 0, scale});
      }
    }
  }
  ITEM inconsistent;  // a length beyond its buffer
  inconsistent.bytes = {1, 2};
  inconsistent.length = 12;
  EXPECT_EQ(CDataConversion::GetValueText(inconsistent, 56, 0, true), "513");  // the two bytes it has
}

}  // namespace
}  // namespace vx
