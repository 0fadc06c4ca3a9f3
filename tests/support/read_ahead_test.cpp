// Blocks read ahead on a second thread hold the file's bytes, overlapping
// as asked, zeros past the end, and the reader stops whenever it is let go.
#include "support/read_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("readahead");
    path_ = (dir_ / "data.bin").string();
    bytes_.resize(100000);
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()),
                                                 static_cast<std::streamsize>(bytes_.size()));
    ASSERT_TRUE(file_.Open(path_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  RandomAccessFile file_;
};

TEST_F(ReadAheadTest, OverlappingBlocksInOrderThenZerosPastTheEnd) {
  for (const std::size_t depth : {1u, 2u, 4u}) {
    ReadAhead ahead(file_, bytes_.size(), 3000, 2048, depth);
    std::uint64_t k = 0;
    for (; k * 2048 < bytes_.size(); ++k) {
      std::size_t got = 0;
      const ByteSpan block = ahead.Block(k, got);
      ASSERT_EQ(block.size(), 3000u);
      const std::size_t offset = k * 2048;
      ASSERT_EQ(got, std::min<std::size_t>(3000, bytes_.size() - offset)) << k;
      for (std::size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(block[i], i < got ? bytes_[offset + i] : 0) << "block " << k << " byte " << i;
    }
    std::size_t got = 1;
    EXPECT_TRUE(ahead.Block(k, got).empty());
    EXPECT_EQ(got, 0u);
  }
}

TEST_F(ReadAheadTest, BlocksMaySkipAheadAndTheReaderStopsWhenLetGo) {
  {
    ReadAhead ahead(file_, bytes_.size(), 1000, 1000, 2);
    std::size_t got = 0;
    EXPECT_EQ(ahead.Block(5, got)[0], bytes_[5000]);
    EXPECT_EQ(ahead.Block(40, got)[10], bytes_[40010]);
  }
  { ReadAhead unused(file_, bytes_.size(), 1000, 1000); }
  ReadAhead past_the_file(file_, 10 * bytes_.size(), 1000, 50000, 2);
  std::size_t got = 5;
  past_the_file.Block(3, got);  // 150000: nothing there
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace vx
