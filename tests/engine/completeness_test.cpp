// Page verification and table completeness on a synthetic backup: a table
// of eight checksummed pages in one extent named by its IAM page, and the
// ways a backup loses or damages them — a wrong checksum, torn bits, a
// zero-filled page in the middle of the chain, an IAM page naming an
// extent the backup does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "api/backup_file.h"
#include "api/completeness.h"
#include "api/database.h"
#include "catalog/column_descriptor_file.h"
#include "engine/iam_page.h"
#include "engine/page_verification.h"
#include "fixtures/page_builder.h"
#include "storage/page_format.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Page;

constexpr std::uint32_t kTableId = 555;
constexpr std::uint32_t kUnitObject = 1000;
constexpr std::uint32_t kFirstPage = 16;  // the table's extent: pages 16..23
constexpr std::uint32_t kPages = 8;
constexpr std::uint32_t kRowsPerPage = 10;
constexpr std::uint32_t kIamPageId = 10;

void Checksum(Page& page) {
  WriteLE<std::uint16_t>(page.data() + 4, static_cast<std::uint16_t>(U16(page, 4) | kChecksumProtection));
  WriteLE<std::uint32_t>(page.data() + 60, PageChecksum(ByteSpan(page)));
}

Page TablePage(std::uint32_t k) {
  fixtures::PageHeaderSpec h;
  h.type = kDataPage;
  h.object_id = kUnitObject;
  h.page_id = kFirstPage + k;
  h.prev_page = k == 0 ? 0 : kFirstPage + k - 1;
  h.prev_file = k == 0 ? 0 : 1;
  h.next_page = k + 1 == kPages ? 0 : kFirstPage + k + 1;
  h.next_file = k + 1 == kPages ? 0 : 1;
  std::vector<fixtures::RowSpec> rows;
  for (std::uint32_t r = 0; r < kRowsPerPage; ++r) {
    fixtures::RowSpec row;
    row.Put<std::int32_t>(4, static_cast<std::int32_t>(k * kRowsPerPage + r));
    row.null_bits.assign(2, false);
    row.AddVar(fixtures::Utf16("row " + std::to_string(k * kRowsPerPage + r)));
    rows.push_back(row);
  }
  Page page = fixtures::DataPage(h, rows);
  Checksum(page);
  return page;
}

// An IAM page of the table's unit naming the extents starting at `extents`.
Page IamPage(const std::vector<std::uint32_t>& extents, const std::vector<std::uint32_t>& single_pages = {}) {
  fixtures::PageHeaderSpec h;
  h.type = kIamPage;
  h.object_id = kUnitObject;
  h.page_id = kIamPageId;
  fixtures::PageBuilder b(h);
  Bytes header(94, 0);
  header[2] = 94;
  WriteLE<std::uint16_t>(header.data() + 44, 1);  // the interval starts at (1:0)
  for (std::size_t i = 0; i < single_pages.size() && i < 8; ++i) {
    WriteLE<std::uint32_t>(header.data() + 46 + 6 * i, single_pages[i]);
    WriteLE<std::uint16_t>(header.data() + 50 + 6 * i, 1);
  }
  b.AddRow(header);
  Bytes bitmap(4 + kIamBitmapBytes, 0);
  for (std::uint32_t first : extents) {
    const std::uint32_t e = first / kPagesPerExtent;
    bitmap[4 + e / 8] = static_cast<std::uint8_t>(bitmap[4 + e / 8] | (1u << (e % 8)));
  }
  b.AddRow(bitmap);
  Page page = b.Build();
  Checksum(page);
  return page;
}

TEST(PageVerificationTest, TellsEachKindOfDamage) {
  struct Case {
    const char* what;
    std::function<void(Page&)> change;
    bool zero, unformatted, checksum, torn, bad_header;
  };
  const std::vector<Case> cases = {
      {"sound", [](Page&) {}, false, false, false, false, false},
      {"a flipped bit in a row", [](Page& p) { p[200] ^= 0x10; }, false, false, true, false, false},
      {"a flipped bit in the checksum", [](Page& p) { p[61] ^= 0x01; }, false, false, true, false, false},
      {"torn bits intact",
       [](Page& p) {
         WriteLE<std::uint16_t>(p.data() + 4, 0);
         fixtures::TearPage(p, 1);
       },
       false, false, false, false, false},
      {"a sector written late",
       [](Page& p) {
         WriteLE<std::uint16_t>(p.data() + 4, 0);
         fixtures::TearPage(p, 1);
         p[512 * 7 + 511] = static_cast<std::uint8_t>((p[512 * 7 + 511] & 0xFC) | 2);
       },
       false, false, false, true, false},
      {"zeros", [](Page& p) { p.assign(kPageSize, 0); }, true, false, false, false, false},
      {"never formatted", [](Page& p) { for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 3); },
       false, true, false, false, false},
      {"an unknown page type", [](Page& p) { p[1] = 200; Checksum(p); }, false, false, false, false, true},
      {"slots over the rows", [](Page& p) { WriteLE<std::uint16_t>(p.data() + 22, 4000); Checksum(p); },
       false, false, false, false, true},
  };
  for (const Case& c : cases) {
    Page page = TablePage(0);
    c.change(page);
    const PageCheck check = VerifyPage(ByteSpan(page));
    EXPECT_EQ(check.zero_filled, c.zero) << c.what;
    EXPECT_EQ(check.unformatted, c.unformatted) << c.what;
    EXPECT_EQ(check.checksum_failed, c.checksum) << c.what;
    EXPECT_EQ(check.torn, c.torn) << c.what;
    EXPECT_EQ(check.bad_header, c.bad_header) << c.what;
  }
  // A page read for another page id is not the one asked for.
  const Page page = TablePage(2);
  EXPECT_FALSE(VerifyPage(ByteSpan(page), 1, kFirstPage + 2).bad_header);
  EXPECT_TRUE(VerifyPage(ByteSpan(page), 1, kFirstPage + 3).bad_header);
}

TEST(IamPageTest, NamesSinglePagesAndTheExtentsOfItsBitmap) {
  const Page page = IamPage({16, 40, 511224}, {3, 9});
  const auto iam = ReadIamPage(ByteSpan(page));
  ASSERT_TRUE(iam.has_value());
  EXPECT_EQ(iam->single_pages, (std::vector<PageId>{{1, 3}, {1, 9}}));
  EXPECT_EQ(iam->extents, (std::vector<PageId>{{1, 16}, {1, 40}, {1, 511224}}));
  Page cut = page;
  WriteLE<std::uint16_t>(cut.data() + 8190, 8150);  // the header record would run into the slot array
  EXPECT_FALSE(ReadIamPage(ByteSpan(cut)).has_value());
  EXPECT_FALSE(ReadIamPage(ByteSpan(TablePage(0))).has_value());
}

class CompletenessTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("completeness"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a backup of `pages`, opens it and gives the table its layout.
  api::TableCompleteness Check(const std::vector<Page>& pages, std::int64_t rows_catalogued) {
    ScratchFolder::Set(ScratchFolder::BaseFor((dir_ / "scratch").string()));
    fs::create_directories(ScratchFolder::Get());
    fixtures::BackupSpec spec;
    fixtures::SetSpec set;
    set.version = 661;
    set.streams.push_back(fixtures::StreamSpec{pages});
    spec.sets.push_back(set);
    const std::string path = (dir_ / "table.bak").string();
    EXPECT_TRUE(fixtures::WriteBackup(path, spec));
    auto backup = api::BackupFile::Open(path);
    EXPECT_TRUE(backup.ok());
    if (!backup.ok()) return {};
    auto db = backup->OpenDatabase(1, api::OpenOptions{}, nullptr);
    EXPECT_TRUE(db.ok());
    if (!db.ok()) return {};
    TableStore t("dbo.T");
    t.SetColumns("dbo.T", {56, 231}, {"id", "name"}, {4, 100}, {1, 2}, {1, 2}, {10, 0}, {0, 0}, {1, 1});
    t.SetPhysicalColumns({4, -1}, {0, 0}, {1, 2});
    t.SetInRowAllocationUnit(AllocationUnitOf(0, kUnitObject));
    std::string error;
    EXPECT_TRUE(SaveColumnDescriptor(t, ColumnInfoFilePath(kTableId), error)) << error;

    api::CatalogObject table;
    table.id = kTableId;
    table.name = "T";
    table.schema = "dbo";
    table.type = api::ObjectType::kUserTable;
    table.row_count = rows_catalogued;
    api::TableCompleteness result = api::CheckTablePages(**db, table);
    auto cursor = (*db)->OpenTable(kTableId, api::ReadOptions{}, nullptr);
    EXPECT_TRUE(cursor.ok());
    if (!cursor.ok()) return result;
    while ((*cursor)->Next()) {
    }
    api::AddRowsRead(result, (*cursor)->tally());
    return result;
  }

  fs::path dir_;
};

TEST_F(CompletenessTest, CountsWhatTheBackupHoldsOfTheTable) {
  struct Case {
    const char* what;
    std::function<void(std::vector<Page>&)> change;  // pages[0] is the IAM page, [1 + k] table page k
    std::uint64_t expected, present, zero_filled, missing, checksum, torn, rows, from_damaged;
  };
  const std::uint64_t all_rows = kPages * kRowsPerPage;
  const std::vector<Case> cases = {
      {"complete", [](std::vector<Page>&) {}, 8, 8, 0, 0, 0, 0, all_rows, 0},
      {"a wrong checksum, rows still read", [](std::vector<Page>& p) { p[3][4000] ^= 0x40; },
       8, 8, 0, 0, 1, 0, all_rows, kRowsPerPage},
      {"torn bits",
       [](std::vector<Page>& p) {
         Page& page = p[4];
         WriteLE<std::uint16_t>(page.data() + 4, 0);
         fixtures::TearPage(page, 1);
         page[512 * 3 + 511] = static_cast<std::uint8_t>((page[512 * 3 + 511] & 0xFC) | 2);
       },
       8, 8, 0, 0, 0, 1, all_rows, kRowsPerPage},
      {"a zero-filled page in the middle of the chain", [](std::vector<Page>& p) { p[5] = fixtures::ZeroPage(); },
       8, 7, 1, 0, 0, 0, all_rows - kRowsPerPage, 0},
      {"an IAM page naming an extent the backup does not hold",
       [](std::vector<Page>& p) { p[0] = IamPage({kFirstPage, 40}); }, 16, 8, 0, 8, 0, 0, all_rows, 0},
  };
  for (const Case& c : cases) {
    std::vector<Page> pages = {IamPage({kFirstPage})};
    for (std::uint32_t k = 0; k < kPages; ++k) pages.push_back(TablePage(k));
    c.change(pages);
    const api::TableCompleteness t = Check(pages, static_cast<std::int64_t>(all_rows));
    EXPECT_TRUE(t.allocation_known) << c.what;
    EXPECT_EQ(t.pages_expected, c.expected) << c.what;
    EXPECT_EQ(t.pages_present, c.present) << c.what;
    EXPECT_EQ(t.pages_zero_filled, c.zero_filled) << c.what;
    EXPECT_EQ(t.pages_missing, c.missing) << c.what;
    EXPECT_EQ(t.checksum_failures, c.checksum) << c.what;
    EXPECT_EQ(t.torn_pages, c.torn) << c.what;
    EXPECT_EQ(t.rows_recovered, c.rows) << c.what;
    EXPECT_EQ(t.rows_from_damaged_pages, c.from_damaged) << c.what;
    const bool complete = c.present == c.expected && c.checksum + c.torn == 0;
    EXPECT_EQ(t.Complete(), complete) << c.what << ": " << t.Problems();
    EXPECT_EQ(t.Problems().empty(), complete) << c.what;
  }
}

}  // namespace
}  // namespace vx
