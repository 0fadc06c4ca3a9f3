#include "writers/output_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests_temp_dir.h"

namespace fs = std::filesystem;
using namespace vx;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vx::testing::MakeTempDir("out"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST_F(OutputFolderTest, AppendWritesHeaderOnceThenUtf16Text) {
  const std::string path = (dir_ / "Schema.sql").string();
  EXPECT_EQ(AppendToFile("AB", path), 8);
  EXPECT_EQ(AppendToFile("é", path), 10);
  EXPECT_EQ(Slurp(path), std::string("\xFF\xFE \0A\0B\0\xE9\0", 10));
  EXPECT_EQ(AppendToFile("x", (dir_ / "no/such/dir/f.sql").string()), 0);
}

TEST_F(OutputFolderTest, AppendReportsFullDiskAsMinusOne) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "skipped: no /dev/full here";
  std::string error;
  EXPECT_EQ(AppendToFile("text", "/dev/full", &error), -1);
  EXPECT_FALSE(error.empty());
}

TEST_F(OutputFolderTest, AppendKeepsSixtyFourBitLengths) {
  const fs::path path = dir_ / "big.sql";
  { std::ofstream(path, std::ios::binary) << "x"; }
  std::error_code ec;
  fs::resize_file(path, (std::uint64_t{5} << 30), ec);  // sparse where the file system allows
  if (ec) GTEST_SKIP() << "skipped: cannot make a large sparse file here";
  EXPECT_EQ(AppendToFile("A", path.string()), static_cast<std::int64_t>((std::uint64_t{5} << 30) + 2));
}

TEST_F(OutputFolderTest, FolderNamesAreDatedAndNeverReused) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 3;
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  EXPECT_EQ(OutputFolderTimeText(when), "05-Mar-24 9.7.3");

  const std::string first = CreateOutputFolder(dir_.string(), "/data/backups/Shop.bak", when);
  const std::string second = CreateOutputFolder(dir_.string() + "/", "/data/backups/Shop.bak", when);
  EXPECT_EQ(first, (dir_ / "Recovered Shop.bak 05-Mar-24 9.7.3").string() + "/");
  EXPECT_EQ(second, (dir_ / "Recovered Shop.bak 05-Mar-24 9.7.3_1").string() + "/");
  EXPECT_TRUE(fs::is_directory(second));
  EXPECT_EQ(CreateOutputFolder(dir_.string(), "Plain.bak", when),
            (dir_ / "Recovered Plain.bak 05-Mar-24 9.7.3").string() + "/");
  EXPECT_EQ(CreateOutputFolder((dir_ / "missing/level").string(), "a.bak", when), "");
}

TEST_F(OutputFolderTest, BatchFileListsEveryDataScriptAndClosesTheScripts) {
  const std::string folder = dir_.string() + "/";
  AppendToFile("CREATE TABLE", folder + "Schema.sql");
  ASSERT_TRUE(WriteBatchFile(folder, 2));
  const std::string bat = Slurp(dir_ / "commit.bat");
  const std::string expected =
      "@echo off\r\n\r\nif x\"%1\" == x\"\" Goto Usage\r\nif x\"%2\" == x\"\" Goto Usage\r\n"
      "if x\"%3\" == x\"\" Goto Usage\r\nif x\"%4\" == x\"\" Goto Usage\r\n\r\n"
      "osql -S %1 -d %2 -U %3 -P %4 -i Schema.sql\r\n"
      "osql -S %1 -d %2 -U %3 -P %4 -i Data0.sql\r\n"
      "osql -S %1 -d %2 -U %3 -P %4 -i Data1.sql\r\n"
      "osql -S %1 -d %2 -U %3 -P %4 -i Data2.sql\r\n"
      "osql -S %1 -d %2 -U %3 -P %4 -i Object.sql\r\necho   Saving Done.....\r\n\r\nGoto Exit\r\n\r\n"
      ":Usage\r\necho Usage\r\necho   commit.bat Server_Name Database_Name User_Name Password\r\ncmd /K\r\n"
      "Exit\r\n\r\n:Exit";
  EXPECT_EQ(bat, expected);

  const std::string sh = Slurp(dir_ / "commit.sh");
  EXPECT_LT(sh.find("-i Schema.sql"), sh.find("-i Data0.sql"));
  EXPECT_LT(sh.find("-i Data2.sql"), sh.find("-i Object.sql"));
  EXPECT_EQ(sh.find("-P"), std::string::npos);  // the password stays off the command line
  EXPECT_NE(sh.find("commit.sh Server_Name Database_Name User_Name Password"), std::string::npos);

  const std::string go("\r\0\n\0G\0O\0", 8);
  EXPECT_EQ(Slurp(dir_ / "Schema.sql").substr(Slurp(dir_ / "Schema.sql").size() - 8), go);
  EXPECT_EQ(Slurp(dir_ / "Data0.sql"), std::string("\xFF\xFE \0", 4) + go);
  EXPECT_EQ(Slurp(dir_ / "Object.sql"), std::string("\xFF\xFE \0", 4) + go);
  EXPECT_FALSE(fs::exists(dir_ / "Data1.sql"));
}

TEST_F(OutputFolderTest, BatchFileForOneDataScript) {
  ASSERT_TRUE(WriteBatchFile(dir_.string(), 0));
  const std::string bat = Slurp(dir_ / "commit.bat");
  EXPECT_NE(bat.find("-i Data0.sql\r\n"), std::string::npos);
  EXPECT_EQ(bat.find("Data1.sql"), std::string::npos);
}
