// Moved heap rows of a real backup: the Northwind variant whose heaps hold
// hundreds of forwarded records. Every one is read once and its links to
// its stub check out; asking for deleted rows leaves the live rows as they
// were.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/backup_file.h"
#include "api/database.h"
#include "corpus/corpus_dir.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(MovedRowsCorpusTest, EveryForwardedRecordOfTheNorthwindVariantLinksBackToItsStub) {
  VX_REQUIRE_CORPUS(dir);
  const fs::path scratch = testing::MakeTempDir("movedcorpus");
  ScratchFolder::Set(ScratchFolder::BaseFor((scratch / "scratch").string()));
  fs::create_directories(ScratchFolder::Get());
  auto file = api::BackupFile::Open((dir / "nw2008_variantschema_mikhailtarrasov.bak").string());
  ASSERT_TRUE(file.ok()) << file.status().message();
  auto db = file->OpenDatabase(1, api::OpenOptions{}, nullptr);
  ASSERT_TRUE(db.ok()) << db.status().message();

  std::uint64_t moved = 0;
  for (const api::CatalogObject& table : (*db)->catalog().Objects()) {
    if (!table.IsUserTable()) continue;
    api::ReadTally live;
    for (const bool include_deleted : {false, true}) {
      api::ReadOptions options;
      options.include_deleted = include_deleted;
      auto cursor = (*db)->OpenTable(table.id, options, nullptr);
      ASSERT_TRUE(cursor.ok()) << table.Label();
      std::uint64_t marked_live = 0;
      while ((*cursor)->Next()) {
        const ByteSpan marker = (*cursor)->row()[0].Bytes();
        marked_live += include_deleted && marker.size() == 1 && marker[0] == 0 ? 1 : 0;
      }
      const api::ReadTally tally = (*cursor)->tally();
      EXPECT_EQ(tally.moved_rows_missing, 0u) << table.Label();
      EXPECT_EQ(tally.moved_rows_unmatched, 0u) << table.Label();
      if (!include_deleted) {
        live = tally;
        EXPECT_EQ(static_cast<std::int64_t>(tally.rows), table.row_count.value_or(-1)) << table.Label();
        moved += tally.moved_rows;
      } else {
        EXPECT_EQ(tally.rows, live.rows) << table.Label();
        EXPECT_EQ(marked_live, live.rows) << table.Label();
      }
    }
  }
  EXPECT_EQ(moved, 573u);
  db->reset();
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace vx
