#include "records/hierarchyid_path.h"

#include <cstdint>
#include <string_view>

namespace vx {
namespace {

// One label range: its bits from the range prefix on, '0' and '1' fixed,
// 'x' a bit of the offset from `first` (most significant first). The
// prefixes are a prefix-free code, so the first fixed bits pick the range.
struct LabelRange {
  std::string_view bits;
  std::int64_t first;
};

constexpr LabelRange kRanges[] = {
    {"01xx", 0},
    {"100xx", 4},
    {"101xxx", 8},
    {"110xx0x1xxx", 16},
    {"1110xxx0xxx0x1xxx", 80},
    {"11110xxxxx0xxx0x1xxx", 1104},
    {"111110xxxxxxxxxxxxxxxxxxx0xxxxxx0xxx0x1xxx", 5200},
    {"111111xxxxxxxxxxxxxx0xxxxxxxxxxxxxxxxxxxxx0xxxxxx0xxx0x1xxx", 4294972496},
    {"00111xxx", -8},
    {"0010xx0x1xxx", -72},
    {"000110xxxxx0xxx0x1xxx", -4168},
    {"000101xxxxxxxxxxxxxxxxxxx0xxxxxx0xxx0x1xxx", -4294971464},
    {"000100xxxxxxxxxxxxxx0xxxxxxxxxxxxxxxxxxxxx0xxxxxx0xxx0x1xxx", -281479271682120},
};

class BitStream {
 public:
  explicit BitStream(ByteSpan bytes) : bytes_(bytes) {}

  std::size_t Left() const { return bytes_.size() * 8 - at_; }
  int Peek(std::size_t ahead) const {
    const std::size_t i = at_ + ahead;
    return (bytes_[i / 8] >> (7 - i % 8)) & 1;
  }
  void Skip(std::size_t n) { at_ += n; }
  // The end is the padding to the last byte: only zero bits left.
  bool OnlyPaddingLeft() const {
    for (std::size_t i = 0; i < Left(); ++i)
      if (Peek(i) != 0) return false;
    return true;
  }

 private:
  ByteSpan bytes_;
  std::size_t at_ = 0;
};

// The range whose prefix (its bits before the first offset bit) comes next.
const LabelRange* RangeAt(const BitStream& in) {
  for (const LabelRange& range : kRanges) {
    const std::size_t prefix = range.bits.find('x');
    if (prefix > in.Left()) continue;
    bool match = true;
    for (std::size_t i = 0; i < prefix && match; ++i) match = in.Peek(i) == range.bits[i] - '0';
    if (match) return &range;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> HierarchyIdPath(ByteSpan value) {
  BitStream in(value);
  std::string path = "/";
  bool inside_label = false;  // the last level was an inserted one: a real one must follow
  while (!in.OnlyPaddingLeft()) {
    const LabelRange* range = RangeAt(in);
    if (range == nullptr || range->bits.size() + 1 > in.Left()) return std::nullopt;
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < range->bits.size(); ++i) {
      const int bit = in.Peek(i);
      if (range->bits[i] == 'x') {
        offset = offset * 2 + bit;
      } else if (bit != range->bits[i] - '0') {
        return std::nullopt;
      }
    }
    const bool real = in.Peek(range->bits.size()) == 1;
    in.Skip(range->bits.size() + 1);
    const std::int64_t label = range->first + offset;
    path += std::to_string(real ? label : label - 1);
    path += real ? '/' : '.';
    inside_label = !real;
  }
  if (inside_label) return std::nullopt;
  return path;
}

}  // namespace vx
