// Real compressed backups (corpus/bad, files beginning "MSSQLBAK"): every one
// lists its sets, and every user table of every set is read and exported
// with the row count its catalogue gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::RunCli;

std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Records of an RFC 4180 file after its header line: line breaks inside
// quoted values (XML, multi-line text) do not end a record.
std::size_t CsvRecords(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::size_t records = 0;
  bool quoted = false, pending = false;
  for (char c; in.get(c);) {
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) {
      ++records;
      pending = false;
    } else {
      pending = true;
    }
  }
  if (pending) ++records;
  return records == 0 ? 0 : records - 1;
}

TEST(CompressedCorpus, EveryBackupListsItsSetsAndEveryTableComesOutWhole) {
  VX_REQUIRE_CORPUS(corpus);
  const auto files = testing::BackupsIn(corpus / "bad");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto sets = RunCli({"sets", "--json", file.string()});
    ASSERT_EQ(sets.exit_code, 0) << sets.err;
    const auto set_lines = JsonLines(sets.out);
    ASSERT_FALSE(set_lines.empty());
    for (const auto& set : set_lines) {
      const std::string number = std::to_string(set["position"].get<int>());
      SCOPED_TRACE("set " + number);
      const auto check = RunCli({"check", "--json", "--set", number, file.string()});
      ASSERT_NE(check.exit_code, 1) << check.err;
      const auto report = JsonLines(check.out);
      ASSERT_FALSE(report.empty());
      std::map<std::string, std::uint64_t> catalogued;
      for (const auto& t : report[0]["tables"]) {
        if (t["rows_catalogued"].is_null()) continue;  // system tables of unknown layout
        const std::string name = t["table"].get<std::string>();
        EXPECT_TRUE(t["complete"].get<bool>()) << name;
        EXPECT_EQ(t["pages_missing"], 0) << name;
        EXPECT_EQ(t["rows_recovered"], t["rows_catalogued"]) << name;
        catalogued[name] = t["rows_catalogued"].get<std::uint64_t>();
      }
      EXPECT_FALSE(catalogued.empty());

      testing::ScopedTempDir out("compressed-export");
      const auto exported =
          RunCli({"export", file.string(), "--set", number, "--all", "--out", (out.path() / "x").string()});
      EXPECT_EQ(exported.exit_code, 0) << exported.err;
      std::size_t files_written = 0;
      for (const auto& e : fs::directory_iterator(out.path() / "x")) {
        if (e.path().extension() != ".csv") continue;
        ++files_written;
        const std::string stem = e.path().stem().string();
        const auto it = catalogued.find(stem);
        if (it == catalogued.end()) continue;
        EXPECT_EQ(CsvRecords(e.path()), it->second) << stem;
      }
      EXPECT_GT(files_written, 0u);
    }
  }
}

}  // namespace
}  // namespace vx
