// Column names read from leaf pages of SysColPars' name index, with the
// rows and pages that must be passed over.
#include "catalog/column_name_index.h"

#include <gtest/gtest.h>

#include "catalog/system_rows.h"
#include "storage/page_format.h"
#include "fixtures/name_index_page.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

using fixtures::Bytes;
using fixtures::NameIndexPage;
using fixtures::NameIndexRow;

// The unit the server gives the index at creation.
const std::uint64_t kCreated = AllocationUnitOf(2, 41);

TEST(ColumnNameIndex, LeafRowsGiveNamesByObjectAndColumnId) {
  Bytes ghost = NameIndexRow(100, 4, "Deleted");
  ghost[0] = 0x3A;  // ghost index record
  Bytes wide = NameIndexRow(100, 5, "Wide");
  wide[11] = 5;  // another column count: not this index's layout
  Bytes past_end = NameIndexRow(100, 6, "Far");
  past_end[16] = 0xF0;  // the name would end beyond the page's rows
  past_end[17] = 0x1F;
  Bytes odd = NameIndexRow(100, 7, "Odd");
  odd[16] = static_cast<std::uint8_t>(odd[16] - 1);
  const fixtures::Page page = NameIndexPage(
      55, {NameIndexRow(100, 1, "MaPhong"), NameIndexRow(100, 3, "Địa chỉ"), NameIndexRow(200, 1, "Id"),
           NameIndexRow(300, 1, "@param", 1), NameIndexRow(100, 0, "NoColumn"), ghost, wide, past_end, odd});
  ColumnNameIndex names;
  ASSERT_TRUE(ReadColumnNameIndexPage(page, kCreated, names));
  EXPECT_EQ(names, (ColumnNameIndex{{{100, 1}, "MaPhong"}, {{100, 3}, "Địa chỉ"}, {{200, 1}, "Id"}}));
}

TEST(ColumnNameIndex, OnlyLeafPagesOfThatIndexAreRead) {
  const Bytes row = NameIndexRow(100, 1, "A");
  struct Case {
    const char* what;
    fixtures::Page page;
  };
  fixtures::Page data_page = NameIndexPage(9, {row});
  data_page[1] = 1;
  fixtures::Page other_object = NameIndexPage(9, {row});
  other_object[24] = 34;
  const Case cases[] = {{"upper level", NameIndexPage(9, {row}, 1)},
                        {"clustered index", NameIndexPage(9, {row}, 0, 1)},
                        {"data page", data_page},
                        {"other object", other_object},
                        {"short buffer", fixtures::Page(100, 0)}};
  for (const Case& c : cases) {
    ColumnNameIndex names;
    EXPECT_FALSE(ReadColumnNameIndexPage(c.page, kCreated, names)) << c.what;
    EXPECT_TRUE(names.empty()) << c.what;
  }
  // A rebuilt index has a unit of its own.
  const fixtures::Page rebuilt = NameIndexPage(9, {row}, 0, 256, 85);
  ColumnNameIndex names;
  EXPECT_FALSE(ReadColumnNameIndexPage(rebuilt, kCreated, names));
  EXPECT_TRUE(ReadColumnNameIndexPage(rebuilt, AllocationUnitOf(256, 85), names));
  EXPECT_EQ(names, (ColumnNameIndex{{{100, 1}, "A"}}));
}

// The unit comes through the index's rowset: SysRowSets first, else
// SysIdxStats, then SysAllocUnits; the created one when they do not say.
TEST(ColumnNameIndex, UnitIsFoundThroughTheIndexRowset) {
  using testing::LE;
  const std::filesystem::path dir = testing::MakeTempDir("nameindex");
  const std::uint64_t rebuilt = AllocationUnitOf(256, 85);
  const std::int64_t rowset = 562949956108288;
  struct Case {
    const char* what;
    bool rowsets, index_stats, units;
    std::uint64_t want;
  };
  const Case cases[] = {{"no rows", false, false, false, kCreated},
                        {"rowset but no unit row", true, true, false, kCreated},
                        {"through SysRowSets", true, false, true, rebuilt},
                        {"through SysIdxStats", false, true, true, rebuilt}};
  for (const Case& c : cases) {
    CQuorvelSysTables2008 tables;
    auto add = [&](const char* store, const testing::Values& values) {
      testing::AddRow(*tables.Find(store), values, 0, dir);
    };
    if (c.rowsets) {
      add("SysRowSets", {{"idmajor", LE<std::int32_t>(41)}, {"idminor", LE<std::int32_t>(1)}, {"rowsetid", LE<std::int64_t>(1)}});
      add("SysRowSets", {{"idmajor", LE<std::int32_t>(41)}, {"idminor", LE<std::int32_t>(2)}, {"rowsetid", LE(rowset)}});
    }
    if (c.index_stats)
      add("SysIdxStats", {{"id", LE<std::int32_t>(41)}, {"indid", LE<std::int32_t>(2)}, {"rowset", LE(rowset)}});
    if (c.units) {
      add("SysAllocUnits", {{"type", {1}}, {"ownerid", LE<std::int64_t>(1)}, {"auid", LE<std::int64_t>(77)}});
      add("SysAllocUnits", {{"type", {1}}, {"ownerid", LE(rowset)}, {"auid", LE(static_cast<std::int64_t>(rebuilt))}});
    }
    EXPECT_EQ(ColumnNameIndexUnit(tables, nullptr), c.want) << c.what;
  }
  std::filesystem::remove_all(dir);
}

// Slot counts and offsets from a hostile file stay inside the page.
TEST(ColumnNameIndex, BrokenSlotsAreIgnored) {
  fixtures::PageHeaderSpec h;
  h.type = 2;
  h.index_id = 2;
  h.object_id = 41;
  fixtures::PageBuilder b(h);
  b.AddRow(NameIndexRow(100, 1, "A"));
  b.AddSlot(8189);
  b.AddSlot(0);
  b.AddSlot(60);
  ColumnNameIndex names;
  EXPECT_TRUE(ReadColumnNameIndexPage(b.Build(), kCreated, names));
  EXPECT_EQ(names, (ColumnNameIndex{{{100, 1}, "A"}}));
  // A slot array that would cover the whole page leaves no room for rows.
  b.SetSlotCount(0xFFFF);
  names.clear();
  EXPECT_TRUE(ReadColumnNameIndexPage(b.Build(), kCreated, names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace vx
