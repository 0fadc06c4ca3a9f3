#include "storage/table_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/text.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

ITEM Raw(std::vector<std::uint8_t> bytes, std::int32_t large_object = 0) {
  ITEM item;
  item.SetRaw(bytes, large_object);
  return item;
}

void DescribeThreeColumns(TableStore& store) {
  store.SetColumns("SysThings", {56, 231, 165}, {"id", "name", "blob"}, {4, 256, 8000}, {1, 2, 3}, {1, 2, 3},
                   {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
}

// Rows with every kind of value a store must carry: plain bytes, a marker
// with the literal flag, an empty value and a large-object value.
std::vector<std::vector<ITEM>> SampleRows() {
  std::vector<std::vector<ITEM>> rows;
  rows.push_back({Raw({1, 0, 0, 0}), MakeMarker("alpha", 0), Raw({0xDE, 0xAD}, 1)});
  rows.push_back({Raw({2, 0, 0, 0}), MakeMarker(kNullMarker, 1), Raw({})});
  rows.push_back({Raw({0xFF, 0xFF, 0xFF, 0x7F}), MakeMarker(kFormulaMarker, 1), Raw(std::vector<std::uint8_t>(300, 7))});
  return rows;
}

class TableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("tablestore"); }
  void TearDown() override { fs::remove_all(dir_); }

  // A store filled with SampleRows in the given scan mode.
  void Fill(TableStore& store, int scan_mode) {
    DescribeThreeColumns(store);
    for (auto& row : SampleRows()) store.StoreRow(std::move(row), scan_mode, dir_.string());
  }

  // Column value of row k in either mode, the way the catalogue passes fetch it.
  std::optional<ITEM> Fetch(TableStore& store, std::size_t k, std::string_view name) {
    if (store.StorageMode() == 1) {
      store.SelectRow(k);
      return store.GetColumnItem(nullptr, name);
    }
    return store.GetColumnItem(&store.MemoryRows().at(k), name);
  }

  fs::path dir_;
};

TEST_F(TableStoreTest, BothStorageModesGiveTheSameValues) {
  TableStore memory, file;
  Fill(memory, 0);
  Fill(file, 1);
  EXPECT_EQ(memory.StorageMode(), 0);
  EXPECT_EQ(file.StorageMode(), 1);
  ASSERT_EQ(memory.RowCount(), 3u);
  ASSERT_EQ(file.RowCount(), 3u);
  EXPECT_TRUE(fs::exists(dir_ / "SysThings.Dat"));

  for (std::size_t k = 0; k < 3; ++k) {
    for (const char* name : {"id", "name", "blob"}) {
      SCOPED_TRACE(std::to_string(k) + " " + name);
      const auto a = Fetch(memory, k, name);
      const auto b = Fetch(file, k, name);
      ASSERT_TRUE(a.has_value());
      ASSERT_TRUE(b.has_value());
      EXPECT_EQ(a->length, b->length);
      EXPECT_EQ(std::vector<std::uint8_t>(a->Value().begin(), a->Value().end()),
                std::vector<std::uint8_t>(b->Value().begin(), b->Value().end()));
      EXPECT_EQ(a->large_object, b->large_object);
      EXPECT_EQ(a->literal, b->literal);
      if (b->length > 0) {
        // Every value keeps its two terminating zero bytes.
        ASSERT_EQ(b->bytes.size(), b->length + 2u);
        EXPECT_EQ(b->bytes[b->length], 0);
        EXPECT_EQ(b->bytes[b->length + 1], 0);
      }
    }
  }
  EXPECT_EQ(Utf16ToUtf8(Fetch(file, 0, "name")->Value()), "alpha");
  EXPECT_TRUE(Fetch(file, 1, "name")->IsNullMarker());
  EXPECT_EQ(Fetch(file, 2, "blob")->length, 300u);
}

TEST_F(TableStoreTest, UnknownOrMiscasedColumnGivesNothingInBothModes) {
  TableStore memory, file;
  Fill(memory, 0);
  Fill(file, 1);
  for (const char* name : {"Name", "missing", ""}) {
    EXPECT_FALSE(Fetch(memory, 0, name).has_value()) << name;
    EXPECT_FALSE(Fetch(file, 0, name).has_value()) << name;
    EXPECT_EQ(memory.PeekColumnItem(memory.MemoryRows()[0], name), nullptr) << name;
  }
  ASSERT_NE(memory.PeekColumnItem(memory.MemoryRows()[0], "blob"), nullptr);
  EXPECT_EQ(memory.PeekColumnItem(memory.MemoryRows()[0], "blob")->large_object, 1);
}

TEST_F(TableStoreTest, ColumnIndexTakesTheFirstOfEqualNames) {
  TableStore store;
  store.SetColumns("t", {56, 56, 56}, {"a", "b", "a"}, {4, 4, 4}, {1, 2, 3}, {1, 2, 3}, {0, 0, 0}, {0, 0, 0},
                   {1, 1, 1});
  EXPECT_EQ(store.ColumnIndex("a"), 0u);
  EXPECT_EQ(store.ColumnIndex("b"), 1u);
  EXPECT_FALSE(store.ColumnIndex("c").has_value());
}

TEST_F(TableStoreTest, RowFileHoldsPlainValueRecordsAndIgnoresReservedBytes) {
  TableStore file;
  Fill(file, 1);
  const fs::path path = dir_ / "SysThings.Dat";
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // First record: length 4, no large object, no literal, reserved zero, then the value.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(U32(bytes, 0), 4u);
  EXPECT_EQ(I32(bytes, 4), 0);
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[9] | bytes[10] | bytes[11], 0);
  EXPECT_EQ(U32(bytes, 12), 1u);

  // Garbage in the reserved bytes of every record changes nothing.
  for (std::size_t at = 0; at + 12 <= bytes.size();) {
    bytes[at + 9] = bytes[at + 10] = bytes[at + 11] = 0xEE;
    at += 12 + U32(bytes, at);
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  file.SelectRow(2);
  const auto blob = file.GetColumnItem(nullptr, "blob");
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->length, 300u);
  EXPECT_EQ(blob->bytes[299], 7);
}

TEST_F(TableStoreTest, DamagedOrMissingRowFileGivesNothing) {
  TableStore file;
  Fill(file, 1);
  const fs::path path = dir_ / "SysThings.Dat";
  // Cut the last value short: its header promises more bytes than remain.
  fs::resize_file(path, fs::file_size(path) - 10);
  file.SelectRow(2);
  EXPECT_FALSE(file.GetColumnItem(nullptr, "blob").has_value());
  EXPECT_TRUE(file.GetColumnItem(nullptr, "id").has_value());

  // A row number that was never stored selects nothing.
  file.SelectRow(17);
  EXPECT_FALSE(file.GetColumnItem(nullptr, "id").has_value());

  fs::remove(path);
  file.SelectRow(0);
  EXPECT_FALSE(file.GetColumnItem(nullptr, "id").has_value());
}

TEST_F(TableStoreTest, RowThatCannotBeWrittenIsLostButLaterRowsAreKept) {
  TableStore file;
  DescribeThreeColumns(file);
  auto rows = SampleRows();
  file.StoreRow(std::move(rows[0]), 1, (dir_ / "missing-folder").string());
  EXPECT_EQ(file.RowCount(), 0u);
  file.StoreRow(std::move(rows[1]), 1, dir_.string());
  ASSERT_EQ(file.RowCount(), 1u);
  file.SetRowFilePath((dir_ / "SysThings.Dat").string());
  file.SelectRow(0);
  const auto id = file.GetColumnItem(nullptr, "id");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(U32(id->Value(), 0), 2u);
}

TEST_F(TableStoreTest, RowFileReadsBetweenAppendsSeeEveryRow) {
  // Rows stored after a row was read must land after it, and a row read
  // once must not be answered for the next row selected.
  TableStore file;
  DescribeThreeColumns(file);
  auto rows = SampleRows();
  file.StoreRow(std::move(rows[0]), 1, dir_.string());
  file.SelectRow(0);
  ASSERT_TRUE(file.GetColumnItem(nullptr, "blob").has_value());
  file.StoreRow(std::move(rows[1]), 1, dir_.string());
  file.StoreRow(std::move(rows[2]), 1, dir_.string());
  ASSERT_EQ(file.RowCount(), 3u);
  const std::uint32_t expected_ids[] = {1, 2, 0x7FFFFFFF};
  for (std::size_t k : {2u, 0u, 1u, 2u}) {
    file.SelectRow(k);
    const auto blob = file.GetColumnItem(nullptr, "blob");
    const auto id = file.GetColumnItem(nullptr, "id");
    ASSERT_TRUE(id.has_value()) << k;
    EXPECT_EQ(U32(id->Value(), 0), expected_ids[k]) << k;
    ASSERT_TRUE(blob.has_value()) << k;
    EXPECT_EQ(blob->length, k == 2 ? 300u : k == 0 ? 2u : 0u) << k;
  }
}

TEST_F(TableStoreTest, MemoryRowShorterThanTheDescriptorGivesNothing) {
  TableStore store;
  DescribeThreeColumns(store);
  store.StoreRow({Raw({9, 0, 0, 0})}, 0, "");
  EXPECT_TRUE(store.GetColumnItem(&store.MemoryRows()[0], "id").has_value());
  EXPECT_FALSE(store.GetColumnItem(&store.MemoryRows()[0], "blob").has_value());
  EXPECT_FALSE(store.GetColumnItem(nullptr, "id").has_value());
}

TEST_F(TableStoreTest, DescriptionSettersAndReset) {
  TableStore store("SysThings");
  // Short attribute lists are padded rather than read past their end.
  store.SetColumns("SysThings", {56, 231}, {"id"}, {4}, {1, 2}, {1}, {}, {}, {1});
  ASSERT_EQ(store.Columns().Count(), 2u);
  EXPECT_EQ(store.Columns().names[1], "");
  EXPECT_EQ(store.Columns().physical_refs[1], -1);
  EXPECT_EQ(store.Columns().read_flags[1], 1);
  // Set columns appends; set physical columns replaces.
  store.SetColumns("SysThings", {48}, {"x"}, {1}, {3}, {3}, {0}, {0}, {1});
  EXPECT_EQ(store.Columns().Count(), 3u);
  store.SetPhysicalColumns({4, -1, 8}, {0, 0, 3}, {1, 2, 3});
  store.SetPhysicalColumns({4, -1}, {0}, {1, 2});
  ASSERT_EQ(store.Physical().leaf_offsets.size(), 2u);
  EXPECT_EQ(store.Physical().bit_positions[1], 0);

  store.AddReadPage(12);
  store.AddReadPage(12);
  EXPECT_TRUE(store.HasReadPage(12));
  store.StoreRow({Raw({1}), Raw({2}), Raw({3})}, 0, "");
  store.SetInRowAllocationUnit(0x1234);
  store.ResetStore();
  EXPECT_EQ(store.Columns().Count(), 0u);
  EXPECT_TRUE(store.Physical().leaf_offsets.empty());
  EXPECT_EQ(store.RowCount(), 0u);
  EXPECT_EQ(store.ReadPageCount(), 0u);
  EXPECT_EQ(store.InRowAllocationUnit(), 0u);
}

}  // namespace
}  // namespace vx
