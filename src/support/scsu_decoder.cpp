#include "support/scsu_decoder.h"

#include <array>
#include <optional>

namespace vx {

namespace {

// Single-byte mode tags.
constexpr std::uint8_t kSQ0 = 0x01, kSQ7 = 0x08, kSDX = 0x0B, kSr = 0x0C, kSQU = 0x0E, kSCU = 0x0F;
constexpr std::uint8_t kSC0 = 0x10, kSC7 = 0x17, kSD0 = 0x18, kSD7 = 0x1F;
// Unicode mode tags.
constexpr std::uint8_t kUC0 = 0xE0, kUC7 = 0xE7, kUD0 = 0xE8, kUD7 = 0xEF, kUQU = 0xF0, kUDX = 0xF1, kUr = 0xF2;

constexpr std::array<std::uint32_t, 8> kStaticWindows = {0x0000, 0x0080, 0x0100, 0x0300,
                                                         0x2000, 0x2080, 0x2100, 0x3000};
constexpr std::array<std::uint32_t, 8> kInitialDynamicWindows = {0x0080, 0x00C0, 0x0400, 0x0600,
                                                                 0x0900, 0x3040, 0x30A0, 0xFF00};

// The offset a window-definition byte names; nothing for the reserved ones.
std::optional<std::uint32_t> WindowOffset(std::uint8_t x) {
  if (x >= 0x01 && x <= 0x67) return x * 0x80u;
  if (x >= 0x68 && x <= 0xA7) return x * 0x80u + 0xAC00u;
  switch (x) {
    case 0xF9: return 0x00C0;
    case 0xFA: return 0x0250;
    case 0xFB: return 0x0370;
    case 0xFC: return 0x0530;
    case 0xFD: return 0x3040;
    case 0xFE: return 0x30A0;
    case 0xFF: return 0xFF60;
    default: return std::nullopt;
  }
}

class Decoder {
 public:
  Decoder(ByteSpan in, std::vector<std::uint8_t>& out, std::string& why) : in_(in), out_(out), why_(why) {}

  bool Run() {
    while (at_ < in_.size()) {
      if (!(unicode_ ? UnicodeStep() : SingleByteStep())) return false;
    }
    return true;
  }

 private:
  bool Fail(std::size_t at, const std::string& what) {
    why_ = "SCSU byte " + std::to_string(at) + ": " + what;
    return false;
  }
  // The next `n` bytes after a tag at `tag_at`; false when the input ends first.
  bool Need(std::size_t n, std::size_t tag_at, const char* tag) {
    if (in_.size() - at_ >= n) return true;
    return Fail(tag_at, std::string("the input ends inside ") + tag);
  }
  void Unit(std::uint16_t u) {
    out_.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  // A code point as one code unit, or a surrogate pair beyond U+FFFF.
  void CodePoint(std::uint32_t c) {
    if (c < 0x10000) return Unit(static_cast<std::uint16_t>(c));
    c -= 0x10000;
    Unit(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
    Unit(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
  }
  std::uint16_t BigEndianUnit() {
    const std::uint16_t u = static_cast<std::uint16_t>((in_[at_] << 8) | in_[at_ + 1]);
    at_ += 2;
    return u;
  }
  // Defines dynamic window `n` from a definition byte and makes it active.
  bool Define(std::size_t n, std::uint8_t x, std::size_t tag_at) {
    const std::optional<std::uint32_t> offset = WindowOffset(x);
    if (!offset) return Fail(tag_at, "window offset byte " + std::to_string(x) + " is reserved");
    windows_[n] = *offset;
    active_ = n;
    return true;
  }
  // An extended window: three bits of window number, thirteen of offset
  // above U+10000 in steps of 0x80.
  void DefineExtended() {
    const std::uint8_t hi = in_[at_], lo = in_[at_ + 1];
    at_ += 2;
    active_ = hi >> 5;
    windows_[active_] = 0x10000u + 0x80u * ((static_cast<std::uint32_t>(hi & 0x1F) << 8) | lo);
  }

  bool SingleByteStep() {
    const std::size_t tag_at = at_;
    const std::uint8_t b = in_[at_++];
    if (b >= 0x80) {
      CodePoint(windows_[active_] + (b - 0x80u));
      return true;
    }
    if (b >= 0x20 || b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D) {
      Unit(b);
      return true;
    }
    if (b >= kSQ0 && b <= kSQ7) {
      if (!Need(1, tag_at, "a quote")) return false;
      const std::size_t n = b - kSQ0;
      const std::uint8_t q = in_[at_++];
      CodePoint(q < 0x80 ? kStaticWindows[n] + q : windows_[n] + (q - 0x80u));
      return true;
    }
    if (b >= kSC0 && b <= kSC7) {
      active_ = b - kSC0;
      return true;
    }
    if (b >= kSD0 && b <= kSD7) {
      if (!Need(1, tag_at, "a window definition")) return false;
      return Define(b - kSD0, in_[at_++], tag_at);
    }
    switch (b) {
      case kSDX:
        if (!Need(2, tag_at, "an extended window definition")) return false;
        DefineExtended();
        return true;
      case kSQU:
        if (!Need(2, tag_at, "a quoted code unit")) return false;
        Unit(BigEndianUnit());
        return true;
      case kSCU:
        unicode_ = true;
        return true;
      case kSr:
      default:
        return Fail(tag_at, "tag " + std::to_string(b) + " is reserved");
    }
  }

  bool UnicodeStep() {
    const std::size_t tag_at = at_;
    const std::uint8_t b = in_[at_];
    if (b >= kUC0 && b <= kUC7) {
      ++at_;
      active_ = b - kUC0;
      unicode_ = false;
      return true;
    }
    if (b >= kUD0 && b <= kUD7) {
      ++at_;
      if (!Need(1, tag_at, "a window definition")) return false;
      unicode_ = false;
      return Define(b - kUD0, in_[at_++], tag_at);
    }
    if (b == kUQU || b == kUDX) {
      ++at_;
      if (!Need(2, tag_at, b == kUQU ? "a quoted code unit" : "an extended window definition")) return false;
      if (b == kUQU) {
        Unit(BigEndianUnit());
      } else {
        DefineExtended();
        unicode_ = false;
      }
      return true;
    }
    if (b == kUr) return Fail(tag_at, "tag 242 is reserved in Unicode mode");
    if (!Need(2, tag_at, "a code unit")) return false;
    Unit(BigEndianUnit());
    return true;
  }

  ByteSpan in_;
  std::vector<std::uint8_t>& out_;
  std::string& why_;
  std::size_t at_ = 0;
  bool unicode_ = false;
  std::size_t active_ = 0;
  std::array<std::uint32_t, 8> windows_ = kInitialDynamicWindows;
};

}  // namespace

bool DecodeScsu(ByteSpan bytes, std::vector<std::uint8_t>& out, std::string& why) {
  out.reserve(out.size() + 2 * bytes.size());
  return Decoder(bytes, out, why).Run();
}

}  // namespace vx
