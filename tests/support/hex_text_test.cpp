// Hex digits written straight into a string.
#include "support/hex_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

TEST(HexTextTest, TwoLowerCaseDigitsPerByteAfterWhatWasThere) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0F, 0xA0, 0xFF, 0x5C};
  std::string out = "0x";
  AppendLowerHex(out, bytes);
  EXPECT_EQ(out, "0x000fa0ff5c");
  AppendLowerHex(out, {});
  EXPECT_EQ(out, "0x000fa0ff5c");
  std::vector<std::uint8_t> every(256);
  for (std::size_t b = 0; b < 256; ++b) every[b] = static_cast<std::uint8_t>(b);
  std::string all;
  AppendLowerHex(all, every);
  ASSERT_EQ(all.size(), 512u);
  EXPECT_EQ(all.substr(2 * 0xAB, 2), "ab");
  EXPECT_EQ(all.substr(2 * 0x19, 2), "19");
}

}  // namespace
}  // namespace vx
