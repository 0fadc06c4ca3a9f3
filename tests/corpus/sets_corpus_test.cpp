// The backup-set listing against the real backups and their manifest.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "support/byte_reader.h"

namespace fs = std::filesystem;
using vx::testing::RunCli;

namespace {

struct ManifestRow {
  std::string version_numbers, database;
  std::optional<int> sets, streams;  // nothing where the row leaves the count blank
  std::string notes;
};

std::optional<int> Count(const std::string& cell) {
  if (cell.empty() || cell.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(cell);
}

// The first version number of a row ("611,611 (2005)" or just "957").
std::string FirstVersion(const std::string& numbers) { return numbers.substr(0, numbers.find_first_of(", ")); }

std::map<std::string, ManifestRow> ReadManifest(const fs::path& file) {
  std::map<std::string, ManifestRow> rows;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    if (f.size() < 11) continue;
    rows[f[0]] = {f[6], f[9], Count(f[7]), Count(f[8]), f[10]};
  }
  return rows;
}

std::vector<std::uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts MQDA data-stream headers independently: block-aligned page data
// right after a header whose media byte is not the terminator's.
int CountDataStreams(const std::vector<std::uint8_t>& bytes) {
  int n = 0;
  vx::ByteSpan b(bytes);
  for (std::size_t at = 488; at + 24 <= bytes.size(); at += 512)
    if (vx::HasTag(b, at, "MQDA") && bytes[at + 6] != 6) ++n;
  return n;
}

}  // namespace

TEST(CorpusSets, ListingAgreesWithManifestAndAnIndependentReading) {
  VX_REQUIRE_CORPUS(corpus);
  const auto manifest = ReadManifest(corpus / "manifest.tsv");
  ASSERT_FALSE(manifest.empty());
  for (const fs::path& file : vx::testing::BackupsIn(corpus)) {
    SCOPED_TRACE(file.filename().string());
    auto row = manifest.find(file.filename().string());
    ASSERT_NE(row, manifest.end());
    auto r = RunCli({"sets", "--json", file.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<nlohmann::json> sets;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) sets.push_back(nlohmann::json::parse(line));

    if (row->second.sets) {
      EXPECT_EQ(static_cast<int>(sets.size()), *row->second.sets);
    }
    const auto bytes = Slurp(file);
    int streams = 0;
    for (const auto& s : sets) {
      streams += static_cast<int>(s["streams"].size());
      EXPECT_EQ(FirstVersion(row->second.version_numbers), std::to_string(s["version"].get<int>()))
          << row->second.version_numbers;
      EXPECT_EQ(s["database"], row->second.database);
      const bool differential = row->second.notes.find("kind=8(differential)") != std::string::npos;
      EXPECT_EQ(s["kind"], differential ? "Differential Backup" : "Full Backup");
      for (const auto& st : s["streams"]) {
        const std::uint64_t off = st["offset"], len = st["length"];
        ASSERT_GE(off, 24u);
        ASSERT_TRUE(vx::HasTag(bytes, off - 24, "MQDA"));
        EXPECT_EQ(len, vx::U64(bytes, off - 24 + 8) / 65536 * 65536);
        EXPECT_LE(off + len, bytes.size());
      }
      EXPECT_EQ(s["data_offset"], s["streams"][0]["offset"]);
      EXPECT_EQ(s["data_length"], s["streams"][0]["length"]);
    }
    if (row->second.streams) {
      EXPECT_EQ(streams, *row->second.streams);
    }
    EXPECT_EQ(streams, CountDataStreams(bytes));
  }
}
