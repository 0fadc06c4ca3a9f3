// The "rows" and "export" verbs and the --codepage option: argument
// refusals, and on the real Northwind backup the grid page text, the
// export formats and the one-file-per-table export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::RunCli;

std::string Lines(const std::string& text, std::size_t first, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < first && at != std::string::npos; ++k) at = text.find('\n', at) + 1;
  std::size_t end = at;
  for (std::size_t k = 0; k < count && end != std::string::npos; ++k) end = text.find('\n', end) + 1;
  return text.substr(at, end - at);
}

TEST(TableCliTest, ArgumentsAreChecked) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"export", "x.bak"}, 2, "name one TABLE, or --all with --out DIR"},
      {{"export", "x.bak", "T", "--all", "--out", "d"}, 2, "name one TABLE, or --all with --out DIR"},
      {{"export", "x.bak", "--all"}, 2, "--all needs --out DIR"},
      {{"--codepage", "4242", "rows", "x.bak", "T"}, 2, "code page 4242 is not known"},
      {{"rows", "x.bak", "T", "--codepage", "4242"}, 2, "code page 4242 is not known"},
  };
  for (const Case& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_NE(RunCli({"rows", "x.bak", "T", "--page", "0"}).exit_code, 0);
  EXPECT_NE(RunCli({"export", "x.bak", "T", "--format", "xml"}).exit_code, 0);
}

TEST(TableCliTest, NorthwindRowsAndExports) {
  VX_REQUIRE_CORPUS(dir);
  const std::string file = (dir / "nw2008_pristine_thuyluv.bak").string();

  auto r = RunCli({"rows", file, "dbo.Region"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out, 0, 2), "RegionID\tRegionDescription\n1\tEastern" + std::string(43, ' ') + "\n");
  EXPECT_EQ(Lines(r.out, 5, 1), "4 (1 - 4) Records\n");

  r = RunCli({"rows", file, "Order Details", "--page", "5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out, 156, 1), "155 (2001 - 2155) Records\n");
  EXPECT_EQ(Lines(r.out, 1, 1), "11022\t69\t36.0000\t30\t0.000000\n") << r.out.substr(0, 200);
  r = RunCli({"rows", file, "Order Details", "--page", "6"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("has 5 grid page(s)"), std::string::npos) << r.err;
  r = RunCli({"rows", file, "NoSuchTable"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("no user table \"NoSuchTable\""), std::string::npos) << r.err;

  r = RunCli({"export", file, "dbo.Shippers"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ShipperID,CompanyName,Phone\r\n1,Speedy Express,(503) 555-9831\r\n2,United Package,(503) 555-3199\r\n"
            "3,Federal Shipping,(503) 555-9931\r\n");
  r = RunCli({"export", file, "Shippers", "--format", "jsonl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out, 0, 1),
            "{\"ShipperID\":\"1\",\"CompanyName\":\"Speedy Express\",\"Phone\":\"(503) 555-9831\"}\n");

  const fs::path out = testing::MakeTempDir("exportall");
  r = RunCli({"export", file, "--all", "--out", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // No progress line without a terminal: only the summary.
  EXPECT_EQ(r.err.rfind("complete: 13 tables, ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".csv");
  }
  EXPECT_EQ(files, 13u);
  // The server's trace tables have no columns: named, left out, no failure.
  const fs::path out2 = testing::MakeTempDir("exportall");
  r = RunCli({"export", (dir / "examdb2017_bekhet.bak").string(), "--all", "--out", out2.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("sys.trace_xe_action_map: skipped"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out2 / "sys.trace_xe_action_map.csv"));
  EXPECT_TRUE(fs::exists(out2 / "dbo.sysdiagrams.csv"));
  fs::remove_all(out2);
  std::ifstream details(out / "dbo.Order Details.csv", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(details)), {});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2156);

  // One process or several: the same files, byte for byte.
  auto read_all = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // Twelve processes cut Order Details into more pieces, which finish in
  // any order and are added to its file as they come.
  for (const char* jobs : {"1", "3", "12"}) {
    const testing::ScopedTempDir again("exportall");
    r = RunCli({"export", file, "--all", "--out", again.path().string(), "--jobs", jobs});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::size_t same = 0;
    for (const auto& e : fs::directory_iterator(out)) {
      EXPECT_EQ(read_all(again.path() / e.path().filename()), read_all(e.path())) << jobs << " " << e.path();
      ++same;
    }
    EXPECT_EQ(same, 13u);
    EXPECT_EQ(std::distance(fs::directory_iterator(again.path()), fs::directory_iterator()), 13);
  }
  fs::remove_all(out);
}

}  // namespace
}  // namespace vx
