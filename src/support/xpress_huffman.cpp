#include "support/xpress_huffman.h"

#include <fmt/format.h>

namespace vx {
namespace {

constexpr std::size_t kTableBytes = 256;
constexpr std::size_t kChunk = 65536;
constexpr unsigned kLookupBits = 15;
constexpr unsigned kSymbolEnd = 256;

// MSB-first bit buffer over 16-bit little-endian words. A refill past the end
// of the input fails instead of inventing bits.
class BitReader {
 public:
  BitReader(ByteSpan in, std::size_t pos) : in_(in), pos_(pos) {}

  bool Start() {
    std::uint16_t hi = 0, lo = 0;
    if (!Word(hi) || !Word(lo)) return false;
    bits_ = (static_cast<std::uint32_t>(hi) << 16) | lo;
    extra_ = 16;
    return true;
  }
  std::uint32_t Peek(unsigned count) const { return count == 0 ? 0 : bits_ >> (32 - count); }
  bool Skip(unsigned count) {
    if (count == 0) return true;
    bits_ = count >= 32 ? 0 : bits_ << count;
    extra_ -= static_cast<int>(count);
    if (extra_ < 0) {
      std::uint16_t w = 0;
      if (!Word(w)) return false;
      bits_ += static_cast<std::uint32_t>(w) << static_cast<unsigned>(-extra_);
      extra_ += 16;
    }
    return true;
  }
  bool Byte(std::uint8_t& b) {
    if (pos_ >= in_.size()) return false;
    b = in_[pos_++];
    return true;
  }
  bool Word(std::uint16_t& w) {
    if (in_.size() - std::min(pos_, in_.size()) < 2) return false;
    w = U16(in_, pos_);
    pos_ += 2;
    return true;
  }
  bool Dword(std::uint32_t& d) {
    if (in_.size() - std::min(pos_, in_.size()) < 4) return false;
    d = U32(in_, pos_);
    pos_ += 4;
    return true;
  }
  std::size_t position() const { return pos_; }

 private:
  ByteSpan in_;
  std::size_t pos_;
  std::uint32_t bits_ = 0;
  int extra_ = 0;
};

}  // namespace

std::string XpressHuffmanDecoder::BuildTable(ByteSpan lengths) {
  table_.assign(std::size_t{1} << kLookupBits, kNoCode);
  // Canonical codes: shorter codes first, equal lengths in symbol order, so
  // the prefixes of successive codes fill the table from the start.
  std::size_t next = 0;
  for (unsigned length = 1; length <= kLookupBits; ++length) {
    const std::size_t span = std::size_t{1} << (kLookupBits - length);
    for (unsigned symbol = 0; symbol < 2 * kTableBytes; ++symbol) {
      const std::uint8_t packed = lengths[symbol / 2];
      const unsigned l = (symbol % 2 == 0) ? (packed & 0x0F) : (packed >> 4);
      if (l != length) continue;
      if (next + span > table_.size()) return "the Huffman code lengths describe more codes than fit";
      for (std::size_t i = 0; i < span; ++i) table_[next + i] = static_cast<std::uint16_t>(symbol | (length << 9));
      next += span;
    }
  }
  if (next == 0) return "the Huffman table has no codes";
  return {};
}

std::string XpressHuffmanDecoder::Decode(ByteSpan in, std::span<std::uint8_t> out) {
  std::size_t written = 0;
  std::size_t chunk_start = 0;
  while (written < out.size()) {
    if (in.size() - std::min(chunk_start, in.size()) < kTableBytes + 4)
      return fmt::format("compressed data ends at byte {} before a Huffman table", chunk_start);
    if (std::string problem = BuildTable(in.subspan(chunk_start, kTableBytes)); !problem.empty()) return problem;
    BitReader bits(in, chunk_start + kTableBytes);
    if (!bits.Start()) return "compressed data ends in its first bits";
    const std::size_t chunk_end = std::min(out.size(), written + kChunk);
    while (written < chunk_end) {
      const std::uint16_t entry = table_[bits.Peek(kLookupBits)];
      if (entry == kNoCode) return fmt::format("invalid Huffman code after {} bytes of output", written);
      // The end-of-data symbol (256) is not looked for: the expected length
      // ends decoding, and within it 256 is a match like any other.
      const unsigned symbol = entry & 0x1FF;
      if (!bits.Skip(entry >> 9)) return fmt::format("compressed data ends after {} bytes of output", written);
      if (symbol < kSymbolEnd) {
        out[written++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      const unsigned match = symbol - kSymbolEnd;
      std::uint64_t length = match & 0x0F;
      const unsigned offset_bits = match >> 4;
      if (length == 15) {
        std::uint8_t b = 0;
        if (!bits.Byte(b)) return "compressed data ends inside a match length";
        length = b;
        if (b == 255) {
          std::uint16_t w = 0;
          if (!bits.Word(w)) return "compressed data ends inside a match length";
          length = w;
          if (w == 0) {
            std::uint32_t d = 0;
            if (!bits.Dword(d)) return "compressed data ends inside a match length";
            length = d;
          }
          if (length < 15) return "invalid match length";
          length -= 15;
        }
        length += 15;
      }
      length += 3;
      const std::size_t distance = static_cast<std::size_t>(bits.Peek(offset_bits)) | (std::size_t{1} << offset_bits);
      if (!bits.Skip(offset_bits)) return fmt::format("compressed data ends after {} bytes of output", written);
      if (distance > written)
        return fmt::format("a match reaches {} bytes back from byte {} of output", distance, written);
      if (length > out.size() - written)
        return fmt::format("a match of {} bytes runs past the {} bytes expected", length, out.size());
      for (std::uint64_t i = 0; i < length; ++i, ++written) out[written] = out[written - distance];
    }
    chunk_start = bits.position();
  }
  return {};
}

}  // namespace vx
