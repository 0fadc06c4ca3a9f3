#include "backup/database_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backup/mtf_date.h"
#include "fixtures/example_backup.h"
#include "fixtures/mtf_builder.h"
#include "tests_temp_dir.h"

namespace fs = std::filesystem;
using namespace vx;
using namespace vx::fixtures;

namespace {

class DatabaseInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vx::testing::MakeTempDir("dbinfo"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<CSetName> Inspect(const BackupSpec& spec) {
    const std::string path = (dir_ / "f.bak").string();
    EXPECT_TRUE(WriteBackup(path, spec));
    return CDatabaseInfo(path).TakeSets();
  }
  fs::path dir_;
};

StreamSpec Stream(std::size_t pages) {
  StreamSpec s;
  for (std::size_t i = 0; i < pages; ++i) s.pages.push_back(HeaderPage(1, 1, static_cast<std::uint32_t>(i), 7));
  return s;
}

}  // namespace

TEST_F(DatabaseInfoTest, OneFullSetAtBothBlockSizes) {
  for (std::size_t block : {512u, 4096u}) {
    BackupSpec spec;
    spec.block_size = block;
    SetSpec set;
    set.version = 869;
    set.name = "Shop-Full Database Backup";
    set.database = "Shop";
    set.streams.push_back(Stream(24));
    spec.sets.push_back(set);
    const auto plan = PlanStreams(spec);
    const auto sets = Inspect(spec);
    ASSERT_EQ(sets.size(), 1u) << "block " << block;
    const CSetName& s = sets[0];
    EXPECT_EQ(s.kind_text, "Full Backup");
    EXPECT_EQ(s.set_name, "Shop-Full Database Backup");
    EXPECT_EQ(s.database_name, "Shop");
    EXPECT_EQ(s.version, 869);
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(s.data_offset, plan[0][0].header_offset + 24);
    EXPECT_EQ(s.data_offset, plan[0][0].data_offset);
    EXPECT_EQ(s.data_length, 24u * 8192);
    EXPECT_EQ(s.date_text, "17 May 2020 02:30:15 PM");
    ASSERT_EQ(s.streams.size(), 1u);
  }
}

TEST_F(DatabaseInfoTest, KindCodesGiveTheirTexts) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {4, "Full Backup"}, {8, "Differential Backup"}, {6, "Copy Only Backup"}, {5, ""}, {0, ""}};
  for (auto [code, text] : cases) {
    BackupSpec spec;
    SetSpec set;
    set.kind = code;
    set.streams.push_back(Stream(8));
    spec.sets.push_back(set);
    const auto sets = Inspect(spec);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].kind_text, text) << code;
  }
}

TEST_F(DatabaseInfoTest, TwoSetsWithDifferentDatesAreListedInFileOrder) {
  BackupSpec spec;
  SetSpec a;
  a.name = "first";
  a.version = 611;
  a.streams.push_back(Stream(16));
  SetSpec b = a;
  b.name = "second";
  b.kind = 8;
  b.date.day = 19;
  b.version = 612;
  spec.sets = {a, b};
  const auto plan = PlanStreams(spec);
  const auto sets = Inspect(spec);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].set_name, "first");
  EXPECT_EQ(sets[1].set_name, "second");
  EXPECT_EQ(sets[1].kind_text, "Differential Backup");
  EXPECT_EQ(sets[1].version, 612);
  EXPECT_EQ(sets[1].data_offset, plan[1][0].data_offset);
}

TEST_F(DatabaseInfoTest, SecondStreamOfASetIsKeptButTheEntryUsesTheFirst) {
  BackupSpec spec;
  spec.block_size = 4096;
  SetSpec set;
  set.version = 904;
  set.streams = {Stream(40), Stream(16)};
  spec.sets.push_back(set);
  const auto plan = PlanStreams(spec);
  const auto sets = Inspect(spec);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].data_offset, plan[0][0].data_offset);
  EXPECT_EQ(sets[0].data_length, 40u * 8192);
  ASSERT_EQ(sets[0].streams.size(), 2u);
  EXPECT_EQ(sets[0].streams[1].offset, plan[0][1].data_offset);
  EXPECT_EQ(sets[0].streams[1].length, 16u * 8192);
}

TEST_F(DatabaseInfoTest, LengthIsRoundedDownToWholeWindows) {
  BackupSpec spec;
  SetSpec set;
  StreamSpec s = Stream(12);
  s.pad_to_extent = false;  // 12 pages: 98306 bytes, 65536 of them counted
  set.streams.push_back(s);
  spec.sets.push_back(set);
  const auto sets = Inspect(spec);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].data_length, 65536u);
}

TEST_F(DatabaseInfoTest, CompressedStreamIsFlagged) {
  BackupSpec spec;
  SetSpec set;
  StreamSpec s = Stream(8);
  s.media_attributes = 0x12;
  set.streams.push_back(s);
  spec.sets.push_back(set);
  const auto sets = Inspect(spec);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_TRUE(sets[0].HasCompressedStream());
}

TEST_F(DatabaseInfoTest, MissingFileSaysInaccessibleAndListsNothing) {
  CDatabaseInfo info((dir_ / "nope.bak").string());
  EXPECT_EQ(info.Message(), "file inaccessible");
  EXPECT_TRUE(info.Sets().empty());
}

TEST_F(DatabaseInfoTest, ZeroLengthFieldsCannotStallTheSearch) {
  // Tags whose skip distance is zero, repeated across a file.
  std::vector<std::uint8_t> bytes(200000, 0);
  for (std::size_t at = 0; at + 24 < bytes.size(); at += 97) {
    const char* tag = (at / 97) % 3 == 0 ? "MSCI" : ((at / 97) % 3 == 1 ? "MQDA" : "MQCI");
    std::copy(tag, tag + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const std::string path = (dir_ / "zeros.bak").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  CDatabaseInfo info(path);  // must return
  for (const CSetName& s : info.Sets()) EXPECT_EQ(s.data_length, 0u);
}

TEST(MtfDate, DecodesAndFormatsInLocalTime) {
  std::uint8_t raw[5];
  EncodeMtfDate({2009, 3, 12, 3, 18, 33}, raw);
  const MtfDate d = DecodeMtfDate(ByteSpan(raw, 5));
  EXPECT_EQ(d.year, 2009);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 12);
  EXPECT_EQ(d.hour, 3);
  EXPECT_EQ(d.minute, 18);
  EXPECT_EQ(d.second, 33);
  EXPECT_EQ(FormatSetDate(d), "12 Mar 2009 03:18:33 AM");
  EXPECT_EQ(FormatSetDate({1850, 1, 1, 0, 0, 0}), FormatSetDate({1970, 1, 1, 0, 0, 0}));
}

TEST(MtfString, StopsAtZeroAndTakesAtMost259Characters) {
  std::vector<std::uint8_t> block(2000, 0);
  WriteLE<std::uint16_t>(block.data() + 64, 1200);
  WriteLE<std::uint16_t>(block.data() + 66, 100);
  for (std::size_t i = 0; i < 600; ++i) block[100 + 2 * i] = 'x';
  EXPECT_EQ(ReadMtfString(block, 64), std::string(259, 'x'));
  block[100 + 2 * 5] = 0;
  EXPECT_EQ(ReadMtfString(block, 64), "xxxxx");
}

TEST(VersionLabels, KnownNumbersHaveLabels) {
  EXPECT_EQ(VersionLabel(539), "(SQL Server 2000)");
  EXPECT_EQ(VersionLabel(661), "(SQL Server 2008R2)");
  EXPECT_EQ(VersionLabel(904), "(SQL Server 2019)");
  EXPECT_EQ(VersionLabel(957), "(SQL Server 2022)");
  EXPECT_EQ(VersionLabel(859), "");
  EXPECT_EQ(VersionFamilyOf(539), 0);
  EXPECT_EQ(VersionFamilyOf(611), 1);
  EXPECT_EQ(VersionFamilyOf(612), 1);
  EXPECT_EQ(VersionFamilyOf(655), 2);
}
