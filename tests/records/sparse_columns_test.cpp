// Sparse columns read from a row's sparse vector, and the column set made
// from them, over hand-built records: no sparse value, some, all, one of
// each kind of type, a table of sparse columns alone, and vectors that
// break their layout.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/page_builder.h"
#include "records/binary_xml.h"
#include "records/computed_columns.h"
#include "records/row_decoder.h"
#include "support/text.h"

namespace vx {
namespace {

using fixtures::Bytes;
using fixtures::LE;
using fixtures::RowSpec;

Bytes Chars(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A sparse vector of (column id, value) pairs; `pointer` marks values kept
// off the row.
Bytes SparseVector(const std::vector<std::pair<std::uint16_t, Bytes>>& values) {
  Bytes out = LE<std::uint16_t>(5);
  const Bytes count = LE<std::uint16_t>(static_cast<std::uint16_t>(values.size()));
  out.insert(out.end(), count.begin(), count.end());
  for (const auto& [id, bytes] : values) {
    const Bytes b = LE(id);
    out.insert(out.end(), b.begin(), b.end());
  }
  std::uint16_t end = static_cast<std::uint16_t>(4 + 4 * values.size());
  for (const auto& [id, bytes] : values) {
    end = static_cast<std::uint16_t>(end + bytes.size());
    const Bytes b = LE(end);
    out.insert(out.end(), b.begin(), b.end());
  }
  for (const auto& [id, bytes] : values) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// dbo.Items(Id int, Name varchar(20), Qty int SPARSE, Color varchar(20)
// SPARSE, Done bit SPARSE, Code char(4) SPARSE, Props xml COLUMN_SET).
struct SparseTable {
  TableStore table;
  SparseTable() {
    const std::vector<std::uint32_t> types = {56, 167, 56, 167, 104, 175, 241};
    const std::vector<std::string> names = {"Id", "Name", "Qty", "Color", "Done", "Code", "Props"};
    const std::vector<std::uint32_t> lengths = {4, 20, 4, 20, 1, 4, 65535};
    const std::vector<std::uint32_t> ids = {1, 2, 3, 4, 5, 6, 7};
    // The rowset's places of the sparse columns are not used.
    const std::vector<std::int16_t> refs = {1, 2, -1, -1, -1, -1, 0};
    const std::vector<std::uint8_t> zeros(7, 0);
    table.SetColumns("dbo.Items", types, names, lengths, ids, refs, zeros, zeros, std::vector<std::int32_t>(7, 1));
    table.SetPhysicalColumns({4, -1}, {0, 0}, {1, 2});
    ComputedColumnInfo kinds;
    kinds.flags = {0, 0, kSparseColumn, kSparseColumn, kSparseColumn, kSparseColumn, kColumnSetColumn};
    AttachComputedColumns(table, std::move(kinds));
  }
};

RowSpec ItemsRow(std::int32_t id, std::optional<Bytes> vector) {
  RowSpec row;
  row.Put<std::int32_t>(4, id);
  row.column_count = 2;
  row.null_bits = {false, false};
  row.AddVar(Chars("pen"));
  if (vector) row.AddVar(*vector, true);
  return row;
}

std::vector<ITEM> DecodeOne(const RowSpec& row, const TableStore& table) {
  RowDecodeContext context;
  RowDecoder decoder(table, context);
  std::vector<ITEM> values;
  EXPECT_TRUE(decoder.DecodeInto(fixtures::DataPage({}, {row}), 96, values));
  return values;
}

// How a test reads a value: NULL, a marker's text, the column set's XML,
// or the stored bytes in hex.
std::string Shown(const ITEM& item, std::uint32_t type) {
  if (item.literal != 0) return "marker " + Utf16ToUtf8(item.Value());
  if (item.IsNullMarker() || item.bytes.empty()) return "NULL";
  if (item.IsEmptyValue()) return "''";
  if (type == 241) return BinaryXmlToText(item.Value()).value_or("?");
  if (type == 167 || type == 175) return std::string(item.Value().begin(), item.Value().end());
  std::string hex;
  for (const std::uint8_t b : item.Value()) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}

std::vector<std::string> ShownRow(const std::vector<ITEM>& values) {
  static const std::uint32_t kTypes[] = {56, 167, 56, 167, 104, 175, 241};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < values.size() && i < 7; ++i) out.push_back(Shown(values[i], kTypes[i]));
  return out;
}

TEST(SparseColumns, ValuesComeFromTheSparseVectorAndTheColumnSetShowsThem) {
  struct Case {
    const char* what;
    std::optional<Bytes> vector;
    std::vector<std::string> expected;  // Qty, Color, Done, Code, Props
  };
  const std::vector<Case> cases = {
      {"no sparse value: no vector", std::nullopt, {"NULL", "NULL", "NULL", "NULL", "NULL"}},
      {"an empty vector", SparseVector({}), {"NULL", "NULL", "NULL", "NULL", "NULL"}},
      {"some", SparseVector({{4, Chars("Red")}}), {"NULL", "Red", "NULL", "NULL", "<Color>Red</Color>"}},
      {"all, one of each kind",
       SparseVector({{3, LE<std::int32_t>(10)}, {4, Chars("a<b&c")}, {5, {1}}, {6, Chars("AB  ")}}),
       {"0a000000", "a<b&c", "01", "AB  ", "<Qty>10</Qty><Color>a&lt;b&amp;c</Color><Done>1</Done><Code>AB  </Code>"}},
      {"a false bit and an empty string",
       SparseVector({{4, {}}, {5, {0}}}),
       {"NULL", "''", "00", "NULL", "<Color></Color><Done>0</Done>"}},
      {"a column dropped since is passed over", SparseVector({{9, LE<std::int32_t>(1)}, {3, LE<std::int32_t>(2)}}),
       {"02000000", "NULL", "NULL", "NULL", "<Qty>2</Qty>"}},
      {"a value of the wrong width is a marker, the others stay",
       SparseVector({{3, {1, 2, 3}}, {4, Chars("Red")}}),
       {"marker <value not readable: its sparse value has 3 bytes where the type takes 4>", "Red", "NULL", "NULL",
        "<Color>Red</Color>"}},
      {"a bit of two bytes", SparseVector({{5, {1, 0}}}),
       {"NULL", "NULL", "marker <value not readable: its sparse bit value has 2 bytes>", "NULL", "NULL"}},
  };
  SparseTable t;
  for (const Case& c : cases) {
    const std::vector<std::string> shown = ShownRow(DecodeOne(ItemsRow(7, c.vector), t.table));
    std::vector<std::string> expected = {"07000000", "pen"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(shown, expected) << c.what;
  }
}

TEST(SparseColumns, AVectorThatBreaksItsLayoutMarksEverySparseValue) {
  Bytes counts_too_many = SparseVector({{3, LE<std::int32_t>(1)}});
  counts_too_many[2] = 40;
  Bytes ends_outside = SparseVector({{3, LE<std::int32_t>(1)}});
  ends_outside[6] = 200;
  Bytes ends_before_start = SparseVector({{3, LE<std::int32_t>(1)}, {4, Chars("x")}});
  ends_before_start[8] = 2;
  struct Case {
    Bytes vector;
    std::string why;
  } cases[] = {
      {counts_too_many, "its sparse vector counts 40 values but has room for fewer"},
      {ends_outside, "its sparse vector's value 1 ends at 200, outside 8..12"},
      {ends_before_start, "its sparse vector's value 1 ends at 2, outside 12..17"},
      {SparseVector({{3, LE<std::int32_t>(1)}, {3, LE<std::int32_t>(2)}}), "its sparse vector holds column 3 twice"},
      {SparseVector({{0, LE<std::int32_t>(1)}}), "its sparse vector names column id 0"},
      {Bytes{5, 0}, "its sparse vector is cut short before its value count"},
  };
  SparseTable t;
  for (const Case& c : cases) {
    const std::vector<std::string> shown = ShownRow(DecodeOne(ItemsRow(3, c.vector), t.table));
    const std::string marker = "marker <value not readable: " + c.why + ">";
    EXPECT_EQ(shown, (std::vector<std::string>{"03000000", "pen", marker, marker, marker, marker, marker})) << c.why;
  }
}

TEST(SparseColumns, RandomVectorsGiveValuesNullOrMarkersOnly) {
  SparseTable t;
  std::mt19937 random(6);
  for (int round = 0; round < 2000; ++round) {
    Bytes vector = {5, 0};
    const std::size_t n = random() % 40;
    for (std::size_t k = 0; k < n; ++k) vector.push_back(static_cast<std::uint8_t>(k < 2 ? random() % 6 : random()));
    const std::vector<ITEM> values = DecodeOne(ItemsRow(1, vector), t.table);
    ASSERT_EQ(values.size(), 7u);
    for (std::size_t i = 2; i < 7; ++i) {
      const ITEM& v = values[i];
      // A value is as stored, NULL, empty or a marker saying it is not readable.
      if (v.literal != 0) {
        EXPECT_EQ(Utf16ToUtf8(v.Value()).rfind("<value not readable: ", 0), 0u);
      } else if (i == 6 && !v.IsNullMarker()) {
        EXPECT_TRUE(BinaryXmlToText(v.Value()).has_value());
      }
    }
  }
}

TEST(SparseColumns, ALastVariableColumnThatIsNoSparseVectorLeavesThemNull) {
  SparseTable t;
  // A complex column of another kind (a row-overflow pointer starts 02).
  RowSpec row = ItemsRow(1, std::nullopt);
  row.AddVar(Bytes{2, 0, 1, 0}, true);
  EXPECT_EQ(ShownRow(DecodeOne(row, t.table)),
            (std::vector<std::string>{"01000000", "pen", "NULL", "NULL", "NULL", "NULL", "NULL"}));
  // Nor is a plain variable column that happens to start 05 00.
  row = ItemsRow(1, std::nullopt);
  row.AddVar(SparseVector({{3, LE<std::int32_t>(1)}}), false);
  EXPECT_EQ(ShownRow(DecodeOne(row, t.table)),
            (std::vector<std::string>{"01000000", "pen", "NULL", "NULL", "NULL", "NULL", "NULL"}));
}

TEST(SparseColumns, ATableOfSparseColumnsAloneHasNoColumnCountNorNullBitmap) {
  TableStore table;
  const std::vector<std::uint8_t> zeros(2, 0);
  table.SetColumns("dbo.Bare", {56, 231}, {"A", "B"}, {4, 40}, {1, 2}, {-1, -1}, zeros, zeros, {1, 1});
  ComputedColumnInfo kinds;
  kinds.flags = {kSparseColumn, kSparseColumn};
  AttachComputedColumns(table, std::move(kinds));

  // Status A 0x20, fixed part ending at 4, one variable column: the vector.
  const Bytes vector = SparseVector({{2, fixtures::Utf16("hé")}});
  Bytes with_value = {0x20, 0, 4, 0, 1, 0};
  const Bytes end = LE<std::uint16_t>(static_cast<std::uint16_t>(0x8000 | (8 + vector.size())));
  with_value.insert(with_value.end(), end.begin(), end.end());
  with_value.insert(with_value.end(), vector.begin(), vector.end());
  // Every value NULL: no variable part announced.
  const Bytes all_null = {0, 0, 4, 0, 1, 0, 8, 0, 0};

  fixtures::PageBuilder page;
  const std::uint16_t first = page.AddRow(with_value);
  const std::uint16_t second = page.AddRow(all_null);
  const fixtures::Page built = page.Build();
  RowDecodeContext context;
  RowDecoder decoder(table, context);
  std::vector<ITEM> values;
  ASSERT_TRUE(decoder.DecodeInto(built, first, values));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(values[0].IsNullMarker());
  EXPECT_EQ(Utf16ToUtf8(values[1].Value()), "hé");
  ASSERT_TRUE(decoder.DecodeInto(built, second, values));
  EXPECT_TRUE(values[0].IsNullMarker());
  EXPECT_TRUE(values[1].IsNullMarker());
}

TEST(SparseColumns, ColumnSetElementNamesEscapeWhatANameCannotHold) {
  EXPECT_EQ(XmlElementName("Color"), "Color");
  EXPECT_EQ(XmlElementName("Unit Price"), "Unit_x0020_Price");
  EXPECT_EQ(XmlElementName("1st"), "_x0031_st");
  EXPECT_EQ(XmlElementName("a_xb"), "a_x005F_xb");
  EXPECT_EQ(XmlElementName("Größe"), "Größe");
}

TEST(SparseColumns, BinaryValuesInAColumnSetAreBase64) {
  ColumnSetXml xml;
  ITEM bytes;
  const std::uint8_t data[] = {0xDE, 0xAD, 0xBE, 0xEF};
  bytes.SetRaw(ByteSpan(data, 4), 0);
  xml.Add("Blob", bytes, ExportColumn{165, 10, 0, 0});
  ITEM doc;
  const std::string stored = std::string("\xFF\xFE") + Utf8ToUtf16Bytes("<a>1</a>");
  doc.SetRaw(ByteSpan(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()), 0);
  xml.Add("Doc", doc, ExportColumn{241, -1, 0, 0});
  EXPECT_EQ(xml.Text(), "<Blob>3q2+7w==</Blob><Doc><a>1</a></Doc>");
}

}  // namespace
}  // namespace vx
