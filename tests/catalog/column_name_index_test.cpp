// Column names read from leaf pages of SysColPars' name index, with the
// rows and pages that must be passed over.
#include "catalog/column_name_index.h"

#include <gtest/gtest.h>

#include "fixtures/name_index_page.h"

namespace vx {
namespace {

using fixtures::Bytes;
using fixtures::NameIndexPage;
using fixtures::NameIndexRow;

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
  ASSERT_TRUE(ReadColumnNameIndexPage(page, names));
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
    EXPECT_FALSE(ReadColumnNameIndexPage(c.page, names)) << c.what;
    EXPECT_TRUE(names.empty()) << c.what;
  }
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
  EXPECT_TRUE(ReadColumnNameIndexPage(b.Build(), names));
  EXPECT_EQ(names, (ColumnNameIndex{{{100, 1}, "A"}}));
  // A slot array that would cover the whole page leaves no room for rows.
  b.SetSlotCount(0xFFFF);
  names.clear();
  EXPECT_TRUE(ReadColumnNameIndexPage(b.Build(), names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace vx
