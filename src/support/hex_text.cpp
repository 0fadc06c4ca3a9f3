#include "support/hex_text.h"

#include <array>

namespace vx {
namespace {

// The two digits of every byte value.
constexpr std::array<char, 512> MakeLowerPairs() {
  std::array<char, 512> pairs{};
  constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kDigits[b >> 4];
    pairs[2 * b + 1] = kDigits[b & 15];
  }
  return pairs;
}

constexpr std::array<char, 512> kLowerPairs = MakeLowerPairs();

}  // namespace

void AppendLowerHex(std::string& out, ByteSpan bytes) {
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* p = out.data() + start;
  for (const std::uint8_t b : bytes) {
    *p++ = kLowerPairs[2 * std::size_t{b}];
    *p++ = kLowerPairs[2 * std::size_t{b} + 1];
  }
}

}  // namespace vx
