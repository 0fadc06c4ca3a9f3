// Large values held in memory under the paths of their scratch files.
#include "support/scratch_values.h"

#include <gtest/gtest.h>

#include <string>

#include "support/random_access_file.h"

namespace vx {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string ReadAll(const RandomAccessFile& file, std::uint64_t offset, std::size_t n) {
  std::string out(n, '\0');
  out.resize(file.ReadAt(offset, out.data(), n));
  return out;
}

class ScratchValuesTest : public ::testing::Test {
 protected:
  void TearDown() override { ScratchValues::ReleaseAll(); }
};

TEST_F(ScratchValuesTest, AHeldValueOpensAndReadsLikeAFile) {
  ASSERT_TRUE(ScratchValues::Hold("/scratch/ZOLVEKSQL/A", Bytes("hello world")));
  ASSERT_TRUE(ScratchValues::Hold("/scratch/ZOLVEKSQL/empty", {}));
  RandomAccessFile file;
  ASSERT_TRUE(file.Open("/scratch/ZOLVEKSQL/A"));
  EXPECT_EQ(file.Size(), 11u);
  EXPECT_EQ(file.Descriptor(), -1);
  EXPECT_EQ(ReadAll(file, 0, 5), "hello");
  EXPECT_EQ(ReadAll(file, 6, 100), "world");  // cut at the end
  EXPECT_EQ(ReadAll(file, 11, 1), "");
  EXPECT_EQ(ReadAll(file, ~std::uint64_t{0}, 1), "");

  RandomAccessFile empty;
  ASSERT_TRUE(empty.Open("/scratch/ZOLVEKSQL/empty"));
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_FALSE(RandomAccessFile().Open("/scratch/ZOLVEKSQL/other"));

  // Released values are gone for new readers; an open reader keeps its bytes.
  ScratchValues::ReleaseAll();
  EXPECT_EQ(ScratchValues::Count(), 0u);
  EXPECT_FALSE(RandomAccessFile().Open("/scratch/ZOLVEKSQL/A"));
  EXPECT_EQ(ReadAll(file, 0, 11), "hello world");
  RandomAccessFile moved = std::move(file);
  EXPECT_EQ(ReadAll(moved, 6, 5), "world");
}

TEST_F(ScratchValuesTest, TheLimitCountsEveryHeldValue) {
  EXPECT_EQ(ScratchValues::Room(), ScratchValues::kMaxHeldBytes);
  ASSERT_TRUE(ScratchValues::Hold("a", std::vector<std::uint8_t>(ScratchValues::kMaxHeldBytes - 10)));
  EXPECT_EQ(ScratchValues::Room(), 10u);
  EXPECT_FALSE(ScratchValues::Hold("b", std::vector<std::uint8_t>(11)));
  EXPECT_EQ(ScratchValues::Find("b"), nullptr);
  // Holding a path again replaces its bytes and frees the old ones.
  ASSERT_TRUE(ScratchValues::Hold("a", Bytes("x")));
  EXPECT_EQ(ScratchValues::Room(), ScratchValues::kMaxHeldBytes - 1);
  ASSERT_TRUE(ScratchValues::Hold("b", std::vector<std::uint8_t>(11)));
  EXPECT_EQ(ScratchValues::Count(), 2u);
}

}  // namespace
}  // namespace vx
