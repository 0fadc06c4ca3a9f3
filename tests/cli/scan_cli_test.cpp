// The "pages" and "systable" verbs on a small synthetic backup.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run_cli.h"
#include "engine/scan_pages.h"
#include "fixtures/mtf_builder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::RunCli;
using testing::SysPage;

class ScanCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("scancli");
    fixtures::BackupSpec spec;
    fixtures::SetSpec set;
    set.version = 869;
    fixtures::StreamSpec first, second;
    first.pages = {testing::PlainPage(15, {0}), SysPage(34, 1, {20}, {0}, {21}, {7}),
                   SysPage(34, 1, {21}, {20}, {0}, {8}), testing::PlainPage(8, {2})};
    second.pages = {testing::PlainPage(8, {2})};
    set.streams = {first, second};
    spec.sets.push_back(set);
    file_ = (dir_ / "small.bak").string();
    ASSERT_TRUE(fixtures::WriteBackup(file_, spec));
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string file_;
};

TEST_F(ScanCliTest, PagesCountsTypesCopiesAndStores) {
  auto r = RunCli({"pages", file_});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("page type\tpages\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n1\t2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n8\t1\n"), std::string::npos) << r.out;  // the re-sent GAM counts once
  EXPECT_NE(r.out.find("superseded copies\t1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SysSchObjs\t2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SysRSCols\t0\n"), std::string::npos) << r.out;
}

TEST_F(ScanCliTest, SystableListsRowsAlikeInBothModes) {
  auto standard = RunCli({"systable", file_, "SysSchObjs"});
  ASSERT_EQ(standard.exit_code, 0) << standard.err;
  auto advanced = RunCli({"systable", file_, "sysschobjs", "--advanced", "--set", "1"});
  ASSERT_EQ(advanced.exit_code, 0) << advanced.err;
  EXPECT_EQ(standard.out, advanced.out);
  EXPECT_EQ(standard.out.rfind("id\tname\tnsid\t", 0), 0u) << standard.out;
  EXPECT_NE(standard.out.find("\n7\tobj7\t0\t"), std::string::npos) << standard.out;
  EXPECT_NE(standard.out.find("\n8\tobj8\t0\t"), std::string::npos) << standard.out;
}

TEST_F(ScanCliTest, RefusesUnknownSetsAndTables) {
  auto no_set = RunCli({"systable", file_, "SysSchObjs", "--set", "2"});
  EXPECT_NE(no_set.exit_code, 0);
  EXPECT_NE(no_set.err.find("there is no backup set 2"), std::string::npos) << no_set.err;
  auto no_table = RunCli({"systable", file_, "SysObjects"});
  EXPECT_NE(no_table.exit_code, 0);
  EXPECT_NE(no_table.err.find("no system table \"SysObjects\""), std::string::npos) << no_table.err;
  auto missing = RunCli({"pages", (dir_ / "missing.bak").string()});
  EXPECT_NE(missing.exit_code, 0);
}

}  // namespace
}  // namespace vx
