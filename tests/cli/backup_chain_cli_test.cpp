// Synthetic backups in several files: a differential that changes and
// deletes rows on top of its full backup, a differential of another
// database, and a backup striped over three files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "storage/page_format.h"
#include "support/byte_reader.h"
#include "tests_temp_dir.h"

namespace vx::testing {
namespace {

namespace fs = std::filesystem;
using page_field::kObjectId;
using page_field::kSlotCount;
using page_field::kType;
using fixtures::BackupSpec;
using fixtures::Page;

const Lsn kFullCheckpoint{10, 100, 1};

BackupSpec Full() {
  BackupSpec spec = fixtures::Sql2000CatalogBackup();
  auto& set = spec.sets[0];
  set.first_lsn = set.checkpoint_lsn = kFullCheckpoint;
  set.last_lsn = {10, 120, 1};
  return spec;
}

const Page& CustomersPage(const BackupSpec& spec) {
  for (const Page& page : spec.sets[0].streams[0].pages)
    if (page.size() == kPageSize && page[kType] == kDataPage && U32(ByteSpan(page), kObjectId) == fixtures::kShopCustomersId)
      return page;
  throw std::runtime_error("no Customers page in the fixture");
}

// A differential holding the Customers page as it is later: customer 1
// renumbered 41, customer 3 deleted (the last slot gone).
BackupSpec Differential(const BackupSpec& full, const std::string& database, Lsn base) {
  Page page = CustomersPage(full);
  const std::uint16_t slots = U16(ByteSpan(page), kSlotCount);
  page[kSlotCount] = static_cast<std::uint8_t>(slots - 1);
  // The first record follows the page header; CustomerID is its first
  // fixed column. (The slot array is not read here: on a torn page its
  // last bytes hold torn bits.)
  constexpr std::size_t kFirstRecord = 96;
  if (U32(ByteSpan(page), kFirstRecord + 4) != 1) throw std::runtime_error("customer 1 is not the first record");
  page[kFirstRecord + 4] = 41;

  BackupSpec spec;
  fixtures::SetSpec set = full.sets[0];
  set.kind = 8;
  set.name = "Shop-Differential";
  set.database = database;
  set.date.hour = 18;
  set.first_lsn = set.checkpoint_lsn = {10, 200, 1};
  set.last_lsn = {10, 220, 1};
  set.database_backup_lsn = base;
  set.streams = {fixtures::StreamSpec{{page}}};
  spec.sets.push_back(set);
  return spec;
}

class BackupChainCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("backup-chain-cli"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const BackupSpec& spec) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(fixtures::WriteBackup(path, spec));
    return path;
  }

  fs::path dir_;
};

// A restore reports what the backup lost as export and save do: a warning
// per table, the summary, and exit status 2; the rows it had are written.
TEST_F(BackupChainCli, RestoreReportsRowsTheBackupLost) {
  const BackupSpec full = Full();
  const std::string full_path = Write("full.bak", full);
  const std::string diff_path = Write("diff.bak", Differential(full, "Shop", kFullCheckpoint));

  const CliResult whole = RunCli({"restore", full_path, "--to", (dir_ / "full.sqlite").string()});
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_NE(whole.err.find("complete: "), std::string::npos) << whole.err;
  EXPECT_EQ(whole.err.find("warning:"), std::string::npos) << whole.err;

  const CliResult lost =
      RunCli({"restore", diff_path, "--with", full_path, "--to", (dir_ / "diff.sqlite").string()});
  EXPECT_EQ(lost.exit_code, 2) << lost.err;
  EXPECT_NE(lost.err.find("warning: dbo.Customers: 3 rows catalogued, 2 recovered"), std::string::npos) << lost.err;
  EXPECT_NE(lost.err.find("INCOMPLETE: 1 of "), std::string::npos) << lost.err;
  EXPECT_NE(lost.out.find("restored into"), std::string::npos) << lost.out;
  EXPECT_TRUE(fs::exists(dir_ / "diff.sqlite"));
}

TEST_F(BackupChainCli, ADifferentialChangesAndDeletesRowsOfItsFull) {
  const BackupSpec full = Full();
  const std::string full_path = Write("full.bak", full);
  const std::string diff_path = Write("diff.bak", Differential(full, "Shop", kFullCheckpoint));

  const CliResult before = RunCli({"export", full_path, "dbo.Customers"});
  ASSERT_EQ(before.exit_code, 0) << before.err;
  const CliResult after = RunCli({"export", diff_path, "dbo.Customers", "--with", full_path});
  // The fixture's differential leaves the catalogue's row count (3) as the
  // full backup had it, so the deleted row is reported as not recovered.
  ASSERT_EQ(after.exit_code, 2) << after.err;
  EXPECT_NE(after.err.find("3 rows catalogued, 2 recovered"), std::string::npos) << after.err;
  EXPECT_NE(after.err.find("with the differential " + diff_path), std::string::npos) << after.err;

  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
      out.push_back(text.substr(start, at - start));
    return out;
  };
  const auto old_rows = lines(before.out), new_rows = lines(after.out);
  ASSERT_EQ(old_rows.size(), 4u) << before.out;
  ASSERT_EQ(new_rows.size(), 3u) << after.out;
  EXPECT_EQ(old_rows[1].rfind("1,", 0), 0u) << old_rows[1];
  EXPECT_EQ(new_rows[1].rfind("41,", 0), 0u) << after.out;
  EXPECT_EQ(new_rows[2], old_rows[2]);  // untouched
}

TEST_F(BackupChainCli, ADifferentialOfAnotherDatabaseOrAloneIsRefused) {
  const BackupSpec full = Full();
  const std::string full_path = Write("full.bak", full);
  const std::string other = Write("other.bak", Differential(full, "Warehouse", kFullCheckpoint));
  const std::string later = Write("later.bak", Differential(full, "Shop", {10, 150, 1}));
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c : std::vector<Case>{
           {{"objects", full_path, "--with", other}, "belongs to another full backup"},
           {{"objects", full_path, "--with", later}, "belongs to another full backup"},
           {{"objects", later}, "needs its full backup"},
           {{"export", later, "dbo.Customers", "--with", other}, "needs its full backup"},
       }) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[1];
    EXPECT_TRUE(r.out.empty()) << c.args[1];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(BackupChainCli, ThreeStripesReadAsOneInAnyOrderAndAMissingOneIsNamed) {
  const BackupSpec whole = Full();
  const std::string whole_path = Write("whole.bak", whole);
  // Pages dealt out to three files in turn, as a striped backup deals out
  // its extents (the fixture's database fills only two extents).
  const auto& pages = whole.sets[0].streams[0].pages;
  std::vector<std::string> stripes;
  for (std::uint16_t family = 1; family <= 3; ++family) {
    BackupSpec spec = whole;
    spec.media.known = true;
    spec.media.media_set_id.fill(0x5A);
    spec.media.family_count = 3;
    spec.media.family_sequence = family;
    spec.media.family_id = 1000u + family;
    std::vector<Page> own;
    for (std::size_t k = 0; k < pages.size(); ++k)
      if (k % 3 == family - 1u) own.push_back(pages[k]);
    spec.sets[0].streams = {fixtures::StreamSpec{own}};
    stripes.push_back(Write("stripe" + std::to_string(family) + ".bak", spec));
  }
  ASSERT_GT(pages.size(), 6u);

  for (const std::string table : {"dbo.Customers", "sales.Orders"}) {
    const CliResult expected = RunCli({"export", whole_path, table});
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    const CliResult got =
        RunCli({"export", stripes[1], table, "--with", stripes[2], "--with", stripes[0]});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, expected.out) << table;
  }
  const CliResult missing = RunCli({"objects", stripes[2], "--with", stripes[0]});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("stripe 3 of 3"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("stripe 2 is missing"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace vx::testing
