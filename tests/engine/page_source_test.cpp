// Reading pages through the page source in every order: read ahead or not,
// each page must come back with the file's own bytes.
#include "engine/page_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "storage/page_format.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class PageSourceReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("pagesource");
    path_ = (dir_ / "data.bin").string();
    // 150 pages' worth of bytes, each 8-byte word telling its own offset;
    // the file ends in the middle of the last page the ranges name.
    std::ofstream out(path_, std::ios::binary);
    for (std::uint64_t at = 0; at + 8 <= 150 * kPageSize - 100; at += 8) out.write(reinterpret_cast<char*>(&at), 8);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

TEST_F(PageSourceReadTest, EveryOrderOfReadsGivesTheFilesBytes) {
  PageSource source;
  ASSERT_TRUE(source.Open(path_));
  // Three ranges, not page-aligned in the file, the last one running past
  // the end of the file.
  source.SetRanges({{808, 40 * kPageSize}, {50 * kPageSize + 24, 70 * kPageSize + 5}, {130 * kPageSize, 30 * kPageSize}});
  ASSERT_EQ(source.PageCount(), 140u);

  std::vector<PagePosition> order;
  for (PagePosition n = 0; n < 140; ++n) order.push_back(n);                   // ascending
  for (PagePosition n = 0; n < 140; n += 3) order.push_back(n);                // with gaps
  for (PagePosition n = 140; n-- > 0;) order.push_back(n);                     // descending
  std::mt19937 random(7);
  for (int k = 0; k < 300; ++k) order.push_back(static_cast<PagePosition>(random() % 145));  // anywhere

  std::vector<std::uint8_t> page(kPageSize);
  for (const PagePosition n : order) {
    const auto offset = source.FileOffsetOf(n);
    const bool whole = offset && *offset + kPageSize <= fs::file_size(path_);
    ASSERT_EQ(source.ReadPage(n, page), whole) << n;
    if (!whole) continue;
    for (std::size_t i = 0; i < kPageSize; i += 8) {
      const std::uint64_t at = *offset + i;
      const std::uint64_t word_start = at - at % 8;
      std::uint64_t expected_word = word_start;
      std::uint8_t expected = reinterpret_cast<std::uint8_t*>(&expected_word)[at % 8];
      ASSERT_EQ(page[i], expected) << "page " << n << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace vx
