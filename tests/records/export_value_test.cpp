#include "records/export_value.h"

#include <gtest/gtest.h>

#include "tests_temp_dir.h"
#include "value_bytes.h"

namespace vx {
namespace {

using namespace vx::testing;

struct Case {
  const char* name;
  ExportColumn column;
  Bytes bytes;
  ExportKind kind;
  std::string text;
};

TEST(ExportValue, TypeFamilies) {
  const std::int32_t d2020 = static_cast<std::int32_t>(kDay20200115) - kDaysTo1900;
  const Bytes header8 = {0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"tinyint", {48}, {200}, ExportKind::kNumber, "200"},
      {"bigint", {127}, LE(0x8000000000000000ull, 8), ExportKind::kNumber, "-9223372036854775808"},
      {"int of a wrong width", {56}, LE(1, 3), ExportKind::kNull, ""},
      {"bit", {104}, {0x10}, ExportKind::kBoolean, "1"},
      {"money", {60}, LE(static_cast<std::uint64_t>(-1), 8), ExportKind::kNumber, "-0.0001"},
      {"decimal zero scale 0", {106, 9, 18, 0}, Decimal(false, 0), ExportKind::kNumber, "0"},
      {"decimal negative zero", {106, 9, 18, 2}, Decimal(true, 0), ExportKind::kNumber, "0.00"},
      {"decimal 38 digits", {108, 17, 38, 38}, Cat({{1}, LE(0x098A223FFFFFFFFFull, 8), LE(0x4B3B4CA85A86C47Aull, 8)}),
       ExportKind::kNumber, "0.99999999999999999999999999999999999999"},
      {"float", {62}, Double(0.1), ExportKind::kNumber, "0.1"},
      {"real", {59}, Single(3.4028235e38f), ExportKind::kNumber, "3.4028235e+38"},
      {"datetime", {61}, DateTime(d2020, 2), ExportKind::kText, "2020-01-15T00:00:00.007"},
      {"datetime day 0", {61}, DateTime(0, 0), ExportKind::kText, "1900-01-01T00:00:00.000"},
      {"smalldatetime", {58}, SmallDateTime(0, 1439), ExportKind::kText, "1900-01-01T23:59:00.000"},
      {"date", {40}, LE(kDay99991231, 3), ExportKind::kText, "9999-12-31"},
      {"time(7)", {41, 5, 16, 7}, LE(1, 5), ExportKind::kText, "00:00:00.0000001"},
      {"datetime2(0)", {42, 6, 19, 0}, Cat({LE(59, 3), LE(0, 3)}), ExportKind::kText, "0001-01-01T00:00:59"},
      {"datetimeoffset(2)", {43, 8, 29, 2}, Cat({LE(50, 3), LE(kDay20200115, 3), LE(330, 2)}), ExportKind::kText,
       "2020-01-15T05:30:00.50+05:30"},
      {"guid", {36}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
       ExportKind::kText, "33221100-5544-7766-8899-AABBCCDDEEFF"},
      {"varbinary", {165}, {0x0A, 0xFF}, ExportKind::kBinary, "0aff"},
      {"timestamp", {189}, LE(1, 8), ExportKind::kBinary, "0100000000000000"},
      {"varchar keeps zero bytes", {167}, {'a', 0, 0xE9}, ExportKind::kText, std::string("a\0é", 4)},
      {"nvarchar", {231}, Wide("naïve"), ExportKind::kText, "naïve"},
      {"xml with a byte-order mark", {241}, Cat({{0xFF, 0xFE}, Wide("<a/>")}), ExportKind::kText, "<a/>"},
      {"variant int", {98}, Cat({{56, 1}, LE(7, 4)}), ExportKind::kNumber, "7"},
      {"variant numeric", {98}, Cat({{108, 1, 5, 2}, Decimal(true, 150, 4)}), ExportKind::kNumber, "-1.50"},
      {"variant nchar", {98}, Cat({{239, 1}, header8, Wide("x")}), ExportKind::kText, "x"},
      {"variant time", {98}, Cat({{41, 1, 1}, LE(15, 3)}), ExportKind::kText, "00:00:01.5"},
      {"variant unknown", {98}, {250, 1}, ExportKind::kNull, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportValue v = FormatExportValue(Raw(c.bytes), c.column);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.text, c.text);
  }
}

// Every scale of the time-bearing types: the stored width changes at scales
// 3 and 5, and the fraction keeps exactly `scale` digits.
TEST(ExportValue, TimeTypesAtEveryScale) {
  for (std::uint8_t scale = 0; scale <= 7; ++scale) {
    SCOPED_TRACE(static_cast<int>(scale));
    std::uint64_t unit = 1;
    for (int k = 0; k < scale; ++k) unit *= 10;
    const std::size_t width = scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
    const std::string fraction = scale == 0 ? "" : "." + std::string(scale, '9');
    // One unit of the scale after midnight.
    const std::string first_clock = scale == 0 ? "00:00:01" : "00:00:00." + std::string(scale - 1, '0') + "1";
    const Bytes last = LE(86400 * unit - 1, width);
    const Bytes first = LE(1, width);
    const struct {
      const char* name;
      ExportColumn column;
      Bytes bytes;
      std::string text;
    } cases[] = {
        {"time last", {41, static_cast<std::int16_t>(width), 16, scale}, last, "23:59:59" + fraction},
        {"time first", {41, static_cast<std::int16_t>(width), 16, scale}, first, first_clock},
        {"datetime2 last", {42, static_cast<std::int16_t>(width + 3), 27, scale}, Cat({last, LE(kDay99991231, 3)}),
         "9999-12-31T23:59:59" + fraction},
        {"datetime2 first", {42, static_cast<std::int16_t>(width + 3), 27, scale}, Cat({first, LE(0, 3)}),
         "0001-01-01T" + first_clock},
        {"datetimeoffset last at UTC", {43, static_cast<std::int16_t>(width + 5), 34, scale},
         Cat({last, LE(kDay99991231, 3), LE(0, 2)}), "9999-12-31T23:59:59" + fraction + "+00:00"},
        {"datetimeoffset last at -14:00", {43, static_cast<std::int16_t>(width + 5), 34, scale},
         Cat({last, LE(kDay99991231, 3), LE(static_cast<std::uint16_t>(-840), 2)}),
         "9999-12-31T09:59:59" + fraction + "-14:00"},
        {"datetimeoffset first at +14:00", {43, static_cast<std::int16_t>(width + 5), 34, scale},
         Cat({first, LE(0, 3), LE(840, 2)}), "0001-01-01T14" + first_clock.substr(2) + "+14:00"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const ExportValue v = FormatExportValue(Raw(c.bytes), c.column);
      EXPECT_EQ(v.kind, ExportKind::kText);
      EXPECT_EQ(v.text, c.text);
    }
  }
  const struct {
    const char* name;
    Bytes bytes;
    std::string text;
  } dates[] = {
      {"first day", LE(0, 3), "0001-01-01"},
      {"leap day 2000", LE(730178, 3), "2000-02-29"},
      {"last day", LE(kDay99991231, 3), "9999-12-31"},
  };
  for (const auto& d : dates) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(FormatExportValue(Raw(d.bytes), ExportColumn{40, 3, 10, 0}).text, d.text);
  }
}

// decimal(38, s) at the ends of its range and each placing of the point;
// a uniqueidentifier's first three groups are little-endian, the rest as stored.
TEST(ExportValue, WidestDecimalsAndGuidByteOrder) {
  // 10^38 - 1 as two little-endian 64-bit halves.
  const Bytes nines = Cat({LE(0x098A223FFFFFFFFFull, 8), LE(0x4B3B4CA85A86C47Aull, 8)});
  const std::string digits(38, '9');
  for (std::uint8_t scale : {0, 1, 10, 37, 38}) {
    SCOPED_TRACE(static_cast<int>(scale));
    std::string text = digits;
    if (scale > 0) text.insert(text.size() - scale, ".");
    if (scale == 38) text = "0" + text;
    EXPECT_EQ(FormatExportValue(Raw(Cat({{1}, nines})), ExportColumn{106, 17, 38, scale}).text, text);
    EXPECT_EQ(FormatExportValue(Raw(Cat({{0}, nines})), ExportColumn{106, 17, 38, scale}).text, "-" + text);
  }
  const Bytes guid = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  EXPECT_EQ(FormatExportValue(Raw(guid), ExportColumn{36}).text, "04030201-0605-0807-090A-0B0C0D0E0F10");
}

TEST(ExportValue, NullsMarkersAndLargeValues) {
  EXPECT_TRUE(FormatExportValue(MakeMarker(kNullMarker, 0), {231}).IsNull());
  EXPECT_TRUE(FormatExportValue(MakeMarker(kFormulaMarker, 1), {56}).IsNull());
  EXPECT_TRUE(FormatExportValue(ITEM{}, {167}).IsNull());
  // A stored empty value is '' or 0x, never NULL.
  for (std::int32_t type : {167, 231}) {
    const ExportValue v = FormatExportValue(MakeEmptyValue(), {type});
    EXPECT_EQ(v.kind, ExportKind::kText) << type;
    EXPECT_EQ(CsvField(v), "\"\"") << type;
  }
  EXPECT_EQ(FormatExportValue(MakeEmptyValue(), {165}).kind, ExportKind::kBinary);

  const auto dir = MakeTempDir("export");
  WriteFile(dir / "blob", {0xDE, 0xAD});
  WriteFile(dir / "text", Str("l'été"));
  WriteFile(dir / "ntext", Wide("all of it"));
  EXPECT_EQ(FormatExportValue(LargeValue(dir / "blob"), {34}).text, "dead");
  EXPECT_EQ(FormatExportValue(LargeValue(dir / "ntext"), {99}).text, "all of it");
  {
    ScopedCodePage cp(1252);
    WriteFile(dir / "text", {'l', '\'', 0xE9, 't', 0xE9});
    EXPECT_EQ(FormatExportValue(LargeValue(dir / "text"), {35}).text, "l'été");
  }
  EXPECT_TRUE(FormatExportValue(LargeValue(dir / "missing"), {35}).IsNull());
  std::filesystem::remove_all(dir);
}

TEST(ExportValue, CsvAndJsonEscaping) {
  const ExportValue null;
  const ExportValue empty{ExportKind::kText, ""};
  EXPECT_EQ(CsvField(null), "");
  EXPECT_EQ(CsvField(empty), "\"\"");
  EXPECT_EQ(CsvField({ExportKind::kText, "plain"}), "plain");
  EXPECT_EQ(CsvField({ExportKind::kText, "a,b"}), "\"a,b\"");
  EXPECT_EQ(CsvField({ExportKind::kText, "say \"hi\""}), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField({ExportKind::kText, "two\r\nlines"}), "\"two\r\nlines\"");
  EXPECT_EQ(JsonValue(null), "null");
  EXPECT_EQ(JsonValue(empty), "\"\"");
  EXPECT_EQ(JsonValue({ExportKind::kNumber, "1.50"}), "\"1.50\"");
  EXPECT_EQ(JsonString(std::string("q\"b\\\n\t\x01\0é", 10)), "\"q\\\"b\\\\\\n\\t\\u0001\\u0000é\"");
}

}  // namespace
}  // namespace vx
