// The glimpse of binary values kept off the row, against the values read
// whole: for image columns (a text pointer to a root record) and
// varbinary(max) ones (an in-row root), the length the root states and the
// first bytes are those of the assembled value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/backup_file.h"
#include "api/database.h"
#include "api/sql_type.h"
#include "api/value_format.h"
#include "corpus/corpus_dir.h"
#include "records/export_value.h"
#include "support/file_manager.h"
#include "support/hex_text.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

struct Case {
  const char* backup;
  const char* table;
  std::size_t min_glimpsed;  // off-row values the table is known to hold
};

class LargeValueGlimpseCorpus : public ::testing::TestWithParam<Case> {};

TEST_P(LargeValueGlimpseCorpus, LengthAndHeadMatchTheWholeValue) {
  VX_REQUIRE_CORPUS(corpus);
  const Case c = GetParam();
  const fs::path scratch = testing::MakeTempDir("glimpse-corpus");
  ScratchFolder::Set(ScratchFolder::BaseFor(scratch.string()));
  auto backup = api::BackupFile::Open((corpus / c.backup).string());
  ASSERT_TRUE(backup.ok()) << backup.status().message();
  auto db = backup->OpenDatabase(1, api::OpenOptions{}, nullptr);
  ASSERT_TRUE(db.ok()) << db.status().message();
  const api::CatalogObject* table = (*db)->catalog().FindTable(c.table);
  ASSERT_NE(table, nullptr);

  // The grid's reading (binary left unread) beside the exports' (whole).
  api::ReadOptions grid;
  grid.large_values = api::LargeValues::kText;
  auto glimpsed = (*db)->OpenTable(table->id, grid);
  auto whole = (*db)->OpenTable(table->id, api::ReadOptions{});
  ASSERT_TRUE(glimpsed.ok() && whole.ok());
  std::size_t checked = 0;
  ExportValue exact;
  while ((*glimpsed)->Next()) {
    ASSERT_TRUE((*whole)->Next());
    const api::TableSchema& schema = (*whole)->schema();
    for (std::size_t i = 0; i < schema.columns.size(); ++i) {
      const api::Value value = (*glimpsed)->row()[i];
      if (!value.IsLargeValue() || api::IsLargeTextType(schema.columns[i].type_code)) continue;
      const api::LargeValueGlimpse glimpse = (*glimpsed)->GlimpseLargeValue(i, 16);
      api::FormatExportText((*whole)->row()[i], schema.columns[i], exact);
      ASSERT_FALSE(exact.IsNull());
      ASSERT_TRUE(glimpse.length.has_value()) << c.table << " column " << schema.columns[i].name;
      EXPECT_EQ(*glimpse.length * 2, exact.text.size()) << c.table << " column " << schema.columns[i].name;
      std::string head;
      AppendLowerHex(head, ByteSpan(glimpse.head));
      EXPECT_EQ(head, exact.text.substr(0, head.size()));
      EXPECT_EQ(glimpse.head.size(), std::min<std::uint64_t>(16, *glimpse.length));
      ++checked;
    }
  }
  EXPECT_TRUE((*glimpsed)->status().ok());
  EXPECT_GE(checked, c.min_glimpsed);
  glimpsed->reset();
  whole->reset();
  db->reset();
  CFileManager().DeleteFolderTree(scratch.string());
}

INSTANTIATE_TEST_SUITE_P(
    OffRowBinary, LargeValueGlimpseCorpus,
    ::testing::Values(Case{"nw2008_pristine_thuyluv.bak", "dbo.Categories", 8},
                      Case{"nw2008_pristine_thuyluv.bak", "dbo.Employees", 9},
                      Case{"pubs2012_ugr95.bak", "dbo.pub_info", 8},
                      Case{"nw2005_salmanshariff.bak", "dbo.sysdiagrams", 1}));

}  // namespace
}  // namespace vx
