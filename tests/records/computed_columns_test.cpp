// Rows of tables with computed columns through the row decoder: a column
// the server does not store takes no place in the record and gets its value
// from the row; a persisted one is read as stored.
#include "records/computed_columns.h"

#include <gtest/gtest.h>

#include "fixtures/page_builder.h"
#include "records/export_value.h"
#include "records/row_decoder.h"

namespace vx {
namespace {

using fixtures::LE;
using fixtures::RowSpec;

struct Column {
  const char* name;
  std::uint32_t type;
  std::uint32_t length;
  std::uint8_t precision, scale;
  std::uint8_t computed;  // kComputedColumn | kPersistedColumn
  const char* definition;
  std::int16_t leaf;      // stored columns: fixed offset or -(variable ordinal)
};

// Id, two computed columns between stored ones (one before a variable
// column, one between fixed ones), a persisted one, one outside the
// evaluated subset, one over a column that may be NULL.
const std::vector<Column>& Orders() {
  static const std::vector<Column> columns = {
      {"Id", 56, 4, 10, 0, 0, "", 4},
      {"Label", 167, 11, 0, 0, kComputedColumn, "('L'+CONVERT([varchar](10),[Id]))", 0},
      {"Note", 167, 20, 0, 0, 0, "", -1},
      {"Total", 60, 8, 19, 4, kComputedColumn, "([Price]*[Qty])", 0},
      {"Price", 60, 8, 19, 4, 0, "", 8},
      {"Qty", 52, 2, 5, 0, 0, "", 16},
      {"Twice", 56, 4, 10, 0, kComputedColumn | kPersistedColumn, "([Qty]*(2))", 18},
      {"Sound", 167, 4, 0, 0, kComputedColumn, "(soundex([Note]))", 0},
      {"NoteOr", 167, 20, 0, 0, kComputedColumn, "(isnull([Note],'none'))", 0},
  };
  return columns;
}

// The descriptor as the catalogue derives it: stored columns numbered in
// order (physical ids and null bits), computed columns without a place.
void Describe(TableStore& table, int family, bool attach) {
  std::vector<std::uint32_t> types, lengths, ids, physical_ids;
  std::vector<std::string> names;
  std::vector<std::int16_t> refs, leaves;
  std::vector<std::uint8_t> precisions, scales, bits;
  std::vector<std::int32_t> reads;
  ComputedColumnInfo info;
  std::int16_t stored = 0;
  for (std::size_t k = 0; k < Orders().size(); ++k) {
    const Column& c = Orders()[k];
    types.push_back(c.type);
    lengths.push_back(c.length);
    ids.push_back(static_cast<std::uint32_t>(k + 1));
    names.push_back(c.name);
    precisions.push_back(c.precision);
    scales.push_back(c.scale);
    reads.push_back(1);
    info.flags.push_back(c.computed);
    info.definitions.push_back(c.definition);
    const bool has_place = !(c.computed & kComputedColumn) || (c.computed & kPersistedColumn);
    const std::int16_t ref = has_place ? ++stored : 0;
    refs.push_back(ref);
    if (family == 0) {
      // One physical entry per column, the computed ones without an id.
      leaves.push_back(c.leaf);
      bits.push_back(0);
      physical_ids.push_back(static_cast<std::uint32_t>(ref));
    } else if (has_place) {
      leaves.push_back(c.leaf);
      bits.push_back(0);
      physical_ids.push_back(static_cast<std::uint32_t>(ref));
    }
  }
  // A name of its own per layout: a column is reported once per process.
  table.SetColumns(family == 0 ? "dbo.Orders2000" : "dbo.Orders", types, names, lengths, ids, refs, precisions, scales, reads);
  table.SetPhysicalColumns(leaves, bits, physical_ids);
  if (attach) AttachComputedColumns(table, info);
}

// A record of the stored columns: Id, Note, Price, Qty, Twice.
RowSpec Record(std::int32_t id, std::optional<std::string> note, std::optional<std::int64_t> price, std::int16_t qty,
               std::int32_t twice) {
  RowSpec r;
  r.Put<std::int32_t>(4, id).Put<std::int64_t>(8, price.value_or(0)).Put<std::int16_t>(16, qty);
  r.Put<std::int32_t>(18, twice);
  r.null_bits.assign(5, false);
  if (note)
    r.AddVar(fixtures::Bytes(note->begin(), note->end()));
  else
    r.SetNull(2);
  if (!price) r.SetNull(3);
  return r;
}

std::vector<std::string> Texts(const std::vector<ITEM>& row) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < row.size(); ++k) {
    const Column& c = Orders()[k];
    const ExportValue v = FormatExportValue(row[k], {static_cast<std::int32_t>(c.type), 0, c.precision, c.scale});
    out.push_back(v.IsNull() ? (row[k].literal ? "<marker>" : "NULL") : v.text);
  }
  return out;
}

class ComputedRowsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    SetComputedColumnReporter([this](const ComputedColumnProblem& p) { reported_.push_back(p.column); });
  }
  void TearDown() override { SetComputedColumnReporter(nullptr); }

  std::vector<std::vector<std::string>> DecodeAll(const TableStore& table) {
    fixtures::PageBuilder builder;
    const std::uint16_t first = builder.AddRow(Record(7, "hi", 25000, 3, 99));
    const std::uint16_t second = builder.AddRow(Record(8, std::nullopt, std::nullopt, 1, 2));
    const fixtures::Page page = builder.Build();
    RowDecodeContext context;
    context.version_family = GetParam();
    std::vector<std::vector<std::string>> rows;
    // Two decoders, as two pages of one table would have.
    for (int pass = 0; pass < 2; ++pass) {
      RowDecoder decoder(table, context);
      std::vector<ITEM> row;
      for (std::uint16_t offset : {first, second}) {
        if (!decoder.DecodeInto(page, offset, row)) return {};
        rows.push_back(Texts(row));
      }
    }
    return rows;
  }

  std::vector<std::string> reported_;
};

TEST_P(ComputedRowsTest, ValuesAreWorkedOutAndStoredColumnsKeepTheirPlaces) {
  TableStore table;
  Describe(table, GetParam(), true);
  const auto rows = DecodeAll(table);
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> first = {"7", "L7", "hi", "7.5000", "2.5000", "3", "99", "NULL", "hi"};
  const std::vector<std::string> second = {"8", "L8", "NULL", "NULL", "NULL", "1", "2", "NULL", "none"};
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1], second);
  EXPECT_EQ(rows[2], first);
  EXPECT_EQ(rows[3], second);
  // The column outside the subset is reported once, with its reason.
  EXPECT_EQ(reported_, std::vector<std::string>{"Sound"});
  const auto problems = ComputedColumnsOf(table)->Problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].every_row);
  EXPECT_NE(problems[0].reason.find("SOUNDEX"), std::string::npos) << problems[0].reason;
  DetachComputedColumns(table);
}

// Without the facts (a descriptor from elsewhere) a column without a place
// still reads nothing from the record.
TEST_P(ComputedRowsTest, WithoutTheFactsAColumnWithoutAPlaceReadsNothing) {
  TableStore table;
  Describe(table, GetParam(), false);
  const auto rows = DecodeAll(table);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"7", "<marker>", "hi", "<marker>", "2.5000", "3", "99", "<marker>",
                                               "<marker>"}));
  EXPECT_TRUE(reported_.empty());
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ComputedRowsTest, ::testing::Values(0, 2),
                         [](const auto& info) { return info.param == 0 ? "Sql2000" : "Sql2005On"; });

// The facts belong to the store they were attached to, and only while its
// columns are the ones they describe.
TEST(ComputedColumnsTest, FactsFollowTheirStore) {
  TableStore a, b;
  Describe(a, 2, true);
  Describe(b, 2, false);
  EXPECT_NE(ComputedColumnsOf(a), nullptr);
  EXPECT_EQ(ComputedColumnsOf(b), nullptr);
  EXPECT_TRUE(ComputedColumnsOf(a)->Info().IsPersisted(6));
  EXPECT_FALSE(ComputedColumnsOf(a)->Info().IsPersisted(1));
  EXPECT_EQ(ComputedColumnsOf(a)->Info().Definition(3), "([Price]*[Qty])");
  // Other columns in the same store: the facts no longer apply.
  a.SetColumns("x", {56}, {"Id"}, {4}, {1}, {1}, {10}, {0}, {1});
  EXPECT_EQ(ComputedColumnsOf(a), nullptr);
  // Facts without a computed column attach nothing.
  AttachComputedColumns(b, ComputedColumnInfo{{0, 0}, {"", ""}});
  EXPECT_EQ(ComputedColumnsOf(b), nullptr);
  DetachComputedColumns(a);
}

}  // namespace
}  // namespace vx
