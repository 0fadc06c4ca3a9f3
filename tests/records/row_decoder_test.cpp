#include "records/row_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "catalog/sys_tables.h"
#include "fixtures/page_builder.h"
#include "support/text.h"

namespace vx {
namespace {

using fixtures::Bytes;
using fixtures::LE;
using fixtures::RowSpec;
using fixtures::Utf16;

struct Col {
  std::string name;
  std::uint32_t type;
  std::uint32_t max_length;
  std::uint32_t id;
  std::int16_t ref;
  std::int32_t read = 1;
};
struct Phys {
  std::int16_t leaf;
  std::uint8_t bit;
  std::uint32_t id;
};

void Describe(TableStore& table, const std::vector<Col>& cols, const std::vector<Phys>& phys) {
  std::vector<std::uint32_t> types, lengths, ids, phys_ids;
  std::vector<std::string> names;
  std::vector<std::int16_t> leaves;
  std::vector<std::uint8_t> zeros, bits;
  std::vector<std::int32_t> reads;
  for (const Col& c : cols) {
    types.push_back(c.type);
    lengths.push_back(c.max_length);
    ids.push_back(c.id);
    names.push_back(c.name);
    zeros.push_back(0);
    reads.push_back(c.read);
  }
  // References are indexed by column id, as the derived descriptors keep
  // them (tables with ids 1..n in order get the same list either way).
  std::vector<std::int16_t> refs_by_id;
  for (const Col& c : cols) {
    if (refs_by_id.size() < c.id) refs_by_id.resize(c.id, -1);
    if (c.id > 0) refs_by_id[c.id - 1] = c.ref;
  }
  for (const Phys& p : phys) {
    leaves.push_back(p.leaf);
    bits.push_back(p.bit);
    phys_ids.push_back(p.id);
  }
  table.SetColumns("usertable", types, names, lengths, ids, refs_by_id, zeros, zeros, reads);
  table.SetPhysicalColumns(leaves, bits, phys_ids);
}

std::vector<ITEM> Decode(const fixtures::Page& page, std::size_t offset, const TableStore& table, int family,
                         LargeValueHook hook = {}) {
  RowDecodeContext context;
  context.version_family = family;
  context.large_value = std::move(hook);
  std::vector<ITEM> out;
  ParseRowValues(page, offset, table, context, out);
  return out;
}

// Decodes one record placed as the first row of a data page.
std::vector<ITEM> DecodeRow(const RowSpec& row, const TableStore& table, int family, LargeValueHook hook = {}) {
  return Decode(fixtures::DataPage({}, {row}), 96, table, family, std::move(hook));
}

std::string Text(const ITEM& item) { return Utf16ToUtf8(item.Value()); }
Bytes Of(const ITEM& item) { return Bytes(item.Value().begin(), item.Value().end()); }

void ExpectNull(const ITEM& item, std::uint8_t literal) {
  EXPECT_TRUE(item.IsNullMarker()) << Text(item);
  EXPECT_EQ(item.literal, literal);
  EXPECT_EQ(item.large_object, 0);
}

RowSpec SysObjectsRow() {
  RowSpec r;
  r.Put<std::int32_t>(4, 2073058421).PutBytes(8, {'U', ' '});
  r.Put<std::int16_t>(12, 1).Put<std::int16_t>(14, 7).Put<std::int32_t>(16, 0x60000001);
  r.Put<std::int32_t>(28, 5).Put<std::int64_t>(32, 0x0000915A00A3D1E5).Put<std::int16_t>(40, 0);
  r.null_bits.assign(11, false);
  r.AddVar(Utf16("Orders"));
  return r;
}

TEST(RowDecoderTest, SysObjects2000RowHonoursReadFlags) {
  CQuorvelSysTables2000 v2000;
  const TableStore& sysobjects = *v2000.Find("SysObjects");
  const auto values = DecodeRow(SysObjectsRow(), sysobjects, 0);
  ASSERT_EQ(values.size(), 11u);
  EXPECT_EQ(Text(values[0]), "Orders");
  EXPECT_EQ(values[0].literal, 0);
  EXPECT_EQ(I32(values[1].Value(), 0), 2073058421);
  EXPECT_EQ(Of(values[2]), (Bytes{'U', ' '}));
  EXPECT_EQ(I16(values[3].Value(), 0), 1);
  ExpectNull(values[4], 1);  // info: not read
  ExpectNull(values[5], 1);  // status: not read
  EXPECT_EQ(values[8].length, 4u);
  EXPECT_EQ(I32(values[8].Value(), 0), 5);  // parent_obj
  ExpectNull(values[9], 1);
}

TEST(RowDecoderTest, RowsBreakingTheLayoutYieldNothing) {
  CQuorvelSysTables2000 v2000;
  const TableStore& sysobjects = *v2000.Find("SysObjects");
  struct Case {
    const char* what;
    void (*change)(RowSpec&);
  };
  const Case cases[] = {
      {"status A zero", [](RowSpec& r) { r.status_a = 0; }},
      {"status B set", [](RowSpec& r) { r.status_b = 1; }},
      {"fixed end zero", [](RowSpec& r) { r.fixed_end_override = 0; }},
      {"fixed end past the page", [](RowSpec& r) { r.fixed_end_override = 8150; }},
      {"column count zero", [](RowSpec& r) { r.column_count = 0; }},
      {"column count negative", [](RowSpec& r) { r.column_count = -3; }},
      {"column count above 8192", [](RowSpec& r) { r.column_count = 8193; }},
  };
  for (const Case& c : cases) {
    RowSpec row = SysObjectsRow();
    c.change(row);
    EXPECT_TRUE(DecodeRow(row, sysobjects, 0).empty()) << c.what;
  }

  // A null bitmap that would run past the page end.
  fixtures::Page page = fixtures::ZeroPage();
  const Bytes tail = {0x10, 0, 4, 0, 0xD0, 0x07};  // fixed end 4, 2000 columns
  std::copy(tail.begin(), tail.end(), page.begin() + 8186);
  EXPECT_TRUE(Decode(page, 8186, sysobjects, 0).empty());
  // A row offset at or past the page end.
  EXPECT_TRUE(Decode(page, 8191, sysobjects, 0).empty());
  EXPECT_TRUE(Decode(page, 9000, sysobjects, 0).empty());
}

TEST(RowDecoderTest, RecordTypeAndVersioningBitsDoNotStopDecoding) {
  CQuorvelSysTables2000 v2000;
  const TableStore& sysobjects = *v2000.Find("SysObjects");
  for (std::uint8_t type : {0, 1, 2, 5, 6, 7}) {
    RowSpec row = SysObjectsRow();
    row.status_a = static_cast<std::uint8_t>(0x70 | (type << 1));
    row.trailer = Bytes(14, 0xAB);  // versioning tag
    const auto values = DecodeRow(row, sysobjects, 0);
    ASSERT_EQ(values.size(), 11u) << int(type);
    EXPECT_EQ(Text(values[0]), "Orders");
    EXPECT_EQ(I32(values[8].Value(), 0), 5);
  }
}

TEST(RowDecoderTest, MarkersForComputedNullEmptyAndUnreadColumns) {
  TableStore table;
  Describe(table,
           {{"id", 56, 4, 1, 1},
            {"total", 108, 9, 2, 0},
            {"note", 231, 100, 3, 3},
            {"code", 56, 4, 4, 4},
            {"hidden", 56, 4, 5, 5, 0},
            {"tag", 167, 10, 6, 6}},
           {{4, 0, 1}, {-1, 0, 3}, {8, 0, 4}, {12, 0, 5}, {-2, 0, 6}});
  RowSpec row;
  row.Put<std::int32_t>(4, 42).Put<std::int32_t>(8, 99).Put<std::int32_t>(12, 7);
  row.null_bits.assign(6, false);
  row.SetNull(4);
  row.AddVar({}).AddVar({'x', 'y'});
  const auto values = DecodeRow(row, table, 2);
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(I32(values[0].Value(), 0), 42);
  EXPECT_EQ(Text(values[1]), "Formula based data");
  EXPECT_EQ(values[1].literal, 1);
  EXPECT_TRUE(values[2].IsEmptyValue());  // '' is stored, not NULL
  ExpectNull(values[3], 0);  // null bitmap
  ExpectNull(values[4], 1);  // read flag 0
  EXPECT_EQ(Of(values[5]), (Bytes{'x', 'y'}));
}

// A zero-length variable value is '' (or 0x) only where the null bitmap
// vouches for it; everything else stays NULL.
TEST(RowDecoderTest, ZeroLengthVariableValues) {
  struct Case {
    const char* what;
    std::uint32_t type;
    bool bitmap;
    bool null_bit;
    bool empty;
  };
  const Case cases[] = {
      {"varchar, not null", 167, true, false, true},
      {"nvarchar, not null", 231, true, false, true},
      {"varbinary, not null", 165, true, false, true},
      {"varchar, null bit set", 167, true, true, false},
      {"varchar, row without a bitmap", 167, false, false, false},
      {"sql_variant", 98, true, false, false},
      {"xml", 241, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableStore table;
    Describe(table, {{"id", 56, 4, 1, 1}, {"v", c.type, 100, 2, 2}, {"w", 167, 10, 3, 3}},
             {{4, 0, 1}, {-1, 0, 2}, {-2, 0, 3}});
    RowSpec row;
    row.Put<std::int32_t>(4, 1);
    row.null_bitmap = c.bitmap;
    if (c.bitmap) row.null_bits.assign(3, false);
    if (c.null_bit) row.SetNull(2);
    if (!c.bitmap) row.column_count = 3;
    row.AddVar({}).AddVar({'z'});
    const auto values = DecodeRow(row, table, 2);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1].IsEmptyValue(), c.empty);
    if (!c.empty) ExpectNull(values[1], 0);
    EXPECT_EQ(Of(values[2]), (Bytes{'z'}));
  }
}

TEST(RowDecoderTest, MoreThanEightBitColumnsUseTheirCataloguePositions) {
  TableStore table;
  std::vector<Col> cols;
  std::vector<Phys> phys;
  for (std::uint32_t k = 1; k <= 10; ++k) {
    cols.push_back({"b" + std::to_string(k), 104, 1, k, static_cast<std::int16_t>(k)});
    phys.push_back({static_cast<std::int16_t>(k <= 8 ? 4 : 5), static_cast<std::uint8_t>((k - 1) % 8), k});
  }
  Describe(table, cols, phys);
  RowSpec row;
  row.Put<std::uint8_t>(4, 0b10100101).Put<std::uint8_t>(5, 0b10);
  row.null_bits.assign(10, false);
  const auto values = DecodeRow(row, table, 2);
  ASSERT_EQ(values.size(), 10u);
  const bool expected[] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
  for (std::size_t k = 0; k < 10; ++k) {
    ASSERT_EQ(values[k].length, 1u) << k;
    EXPECT_EQ(values[k].bytes[0] != 0, expected[k]) << "bit column " << k + 1;
  }
}

TEST(RowDecoderTest, ColumnsWithoutCataloguePlaceFollowTheRunningCounters) {
  TableStore table;
  Describe(table,
           {{"a", 56, 4, 1, -1},
            {"b1", 104, 1, 2, -1},
            {"b2", 104, 1, 3, -1},
            {"s", 52, 2, 4, -1},
            {"v1", 231, 20, 5, -1},
            {"v2", 167, 20, 6, -1}},
           {});
  RowSpec row;
  row.Put<std::int32_t>(4, 1234).Put<std::uint8_t>(8, 0b10).Put<std::int16_t>(9, -2);
  row.null_bits.assign(6, false);
  row.AddVar(Utf16("one")).AddVar({'t', 'w', 'o'});
  const auto values = DecodeRow(row, table, 2);
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(I32(values[0].Value(), 0), 1234);
  EXPECT_EQ(values[1].bytes[0], 0);
  EXPECT_NE(values[2].bytes[0], 0);
  EXPECT_EQ(I16(values[3].Value(), 0), -2);
  EXPECT_EQ(Text(values[4]), "one");
  EXPECT_EQ(Of(values[5]), (Bytes{'t', 'w', 'o'}));

  // Nine bits take two bytes; the column after them starts behind both.
  TableStore nine;
  std::vector<Col> cols;
  for (std::uint32_t k = 1; k <= 9; ++k) cols.push_back({"b" + std::to_string(k), 104, 1, k, -1});
  cols.push_back({"after", 56, 4, 10, -1});
  Describe(nine, cols, {});
  RowSpec bits;
  bits.Put<std::uint8_t>(4, 0b00000001).Put<std::uint8_t>(5, 0b1).Put<std::int32_t>(6, 31);
  bits.null_bits.assign(10, false);
  const auto bit_values = DecodeRow(bits, nine, 2);
  ASSERT_EQ(bit_values.size(), 10u);
  EXPECT_NE(bit_values[0].bytes[0], 0);
  for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(bit_values[k].bytes[0], 0) << k;
  EXPECT_NE(bit_values[8].bytes[0], 0);
  EXPECT_EQ(I32(bit_values[9].Value(), 0), 31);
}

TEST(RowDecoderTest, SysIndexesWithTwoVariableColumnsGivesNullStatblob) {
  CQuorvelSysTables2000 v2000;
  const TableStore& sysindexes = *v2000.Find("SysIndexes");
  RowSpec row;
  row.Put<std::int32_t>(4, 2073058421).Put<std::int16_t>(18, 1).Put<std::int64_t>(44, 830);
  row.Put<std::int32_t>(78, 0);
  row.null_bits.assign(27, false);
  row.AddVar({1, 0, 2, 0}).AddVar(Utf16("PK_Orders"));
  const auto values = DecodeRow(row, sysindexes, 0);
  ASSERT_EQ(values.size(), 27u);
  EXPECT_EQ(I64(values[11].Value(), 0), 830);
  EXPECT_EQ(Of(values[24]), (Bytes{1, 0, 2, 0}));
  EXPECT_EQ(Text(values[25]), "PK_Orders");
  EXPECT_TRUE(values[26].IsNullMarker());
}

TEST(RowDecoderTest, SysSchObjsNsclassSpansTwoBytes) {
  CQuorvelSysTables2008 v2008;
  const TableStore& sysschobjs = *v2008.Find("SysSchObjs");
  RowSpec row;
  row.Put<std::int32_t>(4, 117575457).Put<std::int32_t>(8, 1).Put<std::uint8_t>(12, 0);
  row.Put<std::int32_t>(13, 0x0A0B0C0D).PutBytes(17, {'U', ' '}).Put<std::int32_t>(19, 0);
  row.Put<std::uint8_t>(23, 1).Put<std::int32_t>(24, 3).Put<std::int64_t>(28, 1).Put<std::int64_t>(36, 2);
  row.null_bits.assign(11, false);
  row.AddVar(Utf16("Customers"));
  const auto values = DecodeRow(row, sysschobjs, 2);
  ASSERT_EQ(values.size(), 11u);
  EXPECT_EQ(I32(values[0].Value(), 0), 117575457);
  EXPECT_EQ(Text(values[1]), "Customers");
  EXPECT_EQ(Of(values[3]), (Bytes{0x00, 0x0D}));
  EXPECT_EQ(I32(values[4].Value(), 0), 0x0A0B0C0D);
  EXPECT_EQ(Of(values[5]), (Bytes{'U', ' '}));
}

// A table altered after some rows were written: "added" (fixed) and "late"
// (variable) did not exist in the old row; "late" sits before "name" in
// column order, so the running variable index would point at "name".
void DescribeAlteredTable(TableStore& table) {
  Describe(table,
           {{"id", 56, 4, 1, 1}, {"late", 231, 40, 4, 4}, {"name", 231, 40, 2, 2}, {"added", 56, 4, 3, 3}},
           {{4, 0, 1}, {-1, 0, 2}, {12, 0, 3}, {-2, 0, 4}});
}

TEST(RowDecoderTest, ColumnsAddedAfterTheRowWasWrittenReadAsNull) {
  TableStore table;
  DescribeAlteredTable(table);

  RowSpec old_row;  // written with two columns
  old_row.Put<std::int32_t>(4, 1);
  old_row.null_bits.assign(2, false);
  old_row.AddVar(Utf16("abc"));
  auto values = DecodeRow(old_row, table, 2);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(I32(values[0].Value(), 0), 1);
  ExpectNull(values[1], 0);
  EXPECT_EQ(Text(values[2]), "abc");
  ExpectNull(values[3], 0);

  RowSpec new_row;  // written with four columns
  new_row.Put<std::int32_t>(4, 2).Put<std::int32_t>(8, 0).Put<std::int32_t>(12, 77);
  new_row.null_bits.assign(4, false);
  new_row.AddVar(Utf16("abc")).AddVar(Utf16("later"));
  values = DecodeRow(new_row, table, 2);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(Text(values[1]), "later");
  EXPECT_EQ(I32(values[3].Value(), 0), 77);

  // Four columns counted, but the trailing variable column left out of the
  // offset array: it is NULL, not the first variable column's bytes.
  RowSpec trimmed = new_row;
  trimmed.variable.pop_back();
  values = DecodeRow(trimmed, table, 2);
  ASSERT_EQ(values.size(), 4u);
  ExpectNull(values[1], 0);
  EXPECT_EQ(Text(values[2]), "abc");
}

TEST(RowDecoderTest, SqlServer2000PlacementFailuresAreLiteralNull) {
  TableStore table;
  Describe(table,
           {{"id", 56, 4, 1, 1}, {"lost", 56, 4, 2, -1}, {"orphan", 56, 4, 3, 9}, {"calc", 56, 4, 4, 0}},
           {{4, 0, 1}, {8, 0, 2}, {12, 0, 3}});
  RowSpec row;
  row.Put<std::int32_t>(4, 5).Put<std::int32_t>(8, 6).Put<std::int32_t>(12, 7);
  row.null_bits.assign(4, false);
  const auto values = DecodeRow(row, table, 0);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(I32(values[0].Value(), 0), 5);
  ExpectNull(values[1], 1);
  ExpectNull(values[2], 1);
  EXPECT_EQ(Text(values[3]), "Formula based data");
}

TEST(RowDecoderTest, SqlServer2000OffsetBeyondTheFixedPartUsesItsLowByte) {
  TableStore table;
  Describe(table, {{"id", 56, 4, 1, 1}, {"far", 52, 2, 2, 2}}, {{4, 0, 1}, {0x104, 0, 2}});
  RowSpec row;
  row.Put<std::int32_t>(4, 0x00002211);
  row.null_bits.assign(2, false);
  const auto values = DecodeRow(row, table, 0);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(U16(values[1].Value(), 0), 0x2211);
}

TEST(RowDecoderTest, FixedColumnRunningOffThePageIsNull) {
  TableStore table;
  Describe(table, {{"id", 56, 4, 1, 1}, {"big", 127, 8, 2, 2}}, {{4, 0, 1}, {6, 0, 2}});
  fixtures::Page page = fixtures::ZeroPage();
  // Row at the very end of the page: a non-zero status without bitmap or
  // variable part (only the versioning bit; bit 0 would mark the compressed
  // layout), fixed end 10, id = 1, the column count in the last two bytes.
  const Bytes row = {0x40, 0, 10, 0, 1, 0, 0, 0, 0, 0, 2, 0};
  std::copy(row.begin(), row.end(), page.begin() + 8180);
  const auto values = Decode(page, 8180, table, 2);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(I32(values[0].Value(), 0), 1);
  ExpectNull(values[1], 0);
}

TEST(RowDecoderTest, PointerColumnsAreFlaggedAndHandedToTheHook) {
  TableStore table;
  Describe(table, {{"id", 56, 4, 1, 1}, {"doc", 34, 16, 2, 2}, {"memo", 231, 40, 3, 3}},
           {{4, 0, 1}, {-1, 0, 2}, {-2, 0, 3}});
  RowSpec row;
  row.Put<std::int32_t>(4, 1);
  row.null_bits.assign(3, false);
  const Bytes pointer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  row.AddVar(pointer, true).AddVar(Utf16("plain"));

  auto values = DecodeRow(row, table, 2);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1].large_object, 1);
  EXPECT_EQ(Of(values[1]), pointer);
  EXPECT_EQ(values[2].large_object, 0);

  std::vector<std::uint32_t> seen;
  values = DecodeRow(row, table, 2, [&](ITEM& item, std::uint32_t type) {
    seen.push_back(type);
    item.SetText("/scratch/lob1");
  });
  ASSERT_EQ(seen, std::vector<std::uint32_t>{34});
  EXPECT_EQ(Text(values[1]), "/scratch/lob1");
  EXPECT_EQ(values[1].large_object, 1);
  EXPECT_EQ(Text(values[2]), "plain");
}

TEST(RowDecoderTest, ReadVariableColumnBounds) {
  const fixtures::Page page = fixtures::ZeroPage();
  const std::vector<VariableColumn> columns = {{20, 24, false}, {24, 24, false}, {30, 8192, false}, {40, 30, false}};
  RowDecodeContext context;
  EXPECT_EQ(ReadVariableColumn(page, 96, 1, columns, 165, context).length, 4u);
  EXPECT_EQ(ReadVariableColumn(page, 96, -1, columns, 165, context).length, 4u);
  for (std::int32_t index : {0, 2, 3, 4, 5, -9})
    ExpectNull(ReadVariableColumn(page, 96, index, columns, 165, context), 0);
  // Bytes that would end past the page.
  ExpectNull(ReadVariableColumn(page, 8180, 1, columns, 165, context), 0);
}

TEST(RowDecoderTest, ReadNullBitmapTakesExactlyTheColumnCount) {
  fixtures::Page page = fixtures::ZeroPage();
  page[96 + 8 + 2] = 0b10000001;
  page[96 + 8 + 3] = 0b11111111;
  std::vector<std::uint8_t> bits;
  std::size_t bytes = 0;
  ASSERT_TRUE(ReadNullBitmap(page, 96, 9, 8, bits, bytes));
  EXPECT_EQ(bytes, 2u);
  EXPECT_EQ(bits, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 1, 1}));
  EXPECT_FALSE(ReadNullBitmap(page, 8180, 100, 8, bits, bytes));
  EXPECT_FALSE(ReadNullBitmap(page, 96, 0, 8, bits, bytes));
}

TEST(RowDecoderTest, IsFixedLengthTypeLeavesOutTheNewDateTypes) {
  for (std::uint32_t code : {36u, 48u, 52u, 56u, 58u, 59u, 60u, 61u, 62u, 104u, 106u, 108u, 122u, 127u, 173u, 175u,
                             189u, 239u})
    EXPECT_TRUE(IsFixedLengthType(code)) << code;
  for (std::uint32_t code : {40u, 41u, 42u, 43u, 34u, 165u, 167u, 231u, 0u, 360u}) EXPECT_FALSE(IsFixedLengthType(code)) << code;
}

// Random bytes must never make the decoder read outside the page.
TEST(RowDecoderTest, RandomPagesDecodeSafely) {
  CQuorvelSysTables2008 v2008;
  CQuorvelSysTables2000 v2000;
  std::mt19937 rng(20240517);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    fixtures::Page page(8192);
    for (auto& b : page) b = static_cast<std::uint8_t>(byte(rng));
    const std::size_t offset = 96 + static_cast<std::size_t>(rng() % 8094);
    page[offset + 1] = 0;  // let most rows past the status checks
    const TableStore& table = round % 2 ? v2008.Store(round % 15) : v2000.Store(round % 8);
    const auto values = Decode(page, offset, table, round % 2 ? 2 : 0);
    EXPECT_TRUE(values.empty() || values.size() == table.Columns().Count());
  }
}

}  // namespace
}  // namespace vx
