// Which records a table cursor gives: moved heap rows once, at their new
// place, with the links between stub and forwarded record checked; deleted
// rows only when asked for, behind the marker column; and values of
// compressed rows that cannot be rebuilt counted as lost.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/backup_file.h"
#include "api/completeness.h"
#include "api/database.h"
#include "api/value_format.h"
#include "catalog/column_descriptor_file.h"
#include "fixtures/compressed_builder.h"
#include "fixtures/example_backup.h"
#include "fixtures/page_builder.h"
#include "records/export_value.h"
#include "storage/page_format.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::LE;
using fixtures::RowSpec;

constexpr std::uint32_t kHeapId = 600;
constexpr std::uint32_t kHeapUnit = 1100;
constexpr std::uint32_t kPackedId = 601;
constexpr std::uint32_t kPackedUnit = 1101;
constexpr std::uint32_t kAbsentPage = 40;  // named by pointers, never in the backup

Bytes RowIdBytes(std::uint32_t page, std::uint16_t slot) {
  Bytes b = LE<std::uint32_t>(page);
  for (std::uint8_t x : LE<std::uint16_t>(1)) b.push_back(x);
  for (std::uint8_t x : LE<std::uint16_t>(slot)) b.push_back(x);
  return b;
}

// id int, name nvarchar, note nvarchar (NULL in every row: left out).
RowSpec HeapRow(std::int32_t id, const std::string& name, std::uint8_t type = 0) {
  RowSpec row;
  row.record_type = type;
  row.Put<std::int32_t>(4, id);
  row.null_bits = {false, false, true};
  row.AddVar(fixtures::Utf16(name));
  return row;
}

RowSpec Forwarded(std::int32_t id, const std::string& name, std::uint32_t stub_page, std::uint16_t stub_slot) {
  RowSpec row = HeapRow(id, name, 1);
  Bytes back = {0x00, 0x04};
  for (std::uint8_t x : RowIdBytes(stub_page, stub_slot)) back.push_back(x);
  row.AddVar(back, true);
  return row;
}

Bytes Stub(std::uint32_t page, std::uint16_t slot) {
  Bytes b = {0x04};
  for (std::uint8_t x : RowIdBytes(page, slot)) b.push_back(x);
  return b;
}

fixtures::Page HeapPage(std::uint32_t page_id, const std::vector<Bytes>& records) {
  fixtures::PageHeaderSpec h;
  h.object_id = kHeapUnit;
  h.page_id = page_id;
  fixtures::PageBuilder b(h);
  for (const Bytes& r : records) b.AddRow(r);
  return b.Build();
}

class MovedAndDeletedRows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("moved");
    ScratchFolder::Set(ScratchFolder::BaseFor((dir_ / "scratch").string()));
    fs::create_directories(ScratchFolder::Get());

    fixtures::Page pfs = fixtures::HeaderPage(11, 1, 1, 0);
    for (std::uint32_t p : {16u, 17u, 18u}) pfs[100 + p] = 0x40;  // page 20 is free

    RowSpec broken_ghost = HeapRow(8, "cut", 6);
    broken_ghost.fixed_end_override = 9000;
    RowSpec no_bitmap = Forwarded(5, "e", 41, 0);  // its stub's page is not in the backup
    no_bitmap.null_bitmap = false;
    no_bitmap.column_count = 3;
    const std::vector<fixtures::Page> pages = {
        pfs,
        HeapPage(16, {EncodeRow(HeapRow(1, "a")), Stub(17, 0), EncodeRow(HeapRow(3, "c", 6)), Stub(kAbsentPage, 0),
                      EncodeRow(broken_ghost), EncodeRow(HeapRow(6, "f", 7))}),
        HeapPage(17, {EncodeRow(Forwarded(2, "b", 16, 1)),
                      // Its back pointer names a primary record, not a stub.
                      EncodeRow(Forwarded(4, "d", 16, 0)), EncodeRow(no_bitmap)}),
        HeapPage(20, {EncodeRow(HeapRow(9, "old")), Stub(17, 0)}),
        PackedPage(18),
    };

    fixtures::BackupSpec spec;
    fixtures::SetSpec set;
    set.version = 661;
    set.streams.push_back(fixtures::StreamSpec{pages});
    spec.sets.push_back(set);
    const std::string path = (dir_ / "moved.bak").string();
    ASSERT_TRUE(fixtures::WriteBackup(path, spec));
    auto backup = api::BackupFile::Open(path);
    ASSERT_TRUE(backup.ok()) << backup.status().message();
    auto db = backup->OpenDatabase(1, api::OpenOptions{}, nullptr);
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db).value();

    std::string error;
    TableStore heap("dbo.Heap");
    heap.SetColumns("dbo.Heap", {56, 231, 231}, {"id", "name", "Deleted"}, {4, 100, 100}, {1, 2, 3}, {1, 2, 3},
                    {10, 0, 0}, {0, 0, 0}, {1, 1, 1});
    heap.SetPhysicalColumns({4, -1, -2}, {0, 0, 0}, {1, 2, 3});
    heap.SetInRowAllocationUnit(AllocationUnitOf(0, kHeapUnit));
    ASSERT_TRUE(SaveColumnDescriptor(heap, ColumnInfoFilePath(kHeapId), error)) << error;

    TableStore packed("dbo.Packed");
    packed.SetColumns("dbo.Packed", {56, 167}, {"id", "code"}, {4, 20}, {1, 2}, {1, 2}, {10, 0}, {0, 0}, {1, 1});
    packed.SetPhysicalColumns({4, -1}, {0, 0}, {1, 2});
    packed.SetInRowAllocationUnit(AllocationUnitOf(0, kPackedUnit));
    ASSERT_TRUE(SaveColumnDescriptor(packed, ColumnInfoFilePath(kPackedId), error)) << error;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A row-compressed page: the second row names a dictionary entry the page
  // does not have.
  static fixtures::Page PackedPage(std::uint32_t page_id) {
    fixtures::PageHeaderSpec h;
    h.object_id = kPackedUnit;
    h.page_id = page_id;
    const Bytes code = {'X', '1'};
    return fixtures::CompressedDataPage(
        h, std::nullopt,
        {{0, {fixtures::CdStored(fixtures::CompressedInt(1)), fixtures::CdStored(code)}},
         {0, {fixtures::CdStored(fixtures::CompressedInt(2)), fixtures::CdSymbol(3)}}});
  }

  struct Read {
    std::vector<std::vector<std::string>> rows;  // each value's export text, "NULL" for NULL
    std::vector<std::string> columns;
    api::ReadTally tally;
  };

  Read ReadAll(std::uint32_t table, bool include_deleted) {
    Read out;
    api::ReadOptions options;
    options.include_deleted = include_deleted;
    auto cursor = db_->OpenTable(table, options, nullptr);
    EXPECT_TRUE(cursor.ok()) << cursor.status().message();
    if (!cursor.ok()) return out;
    const api::TableSchema& schema = (*cursor)->schema();
    for (const api::Column& c : schema.columns) out.columns.push_back(c.name);
    ExportValue text;
    while ((*cursor)->Next()) {
      std::vector<std::string> texts;
      const api::Row row = (*cursor)->row();
      for (std::size_t i = 0; i < row.size(); ++i) {
        api::FormatExportText(row[i], schema.columns[i], text);
        texts.push_back(text.IsNull() ? "NULL" : text.text);
      }
      out.rows.push_back(texts);
    }
    EXPECT_TRUE((*cursor)->status().ok());
    out.tally = (*cursor)->tally();
    return out;
  }

  fs::path dir_;
  std::unique_ptr<api::Database> db_;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(MovedAndDeletedRows, MovedRowsAreReadOnceAtTheirNewPlaceAndBrokenLinksCounted) {
  const Read read = ReadAll(kHeapId, false);
  EXPECT_EQ(read.columns, (std::vector<std::string>{"id", "name", "Deleted"}));
  // The stubs give nothing; the back pointer is no column's value.
  EXPECT_EQ(read.rows, (Rows{{"1", "a", "NULL"}, {"2", "b", "NULL"}, {"4", "d", "NULL"}, {"5", "e", "NULL"}}));
  EXPECT_EQ(read.tally.rows, 4u);
  EXPECT_EQ(read.tally.moved_rows, 3u);
  EXPECT_EQ(read.tally.moved_rows_missing, 1u);    // the stub pointing to page 40
  EXPECT_EQ(read.tally.moved_rows_unmatched, 1u);  // row 4
  EXPECT_EQ(read.tally.deleted_rows, 0u);

  api::TableCompleteness t;
  t.label = "dbo.Heap";
  api::AddRowsRead(t, read.tally);
  EXPECT_FALSE(t.Complete());
  EXPECT_EQ(t.Problems(),
            "1 moved row whose new place is not in the backup; "
            "1 moved row whose old place does not point to it (read anyway)");
}

TEST_F(MovedAndDeletedRows, DeletedRowsComeBehindTheMarkerColumnWhenAskedFor) {
  const Read read = ReadAll(kHeapId, true);
  // A user column "Deleted" moves the marker's name aside.
  EXPECT_EQ(read.columns, (std::vector<std::string>{"_deleted", "id", "name", "Deleted"}));
  EXPECT_EQ(read.rows, (Rows{{"0", "1", "a", "NULL"},
                             {"1", "3", "c", "NULL"},
                             {"1", "6", "f", "NULL"},
                             {"0", "2", "b", "NULL"},
                             {"0", "4", "d", "NULL"},
                             {"0", "5", "e", "NULL"},
                             {"2", "9", "old", "NULL"}}));
  EXPECT_EQ(read.tally.rows, 4u);  // live rows only: the catalogue's count is still met
  EXPECT_EQ(read.tally.deleted_rows, 3u);
  EXPECT_EQ(read.tally.deleted_rows_skipped, 1u);  // the ghost whose layout is broken
  // The stub of the free page is stale: it is neither checked nor counted.
  EXPECT_EQ(read.tally.moved_rows_missing, 1u);
}

TEST_F(MovedAndDeletedRows, CompressedValuesThatCannotBeRebuiltAreCountedAsLost) {
  const Read read = ReadAll(kPackedId, false);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0], (std::vector<std::string>{"1", "X1"}));
  EXPECT_EQ(read.tally.unreadable_values, 1u);
  api::TableCompleteness t;
  api::AddRowsRead(t, read.tally);
  EXPECT_FALSE(t.Complete());
  EXPECT_EQ(t.Problems(), "1 compressed value that could not be rebuilt (written as NULL)");
}

TEST(DeletedColumnName, StepsAsideFromUserColumnsOfAnyCase) {
  api::TableSchema table;
  EXPECT_EQ(api::DeletedColumnName(table), "deleted");
  for (const char* name : {"id", "DELETED", "_Deleted"}) {
    api::Column column;
    column.name = name;
    table.columns.push_back(column);
  }
  EXPECT_EQ(api::DeletedColumnName(table), "__deleted");
}

}  // namespace
}  // namespace vx
