#include "support/file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/log_manager.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace fs = std::filesystem;
using namespace vx;

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vx::testing::MakeTempDir("scratch");
    ScratchFolder::Set(ScratchFolder::BaseFor(root_.string()));
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ScratchTest, BaseFolderNameIsAppendedWithSeparator) {
  EXPECT_EQ(ScratchFolder::BaseFor("/tmp/x"), "/tmp/x/QuorvelTempBKFData/");
  EXPECT_EQ(ScratchFolder::BaseFor("/tmp/x/"), "/tmp/x/QuorvelTempBKFData/");
}

TEST_F(ScratchTest, ColumnInfoPathCreatesFolderAndUsesGuidWhenUnnamed) {
  CFileManager fm;
  const std::string log = fm.GetColumnInfoFilePath("ErrorLog.txt");
  EXPECT_EQ(log, ScratchFolder::Get() + "COLUMNINFO/ErrorLog.txt");
  EXPECT_TRUE(fs::is_directory(ScratchFolder::Get() + "COLUMNINFO"));

  const std::string a = fm.GetLargeValueFilePath("");
  const std::string b = fm.GetLargeValueFilePath("");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path().string() + "/", ScratchFolder::Get() + "ZOLVEKSQL/");
  EXPECT_EQ(fm.GetRowFileFolder(), ScratchFolder::Get() + "SQLFile/");
  EXPECT_FALSE(fs::exists(fm.GetRowFileFolder()));
}

TEST_F(ScratchTest, GuidNameIsUpperHexInElevenGroups) {
  const std::string g = CFileManager::NewGuidName();
  int dashes = 0;
  for (char c : g) {
    if (c == '-') ++dashes;
    else EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << g;
  }
  EXPECT_EQ(dashes, 4);
  EXPECT_LE(g.size(), 36u);
}

TEST_F(ScratchTest, CreateFolderPathRefusesEmptyOrSeparatorlessPaths) {
  CFileManager fm;
  EXPECT_FALSE(fm.CreateFolderPath(""));
  EXPECT_FALSE(fm.CreateFolderPath("relative"));
  const std::string deep = (root_ / "a/b/c/").string();
  EXPECT_TRUE(fm.CreateFolderPath(deep));
  EXPECT_TRUE(fs::is_directory(deep));
}

TEST_F(ScratchTest, DeleteFolderTreeRemovesNestedContent) {
  CFileManager fm;
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree / "x/y/z");
  std::ofstream(tree / "x/y/z/file.txt") << "data";
  std::ofstream(tree / "top.txt") << "data";
  EXPECT_TRUE(fm.DeleteFolderTree(tree.string()));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_FALSE(fm.DeleteFolderTree(""));
  EXPECT_FALSE(fm.DeleteFolderTree((root_ / "missing").string()));
}

TEST_F(ScratchTest, DeleteFolderTreeNeverFollowsSymbolicLinks) {
  CFileManager fm;
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "keep");
  std::ofstream(outside / "keep/precious.txt") << "keep me";
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree);
  fs::create_directory_symlink(outside, tree / "link_to_dir");
  fs::create_symlink(outside / "keep/precious.txt", tree / "link_to_file");

  EXPECT_TRUE(fm.DeleteFolderTree(tree.string()));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(outside / "keep/precious.txt"));

  // A link given as the root itself is left alone, and so is its target.
  fs::create_directory_symlink(outside, root_ / "root_link");
  EXPECT_FALSE(fm.DeleteFolderTree((root_ / "root_link").string() + "/"));
  EXPECT_TRUE(fs::exists(outside / "keep/precious.txt"));
}

TEST_F(ScratchTest, DeleteFolderTreeReportsUndeletableContent) {
  if (geteuid() == 0) GTEST_SKIP() << "skipped: permissions do not bind the superuser";
  CFileManager fm;
  const fs::path tree = root_ / "locked";
  fs::create_directories(tree / "inner");
  std::ofstream(tree / "inner/file") << "x";
  fs::permissions(tree / "inner", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(fm.DeleteFolderTree(tree.string()));
  fs::permissions(tree / "inner", fs::perms::owner_all);
}

TEST_F(ScratchTest, ErrorLogAppendsLinesAndReadsBackForDisplay) {
  CLogManager log;
  const std::string path = CLogManager::ErrorLogPath();
  EXPECT_EQ(CLogManager::ReadForDisplay(path), "Saving done successfully...");
  log.AppendLine(path, "A");
  log.AppendLine(path, "B");
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "A\r\nB\r\n");
  EXPECT_EQ(CLogManager::ReadForDisplay(path), "A\r\nB\r\n");

  const std::string blank = (root_ / "blank.txt").string();
  log.AppendLine(blank, "");
  log.AppendLine(blank, "");
  EXPECT_EQ(CLogManager::ReadForDisplay(blank), "Saving done successfully...");

  log.AppendLine((root_ / "no/such/folder/log.txt").string(), "dropped");  // silently dropped
}

// A scope makes one backup's folder the base of the calling thread only:
// paths built there land in it, another thread keeps the process-wide base,
// and the base before the scope comes back when it ends.
TEST_F(ScratchTest, ScopeSwitchesTheBaseForItsThreadOnly) {
  const std::string process_base = ScratchFolder::Get();
  const std::string first = (root_ / "first").string();
  const std::string second = (root_ / "second").string() + "/";
  {
    const ScratchFolder::Scope outer(first);
    EXPECT_EQ(ScratchFolder::Get(), first + "/");
    {
      const ScratchFolder::Scope inner(second);
      EXPECT_EQ(ScratchFolder::Get(), second);
      EXPECT_EQ(CFileManager().GetColumnInfoFilePath("ErrorLog.txt"), second + "COLUMNINFO/ErrorLog.txt");
      std::string seen_elsewhere;
      std::thread([&seen_elsewhere] { seen_elsewhere = ScratchFolder::Get(); }).join();
      EXPECT_EQ(seen_elsewhere, process_base);
    }
    EXPECT_EQ(ScratchFolder::Get(), first + "/");
    // An empty scope means no scratch folder, not the process-wide one.
    const ScratchFolder::Scope none("");
    EXPECT_EQ(ScratchFolder::Get(), "");
  }
  EXPECT_EQ(ScratchFolder::Get(), process_base);
}
