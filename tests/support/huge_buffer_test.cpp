// Buffers asked to live on huge pages hold every byte they were made for.
#include "support/huge_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vx {
namespace {

TEST(HugeBufferTest, EveryByteIsUsable) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, (std::size_t{2} << 20) + 12345}) {
    HugeBuffer buffer(size);
    EXPECT_EQ(buffer.Size(), size);
    if (size == 0) continue;
    std::memset(buffer.Data(), 0xA5, size);
    EXPECT_EQ(buffer.Data()[0], 0xA5);
    EXPECT_EQ(buffer.Data()[size - 1], 0xA5);
  }
  HugeBuffer moved = HugeBuffer(64);
  EXPECT_EQ(moved.Size(), 64u);
}

}  // namespace
}  // namespace vx
