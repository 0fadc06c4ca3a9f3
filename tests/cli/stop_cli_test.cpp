// A save or export stopped by SIGINT or SIGTERM: it ends at a whole row,
// leaves no scratch folder, marks its output folder INCOMPLETE and exits
// with 128 + the signal; a second signal ends it at once. The program sends
// itself the signal at a given stop check (VEXMORA_TEST_SIGNAL), so where it
// stops does not depend on timing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::RunCli;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the program with the signal hook set and TMPDIR pointing at a folder
// of its own, so that a scratch folder left behind would be seen.
struct StoppedRun {
  CliResult result;
  std::vector<std::string> left_in_tmp;
};

StoppedRun RunStopped(const std::string& signal_hook, const std::vector<std::string>& args) {
  const testing::ScopedTempDir tmp("stoptmp");
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  ::setenv("VEXMORA_TEST_SIGNAL", signal_hook.c_str(), 1);
  StoppedRun run;
  run.result = RunCli(args);
  ::unsetenv("VEXMORA_TEST_SIGNAL");
  if (old_tmp) ::setenv("TMPDIR", saved_tmp.c_str(), 1);
  else ::unsetenv("TMPDIR");
  for (const auto& e : fs::directory_iterator(tmp.path())) run.left_in_tmp.push_back(e.path().filename().string());
  return run;
}

// The one folder a save created inside `out`.
fs::path SavedFolder(const fs::path& out) {
  for (const auto& e : fs::directory_iterator(out))
    if (e.is_directory()) return e.path();
  return {};
}

class StopCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixtures::WriteBackup(path_.string(), fixtures::Sql2000CatalogBackup())); }

  testing::ScopedTempDir dir_{"stopcli"};
  fs::path path_ = dir_.path() / "shop2000.bak";
};

TEST_F(StopCli, StoppedRunsMarkTheirOutputAndLeaveNoScratch) {
  struct Case {
    std::string name;
    std::string signal_hook;
    std::vector<std::string> args;  // after the file; "OUT" is the output folder
    int exit_code;
    bool save;
  };
  const std::vector<Case> cases = {
      {"export, one process, SIGINT", "INT:2", {"export", "FILE", "--all", "--out", "OUT", "--jobs", "1"}, 130, false},
      {"export, two processes, SIGTERM", "TERM:2", {"export", "FILE", "--all", "--out", "OUT", "--jobs", "2"}, 143,
       false},
      {"save, SIGINT", "INT:5", {"save", "FILE", "--out", "OUT"}, 130, true},
      {"save, SIGTERM", "TERM:5", {"save", "FILE", "--out", "OUT"}, 143, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ScopedTempDir out("stopout");
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("FILE"), path_.string());
    std::replace(args.begin(), args.end(), std::string("OUT"), out.path().string());
    const StoppedRun run = RunStopped(c.signal_hook, args);
    EXPECT_EQ(run.result.exit_code, c.exit_code) << run.result.err;
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_TRUE(run.left_in_tmp.empty()) << run.left_in_tmp.front();
    EXPECT_NE(run.result.err.find("stopped by SIG"), std::string::npos) << run.result.err;
    const fs::path marked = c.save ? SavedFolder(out.path()) : out.path();
    ASSERT_FALSE(marked.empty());
    EXPECT_NE(ReadAll(marked / "INCOMPLETE").find(c.exit_code == 130 ? "SIGINT" : "SIGTERM"), std::string::npos);
  }
}

TEST_F(StopCli, ExportStopsAtAWholeRow) {
  const CliResult whole = RunCli({"export", path_.string(), "sales.Orders"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  // The first check comes before the first row, the second after it.
  const StoppedRun run = RunStopped("TERM:2", {"export", path_.string(), "sales.Orders"});
  EXPECT_EQ(run.result.exit_code, 143) << run.result.err;
  const std::size_t second_line = whole.out.find('\n', whole.out.find('\n') + 1);
  EXPECT_EQ(run.result.out, whole.out.substr(0, second_line + 1));
  EXPECT_TRUE(run.left_in_tmp.empty());
}

TEST_F(StopCli, ASecondSignalEndsTheRunAtOnce) {
  const testing::ScopedTempDir out("stopout");
  const StoppedRun run =
      RunStopped("INT:2:2", {"export", path_.string(), "--all", "--out", out.path().string(), "--jobs", "1"});
  EXPECT_EQ(run.result.signal, SIGINT) << run.result.err;
  EXPECT_FALSE(fs::exists(out.path() / "INCOMPLETE"));
  const StoppedRun save = RunStopped("TERM:5:2", {"save", path_.string(), "--out", out.path().string()});
  EXPECT_EQ(save.result.signal, SIGTERM) << save.result.err;
}

TEST_F(StopCli, ACompleteRunAfterAStoppedOneClearsTheMark) {
  const testing::ScopedTempDir out("stopout");
  ASSERT_EQ(RunStopped("INT:2", {"export", path_.string(), "--all", "--out", out.path().string()}).result.exit_code,
            130);
  ASSERT_TRUE(fs::exists(out.path() / "INCOMPLETE"));
  const CliResult again = RunCli({"export", path_.string(), "--all", "--out", out.path().string(), "--force"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_FALSE(fs::exists(out.path() / "INCOMPLETE"));
}

TEST(StopCorpusCli, NorthwindSaveStoppedBySigint) {
  VX_REQUIRE_CORPUS(dir);
  const testing::ScopedTempDir out("stopout");
  const StoppedRun run =
      RunStopped("INT:2000", {"save", (dir / "nw2008_pristine_thuyluv.bak").string(), "--out", out.path().string()});
  EXPECT_EQ(run.result.exit_code, 130) << run.result.err;
  EXPECT_TRUE(run.left_in_tmp.empty());
  const fs::path saved = SavedFolder(out.path());
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(fs::exists(saved / "INCOMPLETE"));
  EXPECT_TRUE(fs::exists(saved / "Schema.sql"));
}

// A table cut into pieces written side by side (Order Details holds most of
// Northwind's rows) still ends at a whole row when stopped: every file is
// the start of the complete one, and no piece's own file is left behind.
TEST(StopCorpusCli, PiecesOfAStoppedTableAddUpToItsFirstRows) {
  VX_REQUIRE_CORPUS(dir);
  const std::string file = (dir / "nw2008_pristine_thuyluv.bak").string();
  const testing::ScopedTempDir whole("stopwhole");
  ASSERT_EQ(RunCli({"export", file, "--all", "--out", whole.path().string(), "--jobs", "1"}).exit_code, 0);
  for (const char* hook : {"TERM:200", "TERM:1500", "TERM:3000"}) {
    SCOPED_TRACE(hook);
    const testing::ScopedTempDir out("stopout");
    const StoppedRun run = RunStopped(hook, {"export", file, "--all", "--out", out.path().string(), "--jobs", "3"});
    EXPECT_EQ(run.result.exit_code, 143) << run.result.err;
    for (const auto& e : fs::directory_iterator(out.path())) {
      const std::string name = e.path().filename().string();
      if (name == "INCOMPLETE") continue;
      ASSERT_NE(name[0], '.') << name;
      const std::string part = ReadAll(e.path());
      const std::string full = ReadAll(whole.path() / name);
      EXPECT_EQ(full.compare(0, part.size(), part), 0) << name;
      EXPECT_TRUE(part.empty() || part.ends_with("\r\n")) << name;
    }
  }
}

}  // namespace
}  // namespace vx
