// A batch save whose large tables are made by several processes writes the
// scripts one process writes, byte for byte, and a stopped one leaves the
// start of them. The tables come from the benchmark's generator (without its
// table of large values, whose bulk files are named from random GUIDs).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "cli/run_cli.h"
#include "synthetic_database.h"
#include "tests_temp_dir.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::RunCli;

using SavedFileMap = std::map<std::string, std::string>;

// Every file of the one folder a save made inside `out`, by name.
SavedFileMap SavedFiles(const fs::path& out) {
  SavedFileMap files;
  for (const auto& folder : fs::directory_iterator(out))
    if (folder.is_directory())
      for (const auto& e : fs::directory_iterator(folder.path()))
        files[e.path().filename().string()] = testing::ReadBytes(e.path());
  return files;
}

// The same files, byte for byte, and no other.
void ExpectSameFiles(const SavedFileMap& expected, const SavedFileMap& files) {
  ASSERT_EQ(files.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    const auto it = files.find(name);
    ASSERT_NE(it, files.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name;
  }
}

class SideBySideSaveCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_.emplace("sidebyside");
    bench::DatabaseOptions options;
    options.family = 2;
    options.target_bytes = 16u << 20;
    options.small_tables = 2;
    options.other_objects = 4;
    bench::DatabaseSummary summary;
    path_ = (dir_->path() / "generated.bak").string();
    ASSERT_TRUE(bench::WriteSmallBackup(path_, options, summary));
    for (const bench::TableSummary& t : summary.tables) {
      if (t.lob_pages > 0 || t.rows < 1000) continue;
      tables_.push_back(t.schema + "." + t.name);
      if (t.rows > largest_rows_) largest_ = tables_.back();
      largest_rows_ = std::max<std::uint64_t>(largest_rows_, t.rows);
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::vector<std::string> SaveArgs(const fs::path& out, const char* jobs, bool largest_only = false) {
    std::vector<std::string> args = {"save", path_, "--out", out.string(), "--jobs", jobs, "--objects"};
    if (largest_only) args.push_back(largest_);
    else args.insert(args.end(), tables_.begin(), tables_.end());
    return args;
  }

  static std::optional<testing::ScopedTempDir> dir_;
  static std::string path_;
  static std::vector<std::string> tables_;
  static std::string largest_;
  static std::uint64_t largest_rows_;
};

std::optional<testing::ScopedTempDir> SideBySideSaveCli::dir_;
std::string SideBySideSaveCli::path_;
std::vector<std::string> SideBySideSaveCli::tables_;
std::string SideBySideSaveCli::largest_;
std::uint64_t SideBySideSaveCli::largest_rows_ = 0;

TEST_F(SideBySideSaveCli, ScriptsAreThoseOfOneProcess) {
  // A table this large is cut into runs made side by side.
  ASSERT_GE(largest_rows_, 100000u);
  const testing::ScopedTempDir one("save1");
  const CliResult alone = RunCli(SaveArgs(one.path(), "1"));
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  const auto expected = SavedFiles(one.path());
  // Many scripts: the next one begins where one process begins it.
  ASSERT_GT(expected.count("Data5.sql"), 0u);
  for (const char* jobs : {"3"}) {
    SCOPED_TRACE(jobs);
    const testing::ScopedTempDir out("savejobs");
    const CliResult r = RunCli(SaveArgs(out.path(), jobs));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find('\n')), alone.out.substr(alone.out.find('\n')));
    ExpectSameFiles(expected, SavedFiles(out.path()));
  }
}

// Stopped part way through the table made side by side (where depends on
// how the processes share the stop checks), the scripts are the start of
// the whole ones: every script but the last two (the one being written,
// and Data0, which gets its closing GO at the end) whole, the last one a
// start of its own ending with a whole statement.
TEST_F(SideBySideSaveCli, AStoppedSaveKeepsTheStartOfTheScripts) {
  const testing::ScopedTempDir whole_dir("savewhole");
  ASSERT_GE(largest_rows_, 100000u);
  ASSERT_EQ(RunCli(SaveArgs(whole_dir.path(), "1", true)).exit_code, 0);
  const auto whole = SavedFiles(whole_dir.path());
  const testing::ScopedTempDir out("savestop");
  ::setenv("VEXMORA_TEST_SIGNAL", "INT:225000", 1);
  const CliResult r = RunCli(SaveArgs(out.path(), "4", true));
  ::unsetenv("VEXMORA_TEST_SIGNAL");
  EXPECT_EQ(r.exit_code, 130) << r.err;
  const auto files = SavedFiles(out.path());
  EXPECT_GT(files.count("INCOMPLETE"), 0u);
  int last = 0;
  while (files.count("Data" + std::to_string(last + 1) + ".sql") != 0) ++last;
  ASSERT_LE(last + 1, static_cast<int>(whole.size()));
  for (int n = 1; n <= last; ++n) {
    const std::string name = "Data" + std::to_string(n) + ".sql";
    const std::string& part = files.at(name);
    const std::string& full = whole.at(name);
    if (n < last) {
      EXPECT_TRUE(part == full) << name;
    } else {
      EXPECT_EQ(full.compare(0, part.size(), part), 0) << name;
    }
  }
  // No statement was left half made: the last script ends with one.
  if (last == 0) return;
  const std::string& tail = files.at("Data" + std::to_string(last) + ".sql");
  const std::string go("\r\0\n\0G\0O\0\r\0\n\0", 12);
  ASSERT_GE(tail.size(), go.size());
  EXPECT_EQ(tail.compare(tail.size() - go.size(), go.size(), go), 0);
}

// A small file system of the test's own (a 3 MiB tmpfs), where this user
// may mount one.
class SmallFileSystem {
 public:
  SmallFileSystem() : dir_("small") {
    const std::string command = "mount -t tmpfs -o size=3m tmpfs '" + dir_.path().string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) std::system(("umount '" + dir_.path().string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  testing::ScopedTempDir dir_;
  bool mounted_ = false;
};

// Runs the program with TMPDIR (its scratch folder) at `tmp`.
CliResult RunWithTmp(const fs::path& tmp, const std::vector<std::string>& args) {
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved = old_tmp ? old_tmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  CliResult r = RunCli(args);
  if (old_tmp) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  return r;
}

// The runs do not fit the scratch folder: the save goes on in one process
// from the first run not kept, and the scripts are still those of one.
TEST_F(SideBySideSaveCli, AFullScratchFolderLeavesTheRestToOneProcess) {
  const SmallFileSystem small;
  if (!small.mounted()) GTEST_SKIP() << "skipped: a tmpfs cannot be mounted here (needs root)";
  ASSERT_GE(largest_rows_, 100000u);
  const testing::ScopedTempDir one("save1");
  ASSERT_EQ(RunCli(SaveArgs(one.path(), "1", true)).exit_code, 0);
  const testing::ScopedTempDir out("savefull");
  const CliResult r = RunWithTmp(small.path(), SaveArgs(out.path(), "4", true));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ExpectSameFiles(SavedFiles(one.path()), SavedFiles(out.path()));
}

// A full disk under the output folder ends the save with status 1 and
// says so; it is not summed up as complete.
TEST_F(SideBySideSaveCli, AFullOutputDiskEndsTheSaveWithStatus1) {
  const SmallFileSystem small;
  if (!small.mounted()) GTEST_SKIP() << "skipped: a tmpfs cannot be mounted here (needs root)";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const CliResult r = RunCli(SaveArgs(small.path(), jobs, true));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("save aborted (No space left on device)"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Process aborted."), std::string::npos) << r.out;
    for (const auto& e : fs::directory_iterator(small.path())) fs::remove_all(e.path());
  }
}

}  // namespace
}  // namespace vx
