// Real backups that only make a database together: the two stripes of a
// striped backup, full backups with their differentials. Read together they
// give every catalogued row; a piece alone is refused with one line.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"

namespace vx::testing {
namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

// User tables with their catalogued row counts, from `objects`.
std::map<std::string, long> UserTables(const std::vector<std::string>& args) {
  std::vector<std::string> cmd{"objects"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  const CliResult r = RunCli(cmd);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, long> tables;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto f = Fields(line);
    // "-": the catalogue counts no row.
    if (f.size() >= 5 && f[1] == "U ") tables[f[0]] = f[4] == "-" ? 0 : std::stol(f[4]);
  }
  return tables;
}

long ExportedRows(const std::vector<std::string>& args, const std::string& table) {
  std::vector<std::string> cmd{"export"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  cmd.push_back(table);
  const CliResult r = RunCli(cmd);
  EXPECT_EQ(r.exit_code, 0) << table << ": " << r.err;
  long lines = 0;
  for (char c : r.out) lines += c == '\n' ? 1 : 0;
  return lines - 1;  // the header line
}

// Every user table exports as many rows as the catalogue counts.
void ExpectEveryTableWhole(const std::vector<std::string>& args, const std::string& what) {
  const auto tables = UserTables(args);
  EXPECT_FALSE(tables.empty()) << what;
  for (const auto& [label, rows] : tables) {
    if (label.rfind("sys.", 0) == 0) continue;
    std::vector<std::string> file_args = args;
    EXPECT_EQ(ExportedRows(file_args, label), rows) << what << ": " << label;
  }
}

TEST(CorpusBackupChain, StripesReadTogetherGiveEveryTableInEitherOrder) {
  VX_REQUIRE_CORPUS(corpus);
  const std::string s1 = (corpus / "dbatools2008r2_stripe1of2.bak").string();
  const std::string s2 = (corpus / "dbatools2008r2_stripe2of2.bak").string();
  for (const auto& args : {std::vector<std::string>{s1, "--with", s2}, std::vector<std::string>{s2, "--with", s1}}) {
    const auto tables = UserTables(args);
    ASSERT_EQ(tables.count("dbo.steps"), 1u) << args[0];
    ExpectEveryTableWhole(args, args[0]);
  }
}

TEST(CorpusBackupChain, DifferentialOnTopOfItsFullGivesTheLaterState) {
  VX_REQUIRE_CORPUS(corpus);
  const std::string full = (corpus / "dbatools2016_restoretimeclean_full.bak").string();
  const std::string diff = (corpus / "dbatools2016_restoretimeclean_diff.bak").string();
  // The full backup was taken before dbo.steps got its rows, the
  // differential after.
  EXPECT_EQ(UserTables({full}).at("dbo.steps"), 0);
  EXPECT_EQ(UserTables({diff, "--with", full}).at("dbo.steps"), 30);
  ExpectEveryTableWhole({full}, "full");
  ExpectEveryTableWhole({full, "--with", diff}, "full+diff");
  EXPECT_EQ(ExportedRows({diff, "--with", full}, "dbo.steps"), 30);
}

// Pages of the full backup the differential re-sends.
long SupersededCopies(const std::vector<std::string>& args) {
  std::vector<std::string> cmd{"pages"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  const CliResult r = RunCli(cmd);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string key = "superseded copies\t";
  const std::size_t at = r.out.find(key);
  return at == std::string::npos ? -1 : std::stol(r.out.substr(at + key.size()));
}

TEST(CorpusBackupChain, TheDifferentialsPagesSupersedeTheFulls) {
  VX_REQUIRE_CORPUS(corpus);
  const std::string full = (corpus / "sqltools2017ctp_full.bak").string();
  const std::string diff = (corpus / "sqltools2017ctp_diff.bak").string();
  EXPECT_EQ(SupersededCopies({full}), 0);
  EXPECT_GT(SupersededCopies({full, "--with", diff}), 0);
  ExpectEveryTableWhole({full, "--with", diff}, "sqltools full+diff");
}

TEST(CorpusBackupChain, TheLatestOfTwoDifferentialsWins) {
  VX_REQUIRE_CORPUS(corpus);
  const std::string full = (corpus / "dbatools2008r2_doublediff_full.bak").string();
  const std::string d1 = (corpus / "dbatools2008r2_doublediff_diff1.bak").string();
  const std::string d2 = (corpus / "dbatools2008r2_doublediff_diff2.bak").string();
  const CliResult sets = RunCli({"sets", full, "--with", d1, "--with", d2});
  ASSERT_EQ(sets.exit_code, 0) << sets.err;
  EXPECT_NE(sets.out.find("full backup; differential in dbatools2008r2_doublediff_diff1.bak set 1; differential "
                          "in dbatools2008r2_doublediff_diff2.bak set 1"),
            std::string::npos)
      << sets.out;
  // Whatever the order, the second differential is the one read.
  for (const auto& args : {std::vector<std::string>{"objects", d1, "--with", full, "--with", d2},
                           std::vector<std::string>{"objects", full, "--with", d2, "--with", d1},
                           std::vector<std::string>{"objects", d2, "--with", d1, "--with", full}}) {
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("with the differential " + d2), std::string::npos) << args[1] << ": " << r.err;
  }
}

TEST(CorpusBackupChain, SetsShowFamiliesAndTheLsnsThatTieADifferentialToItsFull) {
  VX_REQUIRE_CORPUS(corpus);
  const CliResult r = RunCli({"sets", "--json", (corpus / "dbatools2016_restoretimeclean_diff.bak").string(), "--with",
                              (corpus / "dbatools2016_restoretimeclean_full.bak").string(), "--with",
                              (corpus / "dbatools2008r2_stripe2of2.bak").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<nlohmann::json> sets;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) sets.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0]["differential_base_lsn"], sets[1]["checkpoint_lsn"]);
  EXPECT_EQ(sets[1]["checkpoint_lsn"], "39000000048800071");
  EXPECT_TRUE(sets[1]["differential_base_lsn"].is_null());
  EXPECT_EQ(sets[0]["fits"], "differential of dbatools2016_restoretimeclean_full.bak set 1");
  EXPECT_EQ(sets[2]["family"], 2);
  EXPECT_EQ(sets[2]["family_count"], 2);
  EXPECT_EQ(sets[2]["fits"], "full backup; stripe 2 of 2, stripe 1 missing");
}

TEST(CorpusBackupChain, APieceAloneOrAForeignPairIsRefusedWithOneLine) {
  VX_REQUIRE_CORPUS(corpus);
  struct Case {
    std::vector<std::string> files;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"dbatools2016_restoretimeclean_diff.bak"}, "needs its full backup"},
      {{"sqltools2017ctp_diff.bak"}, "needs its full backup"},
      {{"dbatools2008r2_doublediff_diff1.bak"}, "needs its full backup"},
      {{"dbatools2008r2_stripe1of2.bak"}, "stripe 1 of 2"},
      {{"dbatools2008r2_stripe2of2.bak"}, "stripe 2 of 2"},
      {{"dbatools2016_restoretimeclean_full.bak", "dbatools2008r2_doublediff_diff1.bak"}, "another full backup"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"objects", (corpus / c.files[0]).string()};
    for (std::size_t k = 1; k < c.files.size(); ++k) {
      args.push_back("--with");
      args.push_back((corpus / c.files[k]).string());
    }
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exit_code, 1) << c.files[0];
    EXPECT_TRUE(r.out.empty()) << c.files[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.files[0] << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.files[0] << ": " << r.err;
  }
  // The stripe at hand can still be read when asked for, with the gap named.
  const CliResult partial = RunCli({"objects", (corpus / "dbatools2008r2_stripe1of2.bak").string(), "--partial"});
  EXPECT_EQ(partial.exit_code, 0) << partial.err;
  EXPECT_NE(partial.err.find("stripe 2 is missing"), std::string::npos) << partial.err;
}

}  // namespace
}  // namespace vx::testing
