// Page header, torn bits, store selection, the page index and the mapping
// of positions to file offsets.
#include <gtest/gtest.h>

#include "engine/page_allocation.h"
#include "engine/page_classifier.h"
#include "storage/page_format.h"
#include "engine/page_index.h"
#include "engine/page_source.h"
#include "fixtures/page_builder.h"

namespace vx {
namespace {

using fixtures::Page;

Page FilledPage() {
  Page p(kPageSize);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return p;
}

TEST(TornBits, RestoreUndoesATornWriteAndTouchesOnlySectorEnds) {
  Page original = FilledPage();
  WriteLE<std::uint16_t>(original.data() + 4, 0);  // flags: the tear sets them
  Page torn = original;
  fixtures::TearPage(torn, 2);
  ASSERT_NE(torn, original);
  Page restored = torn;
  RestoreTornBits(restored);
  for (std::size_t i = 0; i < kPageSize; ++i) {
    if (i >= 96 && i % 512 == 511 && i > 511) {
      EXPECT_EQ(restored[i], original[i]) << i;
      EXPECT_EQ(restored[i] & 0xFC, torn[i] & 0xFC) << i;
    } else {
      EXPECT_EQ(restored[i], torn[i]) << i;  // header, sector 0 and the rest stay
    }
  }
}

TEST(TornBits, PageWithoutTheFlagOrTooShortIsLeftAlone) {
  Page p = FilledPage();
  WriteLE<std::uint16_t>(p.data() + 4, 0x0000);
  WriteLE<std::uint32_t>(p.data() + 60, 0xFFFFFFFF);
  const Page before = p;
  RestoreTornBits(p);
  EXPECT_EQ(p, before);
  std::vector<std::uint8_t> short_page(100, 0xFF);
  RestoreTornBits(short_page);
  EXPECT_EQ(short_page, std::vector<std::uint8_t>(100, 0xFF));
}

TEST(PageHeaderFields, AreReadAtTheirOffsets) {
  fixtures::PageHeaderSpec h;
  h.type = 10;
  h.flags = 0x0100;
  h.index_id = 256;
  h.prev_page = 77;
  h.prev_file = 3;
  h.next_page = 99;
  h.next_file = 4;
  h.object_id = 0xA80000;
  h.page_id = 123456;
  h.file_id = 5;
  const Page p = fixtures::PageBuilder(h).Build();
  const PageHeader r = ReadPageHeader(p);
  EXPECT_EQ(r.type, 10);
  EXPECT_TRUE(r.HasTornBits());
  EXPECT_EQ(r.index_id, 256);
  EXPECT_EQ(r.prev_page, 77u);
  EXPECT_EQ(r.prev_file, 3);
  EXPECT_EQ(r.next_page, 99u);
  EXPECT_EQ(r.next_file, 4);
  EXPECT_EQ(r.object_id, 0xA80000u);
  EXPECT_EQ(r.own_page, 123456u);
  EXPECT_EQ(r.own_file, 5);
  EXPECT_EQ(ReadPageHeader(ByteSpan{}).type, 0);
}

TEST(PageHeaderFields, DirectoryTypes) {
  for (int t = 0; t < 256; ++t) {
    const bool listed = t == 1 || t == 2 || t == 3 || t == 4 || t == 8 || t == 9 || t == 10;
    EXPECT_EQ(IsDirectoryPageType(static_cast<std::uint8_t>(t)), listed) << t;
  }
}

TEST(AllocationUnits, IndexIdZeroAlsoMatchesTheUnitWithIndexIdOne) {
  EXPECT_EQ(AllocationUnitOf(256, 0xA8), 0x0100000000A80000ull);
  PageHeader h;
  h.object_id = 0xA8;
  h.index_id = 0;
  EXPECT_TRUE(PageBelongsToUnit(h, AllocationUnitOf(0, 0xA8)));
  EXPECT_TRUE(PageBelongsToUnit(h, AllocationUnitOf(1, 0xA8)));
  EXPECT_FALSE(PageBelongsToUnit(h, AllocationUnitOf(2, 0xA8)));
  h.index_id = 2;
  EXPECT_FALSE(PageBelongsToUnit(h, AllocationUnitOf(1, 0xA8)));
}

TEST(StoreSelection, FollowsTheFamilyTables) {
  struct Case {
    int family;
    std::uint8_t type;
    std::uint16_t index_id;
    std::uint32_t object_id;
    std::optional<std::size_t> store;
  };
  const Case cases[] = {
      {0, 1, 0, 1, 0},     {0, 1, 0, 3, 1},   {0, 1, 0, 2, 2},    {0, 1, 0, 4, 3},
      {0, 1, 0, 11, 4},    {0, 1, 0, 10, 5},  {0, 1, 0, 6, 6},    {0, 1, 0, 14, 7},
      {0, 2, 0, 1, {}},    {0, 1, 0, 34, {}}, {0, 1, 1, 5, {}},   {2, 1, 1, 34, 0},
      {2, 1, 2, 34, {}},   {2, 1, 0, 34, {}}, {2, 2, 1, 34, {}},  {2, 1, 0, 7, 6},
      {2, 1, 0, 3, 14},    {1, 1, 0, 3, 14},  {1, 1, 1, 64, 13},  {2, 1, 1, 27, 12},
      {2, 1, 1, 74, 11},   {2, 1, 1, 60, 10}, {2, 1, 1, 49, 9},   {2, 1, 1, 50, 8},
      {2, 1, 1, 55, 7},    {2, 1, 0, 13, 5},  {2, 1, 0, 4, 4},    {2, 1, 0, 5, 3},
      {2, 1, 1, 54, 2},    {2, 1, 1, 41, 1},  {2, 1, 1, 99, {}},  {-1, 1, 1, 34, 0},
      {2, 1, 0, 1, {}},
      // The smallest system tables' units have index id 0; units of the user
      // range whose number is small (13, 4: every backup of 2012 and later
      // has such pages) belong to other tables.
      {2, 1, 256, 13, {}}, {2, 1, 256, 4, {}}, {2, 1, 5, 7, {}},  {1, 1, 1, 3, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectSystemStore(c.family, c.type, c.index_id, c.object_id), c.store)
        << "family " << c.family << " type " << int(c.type) << " index " << c.index_id << " object " << c.object_id;
    if (c.store) {
      EXPECT_EQ(SystemStoreObjectId(c.family == 0 ? 0 : 2, *c.store), c.object_id);
    }
  }
}

PageHeader Header(std::uint8_t type, std::uint16_t file, std::uint32_t page) {
  PageHeader h;
  h.type = type;
  h.own_file = file;
  h.own_page = page;
  return h;
}

TEST(PageIndexing, LaterCopiesSupersedeAndLinksResolveThroughTheIndex) {
  PageIndex index;
  index.Reset(6);
  PageHeader a = Header(1, 1, 100);
  a.next_page = 200;
  a.next_file = 1;
  index.Record(0, a, false);
  PageHeader b = Header(1, 1, 200);
  b.prev_page = 100;
  b.prev_file = 1;
  b.next_page = 4;  // not indexed: taken as a position
  b.next_file = 1;
  index.Record(1, b, false);
  index.Record(2, PageHeader{}, true);
  index.Record(3, Header(1, 3, 100), false);  // same page id, other file
  index.Record(5, Header(1, 1, 200), false);  // re-sent copy

  EXPECT_EQ(index.Find(1, 100), 0u);
  EXPECT_EQ(index.Find(3, 100), 3u);
  EXPECT_EQ(index.Find(1, 200), 5u);
  EXPECT_FALSE(index.Find(0, 0));  // zero pages are not indexed
  EXPECT_TRUE(index.IsSuperseded(1));
  EXPECT_FALSE(index.IsIndexed(1));
  EXPECT_TRUE(index.IsIndexed(5));
  EXPECT_EQ(index.SupersededCount(), 1u);

  EXPECT_EQ(index.Links(0).next, 5u);  // leads to the winning copy
  EXPECT_EQ(index.Links(0).prev, kNoPage);
  EXPECT_EQ(index.Links(1).next, 4u);
  EXPECT_EQ(index.Links(1).prev, 0u);
  EXPECT_EQ(index.Links(2).next, kNoPage);
  EXPECT_EQ(index.Links(4).next, kNoPage);   // never recorded
  EXPECT_EQ(index.Links(99).next, kNoPage);  // outside

  const auto counts = index.TypeCounts();
  EXPECT_EQ(counts[1], 3u);  // the superseded copy is not counted
  EXPECT_EQ(counts[0], 1u);
}

TEST(PageIndexing, PositionsRecordedAgainUnderOtherIdsKeepEveryId) {
  // A position classified many times with other page ids (a fuzzer, a
  // caller classifying by hand) makes more ids than positions.
  PageIndex index;
  index.Reset(3);
  for (std::uint32_t id = 1; id <= 500; ++id) index.Record(id % 3, Header(1, 1, id), false);
  for (std::uint32_t id = 1; id <= 500; ++id) EXPECT_EQ(index.Find(1, id), id % 3) << id;
  EXPECT_FALSE(index.Find(1, 501));
  EXPECT_FALSE(index.Find(2, 1));
  EXPECT_FALSE(PageIndex().Find(1, 1));  // never reset

  // Many data files, small and huge page ids: each pair keeps its own position.
  index.Reset(40);
  for (std::uint16_t file = 1; file <= 20; ++file) {
    index.Record(file, Header(1, file, 3), false);
    index.Record(file + 20 - 1, Header(1, file, 0xFFFFFFF0u - file), false);
  }
  for (std::uint16_t file = 1; file <= 20; ++file) {
    EXPECT_EQ(index.Find(file, 3), file) << file;
    EXPECT_EQ(index.Find(file, 0xFFFFFFF0u - file), file + 19u) << file;
    EXPECT_FALSE(index.Find(file, 4));
  }
}

TEST(PageSourceRanges, PositionsContinueAcrossRangesAt64BitOffsets) {
  PageSource source;
  const std::uint64_t big = 5ull << 30;  // beyond 4 GiB
  source.SetRanges({{1024, 3 * kPageSize + 100}, {big, 2 * kPageSize}, {7, 100}});
  EXPECT_EQ(source.PageCount(), 5u);
  EXPECT_EQ(source.FileOffsetOf(0), 1024u);
  EXPECT_EQ(source.FileOffsetOf(2), 1024u + 2 * kPageSize);
  EXPECT_EQ(source.FileOffsetOf(3), big);
  EXPECT_EQ(source.FileOffsetOf(4), big + kPageSize);
  EXPECT_FALSE(source.FileOffsetOf(5));
  EXPECT_EQ(source.FirstPageOf(1), 3u);
  PageSource one;
  one.SetRanges({{1536, 6ull << 30}});
  EXPECT_EQ(one.FileOffsetOf(700000), 1536u + 700000ull * kPageSize);
  EXPECT_EQ(source.FirstPageOf(2), 5u);
  std::vector<std::uint8_t> page(kPageSize);
  EXPECT_FALSE(source.ReadPage(0, page));  // no file open
}

TEST(PageAllocation, PfsPagesCoverTheirRangeOfPageIds) {
  PageAllocationMap map;
  Page pfs(kPageSize, 0);
  pfs[100 + 5] = 0x40;
  pfs[100 + 8087] = 0x60;
  map.RecordPfsPage(1, 1, pfs);
  Page second(kPageSize, 0);
  second[100 + 0] = 0x40;  // page 8088 itself
  map.RecordPfsPage(1, 8088, second);
  map.RecordPfsPage(1, 9, pfs);  // not a PFS position: ignored
  map.RecordPfsPage(1, 16176, Page(50, 0));  // too short: ignored
  EXPECT_EQ(map.IsAllocated(1, 5), true);
  EXPECT_EQ(map.IsAllocated(1, 6), false);
  EXPECT_EQ(map.IsAllocated(1, 8087), true);
  EXPECT_EQ(map.IsAllocated(1, 8088), true);
  EXPECT_EQ(map.IsAllocated(1, 8089), false);
  EXPECT_EQ(map.IsAllocated(1, 16176), std::nullopt);
  EXPECT_EQ(map.IsAllocated(3, 5), std::nullopt);  // other file
  map.RecordPfsPage(1, 1, Page(kPageSize, 0));     // a later copy replaces it
  EXPECT_EQ(map.IsAllocated(1, 5), false);
}

}  // namespace
}  // namespace vx
