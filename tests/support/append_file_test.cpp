// Appends to script files, one at a time and inside a buffering scope.
#include "support/append_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "support/text.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::int64_t Append(const std::string& path, const std::string& text, int& error) {
  return AppendBytes(path, "HDR", [&](std::string& out) { out += text; }, error);
}

class AppendFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("append"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AppendFileTest, ABufferedScopeLeavesTheSameFilesAndLengths) {
  // Appends that switch between files, one large enough to be written
  // while the scope is still open.
  const std::vector<std::pair<std::string, std::string>> appends = {
      {"Data0.sql", "one"},  {"Data0.sql", "two"},   {"Schema.sql", "s1"},
      {"Data0.sql", "three"}, {"Data0.sql", std::string(3u << 20, 'x')}, {"Data0.sql", "four"},
      {"Data1.sql", "five"}, {"Object.sql", ""},    {"Data1.sql", "six"},
  };
  auto run = [&](const fs::path& folder, bool buffered) {
    fs::create_directories(folder);
    std::vector<std::int64_t> lengths;
    {
      std::optional<BufferedAppends> scope;
      if (buffered) scope.emplace();
      for (const auto& [file, text] : appends) {
        int error = 0;
        lengths.push_back(Append((folder / file).string(), text, error));
        EXPECT_EQ(error, 0);
      }
    }
    return lengths;
  };
  const auto single = run(dir_ / "single", false);
  const auto buffered = run(dir_ / "buffered", true);
  EXPECT_EQ(single, buffered);
  EXPECT_EQ(single.front(), 6);  // header and text
  for (const char* file : {"Data0.sql", "Data1.sql", "Schema.sql", "Object.sql"})
    EXPECT_EQ(Slurp(dir_ / "single" / file), Slurp(dir_ / "buffered" / file)) << file;
  EXPECT_EQ(Slurp(dir_ / "single" / "Object.sql"), "HDR");
}

// A file left for another may still be on its way to the disk; opened
// again in the same scope it goes on where it ended (one header, the
// length counting every byte), and the scope's end completes both.
TEST_F(AppendFileTest, AFileOpenedAgainGoesOnWhereItEnded) {
  const std::string first = (dir_ / "a.sql").string();
  const std::string second = (dir_ / "b.sql").string();
  int error = 0;
  {
    BufferedAppends scope;
    Append(first, "alpha", error);
    Append(second, "beta", error);
    EXPECT_EQ(Append(first, "gamma", error), 13);
    Append(second, "delta", error);
  }
  EXPECT_EQ(Slurp(first), "HDRalphagamma");
  EXPECT_EQ(Slurp(second), "HDRbetadelta");
}

TEST_F(AppendFileTest, ALinkPlantedWhereAScriptGoesIsNotFollowed) {
  const fs::path victim = dir_ / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, dir_ / "Data0.sql");
  int error = 0;
  EXPECT_EQ(Append((dir_ / "Data0.sql").string(), "x", error), 0);
  {
    BufferedAppends scope;
    Append((dir_ / "Data0.sql").string(), "x", error);
  }
  EXPECT_EQ(Slurp(victim), "keep me");
}

TEST_F(AppendFileTest, UnopenablePathsGiveZero) {
  int error = 0;
  EXPECT_EQ(Append((dir_ / "no/such/f.sql").string(), "x", error), 0);
  BufferedAppends scope;
  EXPECT_EQ(Append((dir_ / "no/such/f.sql").string(), "x", error), 0);
  EXPECT_EQ(Append((dir_ / "ok.sql").string(), "x", error), 4);
}

TEST_F(AppendFileTest, AFullDiskIsToldByTheNextAppend) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "skipped: no /dev/full here";
  int error = 0;
  EXPECT_EQ(Append("/dev/full", "text", error), -1);
  EXPECT_EQ(error, ENOSPC);
  // In a scope the bytes reach the disk on the writer's thread: a file left
  // for the next is not waited for, and its failure is told once, by a
  // later append, at the latest the first after the scope.
  const std::string next = (dir_ / "next.sql").string();
  std::vector<std::int64_t> answers;
  int told = 0;
  {
    BufferedAppends scope;
    Append("/dev/full", "text", error);
    for (int i = 0; i < 4; ++i) {
      answers.push_back(Append(next, "x", error));
      if (answers.back() == -1) told += error == ENOSPC ? 1 : 100;
    }
  }
  answers.push_back(Append((dir_ / "after.sql").string(), "x", error));
  if (answers.back() == -1) told += error == ENOSPC ? 1 : 100;
  EXPECT_EQ(told, 1);
  // The appends that were told the failure wrote nothing; the others did.
  std::int64_t last = 0;
  for (std::size_t i = 0; i + 1 < answers.size(); ++i)
    if (answers[i] != -1) last = answers[i];
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(next)), last);
  // A failure met when the scope ended is told by the first append after it.
  {
    BufferedAppends scope;
    Append("/dev/full", "again", error);
  }
  EXPECT_EQ(Append((dir_ / "later.sql").string(), "x", error), -1);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(Append((dir_ / "later.sql").string(), "x", error), 4);
}

// The conversion one sequence at a time, as the oracle for the faster one.
std::string ReferenceUtf16(std::string_view s) {
  std::string out;
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | at(1), len = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | (at(1) << 6) | at(2), len = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3), len = 4;
    }
    i += len;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

TEST(Utf16Bytes, AnyBytesConvertAsOneSequenceAtATime) {
  // Mostly ASCII with broken and whole sequences mixed in, so runs of eight
  // ASCII bytes start and end everywhere.
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, '\0');
    for (char& c : text) {
      const unsigned r = random() % 10;
      c = static_cast<char>(r < 7 ? 0x20 + random() % 0x5F : r < 9 ? 0x80 + random() % 0x80 : 0xC0 + random() % 0x40);
    }
    EXPECT_EQ(Utf8ToUtf16Bytes(text), ReferenceUtf16(text));
  }
}

TEST(Utf16Bytes, AppendingMatchesTheWholeConversion) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AB", std::string("A\0B\0", 4)},
      {"\xC3\xA9", std::string("\xE9\0", 2)},                  // two bytes
      {"\xE2\x82\xAC", std::string("\xAC\x20", 2)},            // three bytes
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // four bytes: a surrogate pair
      {"\xC3", std::string("\xFD\xFF", 2)},                    // cut short
      {"\xFF" "A", std::string("\xFD\xFF" "A\0", 4)},          // no such lead byte
      {"", ""},
  };
  for (const auto& [utf8, expected] : cases) {
    EXPECT_EQ(Utf8ToUtf16Bytes(utf8), expected) << utf8;
    std::string out = "pre";
    AppendUtf16Bytes(out, utf8);
    EXPECT_EQ(out, "pre" + expected) << utf8;
  }
}

}  // namespace
}  // namespace vx
