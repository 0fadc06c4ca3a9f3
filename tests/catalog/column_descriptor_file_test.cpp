// Saving and loading the per-object column descriptor files.
#include "catalog/column_descriptor_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "support/byte_reader.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class DescriptorFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("colinfo"); }
  void TearDown() override { fs::remove_all(dir_); }

  static std::unique_ptr<TableStore> Sample(const std::vector<std::string>& names) {
    auto owned = std::make_unique<TableStore>();
    TableStore& t = *owned;
    const std::size_t n = names.size();
    std::vector<std::uint32_t> types, lengths, ids;
    std::vector<std::int16_t> refs;
    std::vector<std::uint8_t> precisions, scales;
    std::vector<std::int32_t> flags, seeds, increments;
    for (std::size_t i = 0; i < n; ++i) {
      types.push_back(i % 2 ? 231 : 56);
      lengths.push_back(i % 2 ? 65535 : 4);
      ids.push_back(static_cast<std::uint32_t>(i + 1));
      refs.push_back(i == 0 ? -1 : static_cast<std::int16_t>(i + 1));
      precisions.push_back(static_cast<std::uint8_t>(10 + i));
      scales.push_back(static_cast<std::uint8_t>(i));
      flags.push_back(1);
      seeds.push_back(i == 0 ? -100 : 0);
      increments.push_back(i == 0 ? 5 : 0);
    }
    t.SetColumns("usertable", types, names, lengths, ids, refs, precisions, scales, flags);
    t.SetPhysicalColumns({4, -1, 8}, {0, 0, 3}, {1, 2, 7});
    t.SetIdentityValues(seeds, increments);
    t.SetInRowAllocationUnit(0x0123456789ABCDEFull);
    return owned;
  }

  static void ExpectSame(const TableStore& a, const TableStore& b) {
    const auto &x = a.Columns(), &y = b.Columns();
    EXPECT_EQ(x.type_codes, y.type_codes);
    EXPECT_EQ(x.max_lengths, y.max_lengths);
    EXPECT_EQ(x.names, y.names);
    EXPECT_EQ(x.column_ids, y.column_ids);
    EXPECT_EQ(x.physical_refs, y.physical_refs);
    EXPECT_EQ(x.precisions, y.precisions);
    EXPECT_EQ(x.scales, y.scales);
    EXPECT_EQ(x.read_flags, y.read_flags);
    EXPECT_EQ(a.Physical().leaf_offsets, b.Physical().leaf_offsets);
    EXPECT_EQ(a.Physical().bit_positions, b.Physical().bit_positions);
    EXPECT_EQ(a.Physical().ids, b.Physical().ids);
    EXPECT_EQ(a.IdentitySeeds(), b.IdentitySeeds());
    EXPECT_EQ(a.IdentityIncrements(), b.IdentityIncrements());
    EXPECT_EQ(a.InRowAllocationUnit(), b.InRowAllocationUnit());
  }

  static std::vector<std::uint8_t> Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(DescriptorFileTest, RoundTripKeepsEveryEntryAndTheLayoutIsBlockCounted) {
  const std::string name128 = "\xC3\xA9" + std::string(127, 'x');  // 128 code units
  const auto sample = Sample({name128, "Name", ""});
  const TableStore& saved = *sample;
  const std::string path = (dir_ / "ColumnInfo_7_Temp").string();
  std::string error;
  ASSERT_TRUE(SaveColumnDescriptor(saved, path, error)) << error;
  TableStore loaded;
  ASSERT_TRUE(LoadColumnDescriptor(loaded, path));
  ExpectSame(saved, loaded);

  // C = 3 columns, P = 3 physical columns.
  const auto bytes = Slurp(path);
  const std::size_t c = 3, p = 3;
  const std::size_t expected = 13 * 4 + 4 * c * 3 + 2 * c + c + c + 4 * c + 256 * c + 2 * p + p + 4 * p +
                               4 * c * 2 + 8;
  ASSERT_EQ(bytes.size(), expected);
  const ByteSpan b(bytes);
  EXPECT_EQ(U32(b, 0), 4 * c);                   // type codes
  EXPECT_EQ(U32(b, 4), 56u);
  std::size_t at = 0;
  for (std::size_t size : {4 * c, 4 * c, 4 * c, 2 * c, c, c, 4 * c}) at += 4 + size;
  EXPECT_EQ(U32(b, at), 256 * c);                // names
  EXPECT_EQ(U16(b, at + 4), 0xE9u);              // first code unit of the first slot
  EXPECT_EQ(U64(b, bytes.size() - 8), 0x0123456789ABCDEFull);
}

TEST_F(DescriptorFileTest, NamesLongerThanASlotAreCut) {
  const std::string path = (dir_ / "f").string();
  std::string error;
  ASSERT_TRUE(SaveColumnDescriptor(*Sample({std::string(130, 'a'), std::string(127, 'b') + "\xF0\x9F\x98\x80"}),
                                   path, error));
  TableStore loaded;
  ASSERT_TRUE(LoadColumnDescriptor(loaded, path));
  EXPECT_EQ(loaded.Columns().names[0], std::string(128, 'a'));
  EXPECT_EQ(loaded.Columns().names[1], std::string(127, 'b'));  // half a surrogate pair is not kept
}

TEST_F(DescriptorFileTest, LoadAppendsToWhatTheDescriptorHolds) {
  const std::string path = (dir_ / "f").string();
  std::string error;
  ASSERT_TRUE(SaveColumnDescriptor(*Sample({"c", "d"}), path, error));
  auto owned = Sample({"a", "b"});
  TableStore& t = *owned;
  ASSERT_TRUE(LoadColumnDescriptor(t, path));
  EXPECT_EQ(t.Columns().names, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(t.Columns().column_ids, (std::vector<std::uint32_t>{1, 2, 1, 2}));
  EXPECT_EQ(t.Physical().ids, (std::vector<std::uint32_t>{1, 2, 7, 1, 2, 7}));
  EXPECT_EQ(t.IdentitySeeds(), (std::vector<std::int32_t>{-100, 0, -100, 0}));
}

TEST_F(DescriptorFileTest, SavingOverALongerFileLeavesOnlyTheNewDescriptor) {
  const std::string path = (dir_ / "f").string();
  std::string error;
  ASSERT_TRUE(SaveColumnDescriptor(*Sample({"a", "b", "c", "d"}), path, error));
  const auto shorter = Sample({"x"});
  ASSERT_TRUE(SaveColumnDescriptor(*shorter, path, error));
  TableStore loaded;
  ASSERT_TRUE(LoadColumnDescriptor(loaded, path));
  ExpectSame(*shorter, loaded);
}

TEST_F(DescriptorFileTest, FailuresAndDamagedFiles) {
  TableStore t;
  EXPECT_FALSE(LoadColumnDescriptor(t, (dir_ / "missing").string()));
  EXPECT_EQ(t.Columns().Count(), 0u);

  std::string error;
  EXPECT_FALSE(SaveColumnDescriptor(*Sample({"a"}), (dir_ / "no" / "such" / "folder").string(), error));
  EXPECT_FALSE(error.empty());

  // Every cut of a valid file loads without harm, keeping whole entries only.
  const std::string path = (dir_ / "f").string();
  ASSERT_TRUE(SaveColumnDescriptor(*Sample({"a", "b", "c"}), path, error));
  const auto bytes = Slurp(path);
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
    const std::string part = (dir_ / "part").string();
    std::ofstream(part, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(cut));
    TableStore partial;
    ASSERT_TRUE(LoadColumnDescriptor(partial, part));
    const auto& c = partial.Columns();
    EXPECT_LE(c.Count(), 3u);
    EXPECT_EQ(c.names.size(), c.Count());
    EXPECT_EQ(partial.InRowAllocationUnit(), 0u);
  }

  // A block count far past the end.
  std::vector<std::uint8_t> huge(8, 0);
  WriteLE<std::uint32_t>(huge.data(), 0xFFFFFFF0u);
  std::ofstream((dir_ / "huge").string(), std::ios::binary).write(reinterpret_cast<const char*>(huge.data()), 8);
  TableStore h;
  EXPECT_TRUE(LoadColumnDescriptor(h, (dir_ / "huge").string()));
  EXPECT_EQ(h.Columns().Count(), 1u);
}

TEST_F(DescriptorFileTest, PathIsNamedByTheObjectIdInTheColumnInfoFolder) {
  ScratchFolder::Set(ScratchFolder::BaseFor(dir_.string()));
  EXPECT_EQ(ColumnInfoFileName(2009058193), "ColumnInfo_2009058193_Temp");
  EXPECT_EQ(ColumnInfoFileName(0xFFFFFFFFu), "ColumnInfo_-1_Temp");
  const std::string path = ColumnInfoFilePath(42);
  EXPECT_EQ(path, ScratchFolder::Get() + "COLUMNINFO/ColumnInfo_42_Temp");
  EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
}

}  // namespace
}  // namespace vx
