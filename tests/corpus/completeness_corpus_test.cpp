// What `check`, `export --all` say about real backups: the hotel backup
// whose two small tables have their pages zero-filled, pristine Northwind
// backups that are complete, and damaged copies made here from fixed seeds
// (cut short, bits flipped, a 64 KiB run zeroed, two pages swapped) that
// must never crash and must say when rows were lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::RunCli;

std::optional<fs::path> CorpusFile(const std::string& name) {
  const auto dir = testing::CorpusDir();
  if (!dir || !fs::exists(*dir / name)) return std::nullopt;
  return *dir / name;
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto at = t.rfind('\n');
  return at == std::string::npos ? t : t.substr(at + 1);
}

TEST(CompletenessCorpusTest, HotelBackupNamesTheTwoTablesWhosePagesAreZeroFilled) {
  const auto file = CorpusFile("sql2022_hoteldb_khaledahmed.bak");
  if (!file) GTEST_SKIP() << "VEXMORA_CORPUS not set or the hotel backup is absent";
  const auto text = RunCli({"check", file->string()});
  EXPECT_EQ(text.exit_code, 2) << text.err;
  EXPECT_EQ(LastLine(text.out), "verdict: incomplete: data missing or damaged");
  for (const char* table : {"dbo.KitchenLogins", "dbo.__EFMigrationsHistory"}) {
    const auto at = text.out.find(std::string("  ") + table + ":");
    ASSERT_NE(at, std::string::npos) << table << "\n" << text.out;
    const std::string line = text.out.substr(at, text.out.find('\n', at) - at);
    EXPECT_NE(line.find("rows 1 catalogued, 0 recovered"), std::string::npos) << line;
    EXPECT_NE(line.find("INCOMPLETE"), std::string::npos) << line;
  }
  EXPECT_NE(text.out.find("27 zero-filled"), std::string::npos) << text.out;

  const auto json = RunCli({"check", file->string(), "--json"});
  EXPECT_EQ(json.exit_code, 2);
  const auto set = nlohmann::json::parse(json.out.substr(0, json.out.find('\n')));
  std::map<std::string, nlohmann::json> tables;
  for (const auto& t : set["tables"]) tables[t["table"].get<std::string>()] = t;
  for (const char* table : {"dbo.KitchenLogins", "dbo.__EFMigrationsHistory"}) {
    ASSERT_TRUE(tables.count(table)) << table;
    EXPECT_EQ(tables[table]["rows_catalogued"], 1);
    EXPECT_EQ(tables[table]["rows_recovered"], 0);
    EXPECT_EQ(tables[table]["complete"], false);
  }
  EXPECT_EQ(tables["dbo.FrontendLogins"]["complete"], true);
  EXPECT_EQ(nlohmann::json::parse(LastLine(json.out))["exit_status"], 2);

  // The file is one stripe of two: the export refuses it alone, and read
  // for what it holds says the same as the check and exits 2.
  const testing::ScopedTempDir out("hotel-export");
  const auto refused = RunCli({"export", file->string(), "--all", "--out", (out.path() / "x").string()});
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_NE(refused.err.find("stripe 2 of 2"), std::string::npos) << refused.err;
  const auto exported =
      RunCli({"export", file->string(), "--all", "--partial", "--out", (out.path() / "x").string()});
  EXPECT_EQ(exported.exit_code, 2) << exported.err;
  EXPECT_NE(exported.err.find("warning: dbo.KitchenLogins: 1 row catalogued, 0 recovered"), std::string::npos)
      << exported.err;
  EXPECT_NE(exported.err.find("INCOMPLETE: 2 of 5 tables"), std::string::npos) << exported.err;
  EXPECT_NE(exported.err.find("1 piece of the backup missing"), std::string::npos) << exported.err;
  // A restore says the same and follows the same rule.
  const auto restored =
      RunCli({"restore", file->string(), "--partial", "--to", (out.path() / "hotel.sqlite").string()});
  EXPECT_EQ(restored.exit_code, 2) << restored.err;
  EXPECT_NE(restored.err.find("warning: dbo.KitchenLogins: 1 row catalogued, 0 recovered"), std::string::npos)
      << restored.err;
  // (The restore takes the tables of the object tree, not the server's own.)
  EXPECT_NE(restored.err.find("INCOMPLETE: 2 of 3 tables"), std::string::npos) << restored.err;
}

TEST(CompletenessCorpusTest, PristineNorthwindBackupsAreComplete) {
  std::size_t checked = 0;
  for (const char* name : {"nw2005_salmanshariff.bak", "nw2005_NORTHWND_minatop3.bak", "nw2008_pristine_thuyluv.bak",
                           "sql2000_oa_20090312_svn2github.bak"}) {
    const auto file = CorpusFile(name);
    if (!file) continue;
    ++checked;
    const auto r = RunCli({"check", file->string()});
    EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.out << r.err;
    EXPECT_EQ(LastLine(r.out), "verdict: complete") << name;
    EXPECT_EQ(r.out.find("INCOMPLETE"), std::string::npos) << name << "\n" << r.out;
  }
  if (checked == 0) GTEST_SKIP() << "VEXMORA_CORPUS not set or no Northwind backup in it";
}

// Lines of every file of an export folder, by file name.
std::map<std::string, std::size_t> LinesPerFile(const fs::path& folder) {
  std::map<std::string, std::size_t> lines;
  if (!fs::is_directory(folder)) return lines;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    lines[e.path().filename().string()] = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  return lines;
}

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

TEST(CompletenessCorpusTest, DamagedCopiesNeverCrashAndSayWhatTheyLost) {
  const testing::ScopedTempDir work("damaged");
  std::size_t tried = 0;
  for (const char* name : {"nw2005_salmanshariff.bak", "nw2008_pristine_thuyluv.bak"}) {
    const auto file = CorpusFile(name);
    if (!file) continue;
    const auto sets = RunCli({"sets", file->string(), "--json"});
    ASSERT_EQ(sets.exit_code, 0);
    const auto set = nlohmann::json::parse(sets.out.substr(0, sets.out.find('\n')));
    const auto data_offset = set["data_offset"].get<std::uint64_t>();
    const auto data_length = set["data_length"].get<std::uint64_t>();
    const fs::path original_out = work.path() / (std::string(name) + "-original");
    ASSERT_EQ(RunCli({"export", file->string(), "--all", "--out", original_out.string(), "--jobs", "1"}).exit_code, 0);
    const auto original = LinesPerFile(original_out);
    const std::vector<char> bytes = ReadAll(*file);

    struct Damage {
      const char* what;
      std::function<void(std::vector<char>&, std::mt19937&)> apply;
    };
    auto in_data = [&](std::mt19937& rng, std::uint64_t span) {
      return data_offset + std::uniform_int_distribution<std::uint64_t>(0, data_length - span)(rng);
    };
    const std::vector<Damage> damages = {
        {"cut to 35 %", [](std::vector<char>& b, std::mt19937&) { b.resize(b.size() * 35 / 100); }},
        {"cut to 80 %", [](std::vector<char>& b, std::mt19937&) { b.resize(b.size() * 80 / 100); }},
        {"40 bits flipped",
         [&](std::vector<char>& b, std::mt19937& rng) {
           for (int i = 0; i < 40; ++i) b[in_data(rng, 1)] ^= static_cast<char>(1 << (rng() % 8));
         }},
        {"64 KiB zeroed",
         [&](std::vector<char>& b, std::mt19937& rng) {
           const auto at = in_data(rng, 65536);
           std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 65536), 0);
         }},
        {"two pages swapped",
         [&](std::vector<char>& b, std::mt19937& rng) {
           const auto pages = data_length / 8192;
           const auto p = data_offset + (rng() % pages) * 8192, q = data_offset + (rng() % pages) * 8192;
           std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + 8192),
                            b.begin() + static_cast<std::ptrdiff_t>(q));
         }},
    };
    for (std::size_t d = 0; d < damages.size(); ++d) {
      for (std::uint32_t seed : {7u, 1234u}) {
        if (d < 2 && seed != 7u) continue;  // a cut needs no seed
        std::mt19937 rng(seed);
        std::vector<char> copy = bytes;
        damages[d].apply(copy, rng);
        const fs::path damaged = work.path() / "copy.bak";
        std::ofstream(damaged, std::ios::binary | std::ios::trunc).write(copy.data(), static_cast<std::streamsize>(copy.size()));
        const std::string what = std::string(name) + ", " + damages[d].what + ", seed " + std::to_string(seed);
        ++tried;

        const fs::path out = work.path() / ("out-" + std::to_string(tried));
        const auto exported = RunCli({"export", damaged.string(), "--all", "--out", out.string(), "--jobs", "1"});
        const auto checked = RunCli({"check", damaged.string()});
        ASSERT_LE(exported.exit_code, 2) << what << ": " << exported.err;
        ASSERT_LE(checked.exit_code, 2) << what << ": " << checked.err;
        const auto got = LinesPerFile(out);
        bool lost = false;
        for (const auto& [file_name, lines] : original) {
          const auto it = got.find(file_name);
          if (it == got.end() || it->second < lines) lost = true;
        }
        if (!lost) continue;
        EXPECT_NE(exported.exit_code, 0) << what << ": rows were lost\n" << exported.err;
        EXPECT_NE(checked.exit_code, 0) << what << ": rows were lost\n" << checked.out;
        EXPECT_TRUE(exported.err.find("warning: ") != std::string::npos ||
                    exported.err.find("INCOMPLETE") != std::string::npos || exported.exit_code == 1)
            << what << "\n" << exported.err;
      }
    }
  }
  if (tried == 0) GTEST_SKIP() << "VEXMORA_CORPUS not set or no Northwind backup in it";
}

}  // namespace
}  // namespace vx
