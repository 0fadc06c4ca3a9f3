// The page scan over synthetic backups: chains, sparse placement, several
// files and streams, torn pages, scan modes, failures and Stop.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "backup/database_info.h"
#include "engine/quorvel_sql_parser.h"
#include "engine/scan_pages.h"
#include "fixtures/mtf_builder.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using fixtures::Page;
using testing::PageLink;
using testing::PlainPage;
using testing::StoreIds;
using testing::SysPage;

constexpr std::uint32_t kSchObjs = 34;  // object id of SysSchObjs pages (2005 and later)

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("scan"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a one-set backup with the given streams and returns its set.
  CSetName Write(const std::vector<std::vector<Page>>& streams, std::uint16_t version = 661) {
    fixtures::BackupSpec spec;
    fixtures::SetSpec set;
    set.version = version;
    for (const auto& pages : streams) {
      fixtures::StreamSpec s;
      s.pages = pages;  // padded to whole extents, as real streams are
      set.streams.push_back(s);
    }
    spec.sets.push_back(set);
    path_ = (dir_ / "test.bak").string();
    EXPECT_TRUE(fixtures::WriteBackup(path_, spec));
    CDatabaseInfo info(path_);
    EXPECT_EQ(info.Sets().size(), 1u);
    return info.Sets().empty() ? CSetName{} : info.Sets()[0];
  }

  std::unique_ptr<CQuorvelSQLParser> Scan(const CSetName& set, int mode = 0) {
    auto engine = std::make_unique<CQuorvelSQLParser>();
    engine->ConfigureForSet(set);
    engine->ScanMode = mode;
    if (mode == 1) ScratchFolder::Set(ScratchFolder::BaseFor((dir_ / "scratch").string()));
    EXPECT_TRUE(engine->RunScan(path_)) << engine->GetErrorText();
    EXPECT_EQ(engine->GetErrorText(), "");
    return engine;
  }

  fs::path dir_;
  std::string path_;
};

// Pages of one SysSchObjs chain placed out of chain order, with page ids
// that are not their positions: rows still arrive in chain order.
TEST_F(ScanTest, ChainIsReadInChainOrderThroughPageIdsNotPositions) {
  std::vector<Page> pages = {
      PlainPage(15, {0}),
      SysPage(kSchObjs, 1, {700}, {500}, {0}, {5, 6}),   // C
      PlainPage(2, {900}, kSchObjs),
      SysPage(kSchObjs, 1, {300}, {0}, {500}, {1, 2}),   // A
      Page(8192, 0),                                       // unused page
      SysPage(kSchObjs, 1, {500}, {300}, {700}, {3, 4}), // B
  };
  auto engine = Scan(Write({pages}));
  TableStore& store = *engine->SystemStore(0);
  EXPECT_EQ(store.Name(), "SysSchObjs");
  EXPECT_EQ(StoreIds(store), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(store.ReadPageCount(), 3u);
  EXPECT_TRUE(store.HasReadPage(1) && store.HasReadPage(3) && store.HasReadPage(5));
  EXPECT_EQ(engine->FindPagePosition(1, 500), 5u);
  // The directory lists positions of the listed types only, in scan order.
  EXPECT_EQ(engine->Directory().page_numbers, (std::vector<PagePosition>{1, 2, 3, 5}));
  EXPECT_EQ(engine->Directory().object_ids, (std::vector<std::uint32_t>(4, kSchObjs)));
  EXPECT_TRUE(engine->ObjectIdCheckIsArmed());
}

TEST_F(ScanTest, BrokenAndCyclicBackLinksReadEveryPageOnce) {
  struct Case {
    const char* name;
    std::vector<Page> pages;
  };
  const std::vector<Case> cases = {
      // Back links form a cycle A <- C <- B <- A while the forward chain is A -> B -> C.
      {"cycle",
       {SysPage(kSchObjs, 1, {10}, {30}, {20}, {1}), SysPage(kSchObjs, 1, {20}, {10}, {30}, {2}),
        SysPage(kSchObjs, 1, {30}, {20}, {0}, {3})}},
      // C's back link points at X, whose next link goes elsewhere.
      {"broken",
       {SysPage(kSchObjs, 1, {10}, {0}, {20}, {1}), SysPage(kSchObjs, 1, {20}, {10}, {30}, {2}),
        SysPage(kSchObjs, 1, {30}, {40}, {0}, {3}), SysPage(kSchObjs, 1, {40}, {0}, {10}, {4})}},
      // A back link to a page id that is nowhere in the data.
      {"dangling",
       {SysPage(kSchObjs, 1, {10}, {77777}, {20}, {1}), SysPage(kSchObjs, 1, {20}, {10}, {0}, {2})}},
      // A page that names itself as its own neighbour.
      {"self", {SysPage(kSchObjs, 1, {10}, {10}, {10}, {1})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int mode : {0, 1}) {
      auto engine = Scan(Write({c.pages}), mode);
      auto ids = StoreIds(*engine->SystemStore(0));
      std::multiset<std::int32_t> got(ids.begin(), ids.end());
      std::multiset<std::int32_t> want;
      for (std::size_t i = 1; i <= c.pages.size(); ++i) want.insert(static_cast<std::int32_t>(i));
      EXPECT_EQ(got, want) << "mode " << mode;
    }
  }
}

TEST_F(ScanTest, TwoDataFilesWithTheSamePageIdsStayApart) {
  std::vector<Page> pages = {
      SysPage(kSchObjs, 1, {100, 1}, {0}, {100, 3}, {1}),
      SysPage(kSchObjs, 1, {100, 3}, {100, 1}, {101, 3}, {2}),
      SysPage(kSchObjs, 1, {101, 1}, {0}, {0}, {9}),  // another table's chain, same ids in file 1
      SysPage(kSchObjs, 1, {101, 3}, {100, 3}, {0}, {3}),
  };
  auto engine = Scan(Write({pages}));
  auto ids = StoreIds(*engine->SystemStore(0));
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 9}));
  EXPECT_EQ(engine->FindPagePosition(3, 101), 3u);
  EXPECT_EQ(engine->FindPagePosition(1, 101), 2u);
}

TEST_F(ScanTest, ReSentPagesInALaterStreamSupersedeTheEarlierCopy) {
  std::vector<Page> first = {
      PlainPage(8, {2}),
      SysPage(kSchObjs, 1, {3}, {0}, {4}, {1, 2}),  // stale copy, re-sent below
      SysPage(kSchObjs, 1, {4}, {3}, {0}, {3}),
  };
  std::vector<Page> second = {
      PlainPage(8, {2}),
      SysPage(kSchObjs, 1, {3}, {0}, {4}, {10, 20}),
  };
  const CSetName set = Write({first, second});
  ASSERT_EQ(set.streams.size(), 2u);
  for (int mode : {0, 1}) {
    auto engine = Scan(set, mode);
    EXPECT_EQ(StoreIds(*engine->SystemStore(0)), (std::vector<std::int32_t>{10, 20, 3})) << mode;
    EXPECT_EQ(engine->Pages().SupersededCount(), 2u);
    EXPECT_EQ(engine->PageCount(), 16u);
    EXPECT_EQ(engine->Directory().page_numbers, (std::vector<PagePosition>{2, 8, 9}));
    EXPECT_TRUE(engine->Pages().IsSuperseded(1));
  }
}

TEST_F(ScanTest, TornSql2000PagesKeepTheirNames) {
  // SysObjects of a 2000 database: object id 1, rows with name as first variable column.
  fixtures::PageHeaderSpec h;
  h.object_id = 1;
  h.page_id = 7;
  std::vector<fixtures::RowSpec> rows;
  for (int i = 0; i < 40; ++i) rows.push_back(testing::SysRow(i, "sysobject_name_" + std::to_string(i)));
  Page page = fixtures::DataPage(h, rows);
  fixtures::TearPage(page, 3);
  auto engine = Scan(Write({{PlainPage(15, {0}), page}}, 539));
  EXPECT_EQ(engine->VersionFamily, 0);
  TableStore& store = *engine->SystemStore(0);
  EXPECT_EQ(store.Name(), "SysObjects");
  const auto names = testing::StoreNames(store);
  ASSERT_EQ(names.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(names[i], "sysobject_name_" + std::to_string(i));
}

// Freed pages inside written extents keep old rows and old links.
TEST_F(ScanTest, PagesTheirPfsMarksFreeAreNotRead) {
  Page pfs = PlainPage(11, {1});
  pfs[100 + 10] = 0x40;  // live chain page
  pfs[100 + 12] = 0x40;
  // page 11: a stale copy of the same rows, linked into the live chain's page
  std::vector<Page> pages = {
      PlainPage(15, {0}), pfs,
      SysPage(kSchObjs, 1, {10}, {0}, {12}, {1, 2}),
      SysPage(kSchObjs, 1, {11}, {0}, {12}, {1, 2}),
      SysPage(kSchObjs, 1, {12}, {10}, {0}, {3}),
  };
  for (bool skip : {true, false}) {
    CQuorvelSQLParser engine;
    engine.ConfigureForSet(Write({pages}));
    engine.SkipUnallocatedPages = skip;
    ASSERT_TRUE(engine.RunScan(path_));
    const auto ids = StoreIds(*engine.SystemStore(0));
    EXPECT_EQ(ids.size(), skip ? 3u : 5u);
    EXPECT_EQ(engine.IsPageAllocated(1, 11), false);
    EXPECT_EQ(engine.IsPageAllocated(1, 10), true);
  }
}

TEST_F(ScanTest, PagesOfOtherIndexesAreListedButNotRouted) {
  std::vector<Page> pages = {
      SysPage(kSchObjs, 2, {10}, {0}, {0}, {1}),  // nonclustered index of SysSchObjs
      SysPage(7, 0, {11}, {0}, {0}, {2}),         // SysAllocUnits: its unit has index id 0
      SysPage(7, 256, {14}, {0}, {0}, {3}),       // unit 7 of the user range: another table's
      PlainPage(11, {12}),                        // PFS
      PlainPage(13, {13}),                        // boot page
  };
  auto engine = Scan(Write({pages}));
  EXPECT_EQ(engine->SystemStore(0)->RowCount(), 0u);
  EXPECT_EQ(engine->SystemStore(6)->Name(), "SysAllocUnits");
  EXPECT_EQ(engine->SystemStore(6)->ReadPageCount(), 1u);
  EXPECT_EQ(engine->Directory().page_numbers, (std::vector<PagePosition>{0, 1, 2}));
}

TEST_F(ScanTest, AdvancedScanEmptiesTheRowFolderAndStoresRowsInFiles) {
  const CSetName set = Write({{SysPage(kSchObjs, 1, {10}, {0}, {0}, {4, 5})}});
  ScratchFolder::Set(ScratchFolder::BaseFor((dir_ / "scratch").string()));
  const fs::path rows = fs::path(ScratchFolder::Get()) / "SQLFile";
  fs::create_directories(rows);
  std::ofstream(rows / "SysSchObjs.Dat") << "left over from an earlier scan";
  auto engine = Scan(set, 1);
  EXPECT_EQ(engine->SystemStore(0)->StorageMode(), 1);
  EXPECT_EQ(StoreIds(*engine->SystemStore(0)), (std::vector<std::int32_t>{4, 5}));
  EXPECT_TRUE(fs::exists(rows / "SysSchObjs.Dat"));
}

// A backup of a second set in the same file must not leak into the scan.
TEST_F(ScanTest, OnlyTheChosenSetIsScanned) {
  fixtures::BackupSpec spec;
  for (std::int32_t id : {1, 2}) {
    fixtures::SetSpec set;
    set.date.minute = 10 + id;
    fixtures::StreamSpec s;
    s.pages = {SysPage(kSchObjs, 1, {10}, {0}, {0}, {id})};
    set.streams.push_back(s);
    spec.sets.push_back(set);
  }
  path_ = (dir_ / "two.bak").string();
  ASSERT_TRUE(fixtures::WriteBackup(path_, spec));
  CDatabaseInfo info(path_);
  ASSERT_EQ(info.Sets().size(), 2u);
  for (int mode : {0, 1}) {
    auto engine = Scan(info.Sets()[0], mode);
    EXPECT_EQ(StoreIds(*engine->SystemStore(0)), (std::vector<std::int32_t>{1})) << mode;
  }
}

TEST_F(ScanTest, PageAcceptanceRules) {
  std::vector<Page> pages = {
      SysPage(kSchObjs, 1, {10}, {0}, {0}, {1}),
      SysPage(kSchObjs, 1, {10}, {0}, {0}, {2}),  // re-sent: supersedes position 0
  };
  fixtures::PageHeaderSpec empty;
  empty.object_id = kSchObjs;
  empty.index_id = 1;
  empty.page_id = 11;
  pages.push_back(fixtures::PageBuilder(empty).Build());  // slot count 0
  const CSetName set = Write({pages});
  auto engine = Scan(set);
  TableStore probe("probe");
  const TableStore& layout = *engine->SystemStore(0);
  const auto& c = layout.Columns();
  probe.SetColumns("probe", c.type_codes, c.names, c.max_lengths, c.column_ids, c.physical_refs, c.precisions,
                   c.scales, c.read_flags);
  PagePosition next = 0, prev = 0;
  // The earlier copy's own id leads to the later copy: rejected unless all
  // pages count as corrupted.
  engine->ConsiderAllPagesCorrupted = false;
  EXPECT_FALSE(engine->ReadPageRows(0, probe, next, prev, kSchObjs, 0));
  EXPECT_EQ(next, kNoPage);
  EXPECT_TRUE(engine->ReadPageRows(1, probe, next, prev, kSchObjs, 0));
  engine->ConsiderAllPagesCorrupted = true;
  EXPECT_TRUE(engine->ReadPageRows(0, probe, next, prev, kSchObjs, 0));
  EXPECT_EQ(probe.RowCount(), 2u);
  // Ownership: object id while armed, allocation unit when given.
  EXPECT_FALSE(engine->ReadPageRows(1, probe, next, prev, 35, 0));
  EXPECT_TRUE(engine->ReadPageRows(1, probe, next, prev, 0, AllocationUnitOf(1, kSchObjs)));
  EXPECT_FALSE(engine->ReadPageRows(1, probe, next, prev, 0, AllocationUnitOf(2, kSchObjs)));
  EXPECT_EQ(probe.RowCount(), 3u);
  // No slots, or no such page.
  EXPECT_FALSE(engine->ReadPageRows(2, probe, next, prev, kSchObjs, 0));
  EXPECT_FALSE(engine->ReadPageRows(3, probe, next, prev, kSchObjs, 0));
  EXPECT_FALSE(engine->ReadPageRows(kNoPage, probe, next, prev, kSchObjs, 0));
  EXPECT_EQ(probe.RowCount(), 3u);
}

TEST_F(ScanTest, FailuresReportTheirTexts) {
  const CSetName set = Write({{SysPage(kSchObjs, 1, {10}, {0}, {0}, {1})}});
  {
    CQuorvelSQLParser engine;
    engine.ConfigureForSet(set);
    engine.ChunkSize = 8192 * 3 + 1;
    EXPECT_FALSE(engine.RunScan(path_));
    EXPECT_EQ(engine.GetErrorText(), "The chunk size should be in multiple of 8192");
  }
  {
    CQuorvelSQLParser engine;
    engine.ConfigureForSet(set);
    EXPECT_FALSE(engine.RunScan((dir_ / "missing.bak").string()));
    EXPECT_EQ(engine.GetErrorText(), "Unable to open source file, Make sure that file is not shared");
  }
  {
    CQuorvelSQLParser engine;
    engine.ConfigureForSet(set);
    engine.ProgressCallback = [] { return true; };
    EXPECT_FALSE(engine.RunScan(path_));
    EXPECT_EQ(engine.GetErrorText(), "");
  }
  // A raw data file whose boot page carries an unknown version number.
  for (std::int16_t version : {std::int16_t{499}, std::int16_t{897}, std::int16_t{661}}) {
    const fs::path raw = dir_ / "raw.mdf";
    std::vector<std::uint8_t> bytes(16 * 8192, 0);
    WriteLE<std::int16_t>(bytes.data() + 9 * 8192 + 100, version);
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CQuorvelSQLParser engine;
    engine.VersionFamily = -1;
    const bool ok = engine.RunScan(raw.string());
    EXPECT_EQ(ok, version == 661) << version;
    EXPECT_EQ(engine.VersionFamily, version == 499 ? 0 : 2);
    if (!ok) {
      EXPECT_EQ(engine.GetErrorText(), CQuorvelSQLParser::kVersionError);
    }
    EXPECT_EQ(engine.DataLength, static_cast<std::int64_t>(bytes.size()));
  }
}

TEST_F(ScanTest, StopDuringTheReadLoopLeavesNoErrorText) {
  std::vector<Page> pages;
  for (std::uint32_t i = 0; i < 40; ++i) pages.push_back(SysPage(kSchObjs, 1, {100 + i}, {0}, {0}, {int(i)}));
  const CSetName set = Write({pages});
  for (int stop_after : {1, 5, 30, 60}) {
    CQuorvelSQLParser engine;
    engine.ConfigureForSet(set);
    int calls = 0;
    engine.ProgressCallback = [&] { return ++calls > stop_after; };
    int steps = 0;
    std::int64_t range = -1;
    // The scan's own phase comes first; the column builders start phases of their own.
    int phases = 0;
    engine.ProgressRangeCallback = [&](std::int64_t, std::int64_t high) {
      if (phases++ == 0) range = high;
    };
    engine.ProgressStepCallback = [&] {
      if (phases == 1) ++steps;
    };
    engine.RunScan(path_);
    EXPECT_EQ(engine.GetErrorText(), "") << stop_after;
    EXPECT_LT(engine.SystemStore(0)->RowCount(), 40u);
    if (stop_after > 1) {
      EXPECT_EQ(range, 40 / 8 + 1);
    }
    EXPECT_LE(steps, 5);
  }
}

TEST_F(ScanTest, ProgressCountsWholeChunksOfEveryStream) {
  std::vector<Page> a(24, Page(8192, 0)), b(8, Page(8192, 0));
  const CSetName set = Write({a, b});
  CQuorvelSQLParser engine;
  engine.ConfigureForSet(set);
  std::int64_t range = -1;
  int steps = 0;
  int phases = 0;
  engine.ProgressRangeCallback = [&](std::int64_t, std::int64_t high) {
    if (phases++ == 0) range = high;
  };
  engine.ProgressStepCallback = [&] {
    if (phases == 1) ++steps;
  };
  ASSERT_TRUE(engine.RunScan(path_));
  EXPECT_EQ(range, 3 + 1 + 1);
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(engine.PageCount(), 32u);
  EXPECT_EQ(engine.Pages().TypeCounts()[0], 32u);
}

// A sparse file larger than 4 GiB whose second data stream lies past 4 GiB
// and does not end on a whole chunk.
TEST_F(ScanTest, PagesBeyondFourGiBAreReadAtTheirOffsets) {
  const fs::path file = dir_ / "big.bak";
  const std::uint64_t first_offset = 1536;
  const std::uint64_t second_offset = (4ull << 30) + 4096;
  const std::uint64_t first_pages = 16, second_pages = 19;
  {
    std::ofstream(file).put('\0');
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(second_offset + second_pages * 8192)), 0);
  }
  auto put = [&](std::uint64_t offset, const Page& page) {
    int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, page.data(), page.size(), static_cast<off_t>(offset)), 8192);
    ::close(fd);
  };
  put(first_offset + 5 * 8192, SysPage(kSchObjs, 1, {40}, {0}, {41}, {1}));
  put(second_offset + 7 * 8192, SysPage(kSchObjs, 1, {41}, {40}, {42}, {2}));
  put(second_offset + 18 * 8192, SysPage(kSchObjs, 1, {42}, {41}, {0}, {3}));

  CQuorvelSQLParser engine;
  engine.IsBackupSource = true;
  engine.DataStreams = {{first_offset, first_pages * 8192, false}, {second_offset, second_pages * 8192, false}};
  engine.VersionFamily = 2;
  ASSERT_TRUE(engine.RunScan(file.string()));
  EXPECT_EQ(engine.PageCount(), first_pages + second_pages);
  EXPECT_EQ(StoreIds(*engine.SystemStore(0)), (std::vector<std::int32_t>{1, 2, 3}));
  const PagePosition last = first_pages + 18;
  EXPECT_EQ(engine.Directory().page_numbers, (std::vector<PagePosition>{5, first_pages + 7, last}));
  EXPECT_EQ(engine.FindPagePosition(1, 42), last);
  std::vector<std::uint8_t> raw(8192);
  ASSERT_TRUE(engine.ReadRawPage(last, raw));
  EXPECT_EQ(U32(raw, 32), 42u);
}

}  // namespace
}  // namespace vx
