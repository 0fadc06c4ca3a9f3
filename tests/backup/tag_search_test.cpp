// The backup-set search passes over page data many bytes at a time and
// reads the file in large blocks; it must still find exactly the blocks a
// plain byte-by-byte search over 64 KiB windows finds. The reference below
// is that plain search, kept as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "backup/database_info.h"
#include "corpus/corpus_dir.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/page_builder.h"
#include "support/byte_reader.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class ReferenceSearch {
 public:
  explicit ReferenceSearch(const std::vector<std::uint8_t>& file) : file_(file) {
    const std::uint64_t length = file.size();
    const std::uint64_t windows = length / kWindow;
    const std::uint64_t rest = length % kWindow;
    for (std::uint64_t i = 0; i < windows; ++i) {
      if (i > 0 && length >= 3072 && last_ >= length - 3072) continue;
      std::vector<std::uint8_t> w(kWindow + kLookAhead, 0);
      const std::uint64_t base = i * kWindow;
      std::copy(file.begin() + static_cast<std::ptrdiff_t>(base),
                file.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(length, base + w.size())), w.begin());
      std::int64_t start = static_cast<std::int64_t>(last_) - static_cast<std::int64_t>(base);
      if (start < 0 || start > static_cast<std::int64_t>(kWindow) || i == 0) start = 0;
      Search(w, base, static_cast<std::size_t>(start));
    }
    if (rest > 512 && last_ + 3072 < length) {
      std::uint64_t offset = length - rest, count = rest;
      if (length - last_ < rest) {
        offset = last_;
        count = length - last_;
      }
      std::vector<std::uint8_t> tail(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                     file.begin() + static_cast<std::ptrdiff_t>(offset + count));
      Search(tail, offset, 0);
    }
  }
  std::vector<std::uint64_t> offsets;

 private:
  static constexpr std::size_t kWindow = 65536, kLookAhead = 1024;

  void Search(const std::vector<std::uint8_t>& bytes, std::uint64_t base, std::size_t start) {
    const ByteSpan w(bytes);
    if (w.size() <= kLookAhead) return;
    const std::size_t limit = w.size() - kLookAhead;
    std::size_t e = start;
    auto advance = [&](std::uint64_t step) {
      step = std::max<std::uint64_t>(step, 1);
      e = step >= limit - e ? limit : e + static_cast<std::size_t>(step);
    };
    auto record = [&](std::uint64_t f) {
      if (recorded_.insert(f).second) offsets.push_back(f);
    };
    while (e < limit) {
      const std::uint64_t f = base + e;
      if (HasTag(w, e, "MQDA")) {
        if (recorded_.count(f)) {
          advance(1);
        } else if (U8(w, e + 6) == 6) {
          advance(24);
        } else {
          record(f);
          last_ = static_cast<std::uint64_t>(U32(w, e + 10)) * 65536;
          advance(last_);
        }
      } else if (HasTag(w, e, "MSCI")) {
        advance(U16(w, e + 8));
      } else if (HasTag(w, e, "MQCI")) {
        record(f);
        advance(static_cast<std::uint64_t>(U16(w, e + 8)) + 22);
      } else if (HasTag(w, e, "SFMB") || HasTag(w, e, "VOLB") || HasTag(w, e, "SSET")) {
        record(f);
        advance(1);
      } else {
        advance(1);
      }
    }
  }

  const std::vector<std::uint8_t>& file_;
  std::set<std::uint64_t> recorded_;
  std::uint64_t last_ = 0;
};

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TagSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("tags"); }
  void TearDown() override { fs::remove_all(dir_); }

  void ExpectSameBlocks(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    const fs::path path = dir_ / "f.bak";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(CDatabaseInfo(path.string()).BlockOffsets(), ReferenceSearch(bytes).offsets) << what;
  }

  fs::path dir_;
};

void Put(std::vector<std::uint8_t>& b, std::size_t at, const std::string& text) {
  if (at + text.size() <= b.size()) std::memcpy(b.data() + at, text.data(), text.size());
}

TEST_F(TagSearchTest, TagsAtWindowEdgesAndInLookAhead) {
  std::vector<std::uint8_t> b(5 * 65536 + 700, 0);
  Put(b, 0, "TAPE");
  Put(b, 65532, "SSET");         // last position of a window
  Put(b, 65535, "VOLB");         // runs into the look-ahead
  Put(b, 2 * 65536 - 1, "SFMB");
  Put(b, 2 * 65536 + 3, "MS");   // a pair that is no tag
  Put(b, 2 * 65536 + 9, "MSCI");
  b[2 * 65536 + 9 + 8] = 40;     // jumps over the next tag
  Put(b, 2 * 65536 + 30, "SSET");
  Put(b, 3 * 65536 + 100, "MQCI");
  Put(b, 3 * 65536 + 400, "MQDA");
  b[3 * 65536 + 406] = 6;        // a terminator
  Put(b, 3 * 65536 + 430, "MQDA");
  b[3 * 65536 + 440] = 1;        // 64 KiB of data: the search resumes after it
  Put(b, 4 * 65536 + 200, "SSET");
  Put(b, 4 * 65536 + 500, "VOLB");
  Put(b, 5 * 65536 + 100, "SFMB");  // in the tail
  ExpectSameBlocks(b, "edges");
}

TEST_F(TagSearchTest, DenseLettersAndRandomLengths) {
  // Bytes drawn mostly from the tags' letters, so candidates, pairs and
  // whole tags with arbitrary length fields occur everywhere.
  const std::string letters = "MSVQFODACIBLET";
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> b(3 * 65536 + 65536 / (seed + 1));
    for (auto& c : b) {
      const unsigned r = random() % 100;
      c = r < 60 ? static_cast<std::uint8_t>(letters[random() % letters.size()])
                 : r < 80 ? 0 : static_cast<std::uint8_t>(random());
    }
    ExpectSameBlocks(b, "seed " + std::to_string(seed));
  }
}

TEST_F(TagSearchTest, AStreamReachingTheEndSkipsTheRemainingWindows) {
  std::vector<std::uint8_t> b(6 * 65536 + 2000, 'M');
  Put(b, 1000, "MQDA");
  b[1010] = 6;  // 6 × 64 KiB: the data reaches the end of the file
  Put(b, 3 * 65536, "SSET");
  ExpectSameBlocks(b, "skip");
}

TEST_F(TagSearchTest, SyntheticBackupsAtEveryBlockSize) {
  for (std::size_t block : {512u, 1024u, 4096u}) {
    fixtures::BackupSpec spec;
    spec.block_size = block;
    for (int s = 0; s < 2; ++s) {
      fixtures::SetSpec set;
      set.streams.resize(2);
      for (int p = 0; p < 40; ++p) {
        fixtures::PageHeaderSpec h;
        h.type = 1;
        h.page_id = static_cast<std::uint32_t>(p);
        set.streams[0].pages.push_back(fixtures::PageBuilder(h).Build());
      }
      set.streams[1].pages.push_back(fixtures::ZeroPage());
      spec.sets.push_back(set);
    }
    ExpectSameBlocks(fixtures::BuildBackup(spec), "block " + std::to_string(block));
  }
}

TEST(TagSearchCorpus, RealBackupsGiveTheSameBlocks) {
  VX_REQUIRE_CORPUS(corpus);
  for (const fs::path& file : testing::BackupsIn(corpus)) {
    const auto bytes = ReadFile(file);
    EXPECT_EQ(CDatabaseInfo(file.string()).BlockOffsets(), ReferenceSearch(bytes).offsets) << file;
  }
}

}  // namespace
}  // namespace vx
