// Row- and page-compressed records read through the row decoder: each
// column descriptor, the short and long data regions across 30-column
// clusters, the anchor prefixes and the page dictionary, and a compressed
// table reading the same as its uncompressed twin.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fixtures/compressed_builder.h"
#include "records/compressed_record.h"
#include "records/row_decoder.h"
#include "support/text.h"

namespace vx {
namespace {

using fixtures::Bytes;
using fixtures::CdBitOne;
using fixtures::CdEmpty;
using fixtures::CdNull;
using fixtures::CdStored;
using fixtures::CdSymbol;
using fixtures::CdValue;
using fixtures::CompressedInt;
using fixtures::CompressedRowSpec;
using fixtures::CompressionInfoSpec;
using fixtures::LE;
using fixtures::PrefixStored;

struct Col {
  std::uint32_t type;
  std::uint32_t max_length;
  std::int16_t leaf;  // place in an uncompressed record: offset, or -(variable ordinal)
  std::uint8_t bit = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
};

// Columns with ids 1..n, physical ids 1..n.
void Describe(TableStore& table, const std::vector<Col>& cols) {
  std::vector<std::uint32_t> types, lengths, ids, phys_ids;
  std::vector<std::string> names;
  std::vector<std::int16_t> refs, leaves;
  std::vector<std::uint8_t> precisions, scales, bits;
  std::vector<std::int32_t> reads;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    types.push_back(cols[i].type);
    lengths.push_back(cols[i].max_length);
    ids.push_back(id);
    phys_ids.push_back(id);
    names.push_back("c" + std::to_string(id));
    refs.push_back(static_cast<std::int16_t>(id));
    leaves.push_back(cols[i].leaf);
    bits.push_back(cols[i].bit);
    precisions.push_back(cols[i].precision);
    scales.push_back(cols[i].scale);
    reads.push_back(1);
  }
  table.SetColumns("t", types, names, lengths, ids, refs, precisions, scales, reads);
  table.SetPhysicalColumns(leaves, bits, phys_ids);
}

// Decodes every slot of the page; an empty row for a record refused.
std::vector<std::vector<ITEM>> DecodePage(const fixtures::Page& page, const TableStore& table,
                                          LargeValueHook hook = {}) {
  RowDecodeContext context;
  context.version_family = 2;
  context.large_value = std::move(hook);
  RowDecoder decoder(table, context);
  std::vector<std::vector<ITEM>> rows;
  const std::uint16_t slots = U16(page, 22);
  for (std::uint16_t s = 0; s < slots; ++s) {
    std::vector<ITEM> row;
    decoder.DecodeInto(page, U16(page, 8190 - 2 * s), row);
    rows.push_back(std::move(row));
  }
  return rows;
}

Bytes Of(const ITEM& item) { return Bytes(item.Value().begin(), item.Value().end()); }
Bytes Str(std::string_view s) { return Bytes(s.begin(), s.end()); }
bool IsNull(const ITEM& item) { return item.IsNullMarker() && item.literal == 0; }
std::string MarkerText(const ITEM& item) { return item.literal != 0 ? Utf16ToUtf8(item.Value()) : ""; }

TEST(CompressedRecordTest, EachColumnDescriptorReadsAsItsOrdinaryValue) {
  // int, varchar(100), bit, bigint, char(4), varchar(40): one record holding
  // NULL, long, bit one, eight short bytes, empty and short values, and one
  // holding empty values where the other has stored ones.
  TableStore table;
  Describe(table, {{56, 4, 4}, {167, 100, -1}, {104, 1, 8, 0}, {127, 8, 9}, {175, 4, 17},
                                     {167, 40, -2}});
  const std::string long_text = "a value longer than eight bytes";
  const CompressedRowSpec first{0, {CdNull(), CdStored(Str(long_text)), CdBitOne(),
                                    CdStored(CompressedInt(INT64_MIN + 1)), CdEmpty(), CdStored(Str("x"))}};
  const CompressedRowSpec second{0, {CdStored(CompressedInt(-5)), CdEmpty(), CdEmpty(), CdEmpty(),
                                     CdStored(Str("ab")), CdNull()}};
  const auto rows = DecodePage(fixtures::CompressedDataPage({}, std::nullopt, {first, second}), table);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 6u);
  EXPECT_TRUE(IsNull(rows[0][0]));
  EXPECT_EQ(Of(rows[0][1]), Str(long_text));
  EXPECT_EQ(Of(rows[0][2]), Bytes{1});
  EXPECT_EQ(Of(rows[0][3]), LE<std::int64_t>(INT64_MIN + 1));
  EXPECT_EQ(Of(rows[0][4]), Str("    "));
  EXPECT_EQ(Of(rows[0][5]), Str("x"));

  ASSERT_EQ(rows[1].size(), 6u);
  EXPECT_EQ(Of(rows[1][0]), LE<std::int32_t>(-5));
  EXPECT_TRUE(rows[1][1].IsEmptyValue()) << "an empty varchar is '', not NULL";
  EXPECT_EQ(Of(rows[1][2]), Bytes{0});
  EXPECT_EQ(Of(rows[1][3]), LE<std::int64_t>(0));
  EXPECT_EQ(Of(rows[1][4]), Str("ab  "));
  EXPECT_TRUE(IsNull(rows[1][5]));
}

TEST(CompressedRecordTest, ValuesAcrossColumnClustersAndAddedColumns) {
  // 70 int columns plus two varchar(50): three clusters of descriptors, with
  // short and long values in each; the record knows 71 columns, so the last
  // (added later) reads NULL.
  std::vector<Col> cols;
  for (int i = 0; i < 70; ++i) cols.push_back({56, 4, static_cast<std::int16_t>(4 + 4 * i)});
  cols.push_back({167, 50, -1});
  cols.push_back({167, 50, -2});
  TableStore table;
  Describe(table, cols);
  CompressedRowSpec row;
  for (int i = 0; i < 70; ++i) {
    if (i == 10 || i == 45 || i == 65) {
      row.columns.push_back(CdStored(CompressedInt(i), /*force_long=*/true));
    } else {
      row.columns.push_back(i % 7 == 0 ? CdNull() : CdStored(CompressedInt(i * 1000 - 20000)));
    }
  }
  row.columns.push_back(CdStored(Str("the seventy-first column")));
  const auto rows = DecodePage(fixtures::CompressedDataPage({}, std::nullopt, {row}), table);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 72u);
  for (int i = 0; i < 70; ++i) {
    if (i == 10 || i == 45 || i == 65) {
      EXPECT_EQ(Of(rows[0][i]), LE<std::int32_t>(i)) << i;
    } else if (i % 7 == 0) {
      EXPECT_TRUE(IsNull(rows[0][i])) << i;
    } else {
      EXPECT_EQ(Of(rows[0][i]), LE<std::int32_t>(i * 1000 - 20000)) << i;
    }
  }
  EXPECT_EQ(Of(rows[0][70]), Str("the seventy-first column"));
  EXPECT_TRUE(IsNull(rows[0][71]));
}

TEST(CompressedRecordTest, AnOffRowValueGoesToTheLargeValueReader) {
  TableStore table;
  Describe(table, {{56, 4, 4}, {167, 0xFFFF, -1}});
  CdValue pointer = CdStored(Bytes{0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             true);
  pointer.off_row = true;
  const CompressedRowSpec row{0, {CdStored(CompressedInt(7)), pointer}};
  int calls = 0;
  const auto rows = DecodePage(fixtures::CompressedDataPage({}, std::nullopt, {row}), table,
                               [&](ITEM& item, std::uint32_t type) {
                                 ++calls;
                                 EXPECT_EQ(type, 167u);
                                 EXPECT_EQ(item.large_object, 1);
                                 item.SetRaw(Bytes{'o', 'k'}, 1);
                               });
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(rows[0].size(), 2u);
  EXPECT_EQ(Of(rows[0][1]), Str("ok"));
}

TEST(CompressedRecordTest, BrokenRecordsAreRefused) {
  TableStore table;
  Describe(table, {{56, 4, 4}, {167, 100, -1}});
  const Bytes good = fixtures::EncodeCompressedRow({0, {CdStored(CompressedInt(1)), CdStored(Str("0123456789"))}});
  // good: header 21, count 02, CD A2, short 81, long flags 01, entries 0100,
  // offset 0A00, data.
  const struct {
    const char* label;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {
      {"descriptor past the known kinds", 2, 0xAD},
      {"long value without a long region", 0, 0x01},
      {"long entry count not the long columns'", 5, 2},
      {"long offsets past the page", 8, 0x7F},
      {"one-byte long offsets", 4, 0x00},
  };
  for (const auto& c : cases) {
    Bytes row = good;
    row[c.at] = c.value;
    fixtures::PageBuilder builder;
    builder.AddRow(row);
    const auto rows = DecodePage(builder.Build(), table);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].empty()) << c.label;
  }
  // A two-byte column count (0x7F00) whose descriptors run past the page.
  fixtures::PageBuilder builder;
  builder.AddRow(Bytes{0x01, 0xFF});
  const auto rows = DecodePage(builder.Build(), table);
  EXPECT_TRUE(rows[0].empty());
}

TEST(CompressedRecordTest, PageCompressionPutsBackPrefixesAndDictionaryValues) {
  // varchar(20), varchar(20), int. Anchors "PALETTE" and "BALL", none for the
  // int. The dictionary holds a prefix-form value used by both string
  // columns (each against its own anchor) and an int.
  TableStore table;
  Describe(table, {{167, 20, -1}, {167, 20, -2}, {56, 4, 4}});
  CompressionInfoSpec info;
  info.anchor = CompressedRowSpec{0, {CdStored(Str("PALETTE")), CdStored(Str("BALL")), CdNull()}};
  info.dictionary = {PrefixStored(1, Str("OX")), CompressedInt(42)};
  const std::vector<CompressedRowSpec> rows_in = {
      {0, {CdStored(PrefixStored(3, {})), CdStored(PrefixStored(1, Str("ILL"))), CdStored(CompressedInt(1))}},
      {0, {CdSymbol(0), CdSymbol(0), CdSymbol(1)}},
      {0, {CdStored(PrefixStored(7, {})), CdStored(PrefixStored(0, Str("CAN"))), CdNull()}},
      {0, {CdEmpty(), CdNull(), CdEmpty()}},
  };
  const auto rows = DecodePage(fixtures::CompressedDataPage({}, info, rows_in), table);
  ASSERT_EQ(rows.size(), 4u);
  const struct {
    std::size_t row;
    std::size_t column;
    Bytes expected;
  } cases[] = {
      {0, 0, Str("PAL")},     {0, 1, Str("BILL")}, {0, 2, LE<std::int32_t>(1)},
      {1, 0, Str("POX")},     {1, 1, Str("BOX")},  {1, 2, LE<std::int32_t>(42)},
      {2, 0, Str("PALETTE")}, {2, 1, Str("CAN")},  {3, 2, LE<std::int32_t>(0)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(rows[c.row].size(), 3u) << c.row;
    EXPECT_EQ(Of(rows[c.row][c.column]), c.expected) << c.row << "," << c.column;
  }
  EXPECT_TRUE(IsNull(rows[2][2]));
  EXPECT_TRUE(rows[3][0].IsEmptyValue());
  EXPECT_TRUE(IsNull(rows[3][1]));
}

TEST(CompressedRecordTest, TwoByteSymbolNumbersAndLongPrefixes) {
  TableStore table;
  Describe(table, {{167, 400, -1}});
  CompressionInfoSpec info;
  const std::string anchor(300, 'a');
  info.anchor = CompressedRowSpec{0, {CdStored(Str(anchor))}};
  for (int k = 0; k < 200; ++k) info.dictionary.push_back(PrefixStored(0, Str("s" + std::to_string(k))));
  const auto rows = DecodePage(
      fixtures::CompressedDataPage({}, info, {{0, {CdSymbol(199)}}, {0, {CdStored(PrefixStored(260, Str("b")))}}}),
      table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Of(rows[0][0]), Str("s199"));
  EXPECT_EQ(Of(rows[1][0]), Str(std::string(260, 'a') + "b"));
}

TEST(CompressedRecordTest, ValuesThatCannotBeMadeWholeSayWhy) {
  TableStore table;
  Describe(table, {{167, 20, -1}, {56, 4, 4}});
  CompressionInfoSpec info;
  info.anchor = CompressedRowSpec{0, {CdStored(Str("ABC")), CdNull()}};
  info.dictionary = {Str("x")};
  const auto rows = DecodePage(
      fixtures::CompressedDataPage({}, info,
                                   {{0, {CdStored(PrefixStored(9, Str("z"))), CdSymbol(5)}},
                                    {0, {CdStored(PrefixStored(2, Str("z"))), CdStored(Bytes{1, 2, 3, 4, 5})}}}),
      table);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 2u);
  EXPECT_NE(MarkerText(rows[0][0]).find("longer than the page's anchor"), std::string::npos);
  EXPECT_NE(MarkerText(rows[0][1]).find("dictionary entry the page does not have"), std::string::npos);
  // The row's other values stay readable.
  EXPECT_EQ(Of(rows[1][0]), Str("ABz"));
  EXPECT_NE(MarkerText(rows[1][1]).find("longer than its type"), std::string::npos);
}

TEST(CompressedRecordTest, RowAndPageCompressedTablesReadAsTheirUncompressedTwin) {
  // int, smallint, bigint, money, varchar(20), char(6), bit, bit,
  // decimal(10,2), datetime.
  TableStore table;
  Describe(table, {{56, 4, 4},
                                     {52, 2, 8},
                                     {127, 8, 10},
                                     {60, 8, 18, 0, 19, 4},
                                     {167, 20, -1},
                                     {175, 6, 26},
                                     {104, 1, 32, 0},
                                     {104, 1, 32, 1},
                                     {106, 9, 33, 0, 10, 2},
                                     {61, 8, 42, 0, 23, 3}});
  struct RowValues {
    std::int32_t id;
    std::int16_t small;
    std::int64_t big;
    std::int64_t money;
    std::string name;
    std::string code;
    bool flag1, flag2;
    std::uint64_t amount;  // scaled by 100
    std::int32_t days;
    std::uint32_t ticks;
  };
  const std::vector<RowValues> values = {
      {1, -2, 5000000000LL, 123456, "abc", "XY", false, true, 12345, 45000, 300},
      {-70000, 32767, -1, 0, "", "ABCDEF", true, false, 0, -2, 0},
      {0, 0, 0, -99999999, "widget", "", true, true, 99999999, 0, 25919999},
  };
  fixtures::PageBuilder plain_page;
  std::vector<CompressedRowSpec> compressed;
  for (const RowValues& v : values) {
    fixtures::RowSpec plain;
    plain.Put<std::int32_t>(4, v.id).Put<std::int16_t>(8, v.small).Put<std::int64_t>(10, v.big);
    plain.Put<std::int64_t>(18, v.money);
    std::string code = v.code;
    code.resize(6, ' ');
    plain.PutBytes(26, Str(code));
    plain.Put<std::uint8_t>(32, static_cast<std::uint8_t>((v.flag1 ? 1 : 0) | (v.flag2 ? 2 : 0)));
    plain.Put<std::uint8_t>(33, 1).Put<std::uint64_t>(34, v.amount);
    plain.Put<std::uint32_t>(42, v.ticks).Put<std::int32_t>(46, v.days);
    plain.null_bits.assign(10, false);
    plain.AddVar(Str(v.name));
    plain_page.AddRow(plain);

    // The decimal's variable form: 0.<digits> * 10^exponent.
    Bytes amount;
    if (v.amount != 0) {
      const std::string digits = std::to_string(v.amount);
      const int exponent = static_cast<int>(digits.size()) - 2;
      std::string padded = digits;
      while (padded.size() % 3 != 0) padded.push_back('0');
      amount.push_back(static_cast<std::uint8_t>(0x80 | (exponent + 64)));
      std::uint32_t acc = 0;
      int bits = 0;
      for (std::size_t g = 0; g < padded.size(); g += 3) {
        acc = (acc << 10) | static_cast<std::uint32_t>(std::stoi(padded.substr(g, 3)));
        for (bits += 10; bits >= 8; bits -= 8) amount.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      }
      if (bits > 0) amount.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    }
    const std::int64_t datetime = static_cast<std::int64_t>(static_cast<std::uint64_t>(v.days) << 32 | v.ticks);
    compressed.push_back({0,
                          {CdStored(CompressedInt(v.id)), CdStored(CompressedInt(v.small)),
                           CdStored(CompressedInt(v.big)), CdStored(CompressedInt(v.money)), CdStored(Str(v.name)),
                           CdStored(Str(v.code)), v.flag1 ? CdBitOne() : CdEmpty(), v.flag2 ? CdBitOne() : CdEmpty(),
                           CdStored(amount), CdStored(CompressedInt(datetime))}});
  }
  // The page-compressed copy: anchors for the name and the bigint, the
  // first row's values from the dictionary.
  CompressionInfoSpec info;
  info.anchor = CompressedRowSpec{0, {CdNull(), CdNull(), CdStored(CompressedInt(5000000000LL)), CdNull(),
                                      CdStored(Str("wid")), CdNull(), CdNull(), CdNull(), CdNull(), CdNull()}};
  std::vector<CompressedRowSpec> paged = compressed;
  for (std::size_t r = 0; r < paged.size(); ++r) {
    for (std::size_t c : {2u, 4u}) {
      CdValue& v = paged[r].columns[c];
      const Bytes anchor = info.anchor->columns[c].bytes;
      if (v.kind == 0 || v.kind == 1) continue;
      std::size_t shared = 0;
      while (shared < anchor.size() && shared < v.bytes.size() && anchor[shared] == v.bytes[shared]) ++shared;
      v = CdStored(PrefixStored(shared, Bytes(v.bytes.begin() + static_cast<std::ptrdiff_t>(shared), v.bytes.end())));
    }
  }
  for (std::size_t c = 0; c < paged[0].columns.size(); ++c) {
    CdValue& v = paged[0].columns[c];
    if (v.kind < 2 || v.kind > 10) continue;
    info.dictionary.push_back(v.bytes);
    v = CdSymbol(static_cast<std::uint16_t>(info.dictionary.size() - 1));
  }

  const auto expected = DecodePage(plain_page.Build(), table);
  const auto row_compressed = DecodePage(fixtures::CompressedDataPage({}, std::nullopt, compressed), table);
  const auto page_compressed = DecodePage(fixtures::CompressedDataPage({}, info, paged), table);
  ASSERT_EQ(expected.size(), values.size());
  for (const auto* twin : {&row_compressed, &page_compressed}) {
    ASSERT_EQ(twin->size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
      ASSERT_EQ((*twin)[r].size(), expected[r].size()) << r;
      for (std::size_t c = 0; c < expected[r].size(); ++c) {
        const ITEM& want = expected[r][c];
        const ITEM& got = (*twin)[r][c];
        const char* which = twin == &row_compressed ? "row" : "page";
        if (c == 6 || c == 7) {
          // An ordinary record's bit reads as its masked byte: only zero or not counts.
          ASSERT_EQ(Of(got).size(), 1u);
          EXPECT_EQ(Of(got)[0] != 0, Of(want)[0] != 0) << which << " row " << r << " column " << c;
          continue;
        }
        EXPECT_EQ(Of(got), Of(want)) << which << " row " << r << " column " << c;
        EXPECT_EQ(got.IsEmptyValue(), want.IsEmptyValue()) << r << "," << c;
        EXPECT_EQ(got.literal, want.literal) << r << "," << c;
      }
    }
  }
}

TEST(CompressedRecordTest, DamagedCompressedPagesNeverReadOutsideThePage) {
  // Records and CI records of random bytes (from fixed seeds), placed so
  // that their counts and offsets run to and past the page's end.
  TableStore table;
  Describe(table, {{56, 4, 4}, {167, 100, -1}, {106, 17, 0, 0, 38, 4}, {239, 20, 8}, {61, 8, 28}});
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    fixtures::Page page = fixtures::ZeroPage();
    for (std::size_t i = 96; i < 8192; ++i) page[i] = static_cast<std::uint8_t>(random());
    page[kTypeFlagsOffset] = (seed % 2) != 0 ? kHasCompressionInfo : 0;
    const std::size_t at = 96 + random() % 8090;
    page[at] = static_cast<std::uint8_t>(page[at] | kCompressedRecordFlag);
    std::vector<ITEM> row;
    RowDecodeContext context;
    context.version_family = 2;
    RowDecoder decoder(table, context);
    if (decoder.DecodeInto(page, at, row)) {
      EXPECT_EQ(row.size(), 5u);
    }
  }
}

}  // namespace
}  // namespace vx
