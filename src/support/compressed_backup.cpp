#include "support/compressed_backup.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/byte_reader.h"

namespace vx {
namespace {

constexpr char kSignature[8] = {'M', 'S', 'S', 'Q', 'L', 'B', 'A', 'K'};
constexpr std::size_t kUnit = 512;        // frame lengths and filemark blocks count in these
constexpr unsigned kMaxUnits = 128;       // a frame holds at most 64 KiB
constexpr std::size_t kCachedFrames = 4;  // sequential reads need one; page lookups a few

// The two layouts met so far differ in where records start, in the size of a
// record header and in the high bits of a record's type byte.
struct Layout {
  std::uint32_t version;
  std::uint32_t variant;
  std::uint64_t first_record;
  std::size_t header;  // before the 4-byte check value of a frame
  std::uint8_t marker;
};
constexpr std::array<Layout, 2> kLayouts{{{1, 1, 0x10, 4, 0x80}, {2, 3, 0x1E0, 24, 0x20}}};

// Low bits of a record's type byte.
constexpr std::uint8_t kFrame = 0x01;    // compressed frame
constexpr std::uint8_t kPadding = 0x04;  // skip the count of bytes it gives
constexpr std::uint8_t kRunEnd = 0x0C;   // end of a run of frames: next record at a block boundary

constexpr std::size_t kCheckBytes = 4;

bool LooksLikeBlockTag(ByteSpan b) {
  if (b.size() < 4) return false;
  return std::all_of(b.begin(), b.begin() + 4, [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

bool CompressedBackup::HasSignature(const void* head, std::size_t n) {
  return n >= sizeof(kSignature) && std::memcmp(head, kSignature, sizeof(kSignature)) == 0;
}

std::unique_ptr<CompressedBackup> CompressedBackup::Open(const RawRead& read, std::uint64_t raw_size,
                                                         std::string& problem) {
  std::array<std::uint8_t, 16> head{};
  if (read(0, head.data(), head.size()) != head.size() || !HasSignature(head.data(), head.size())) {
    problem = "not a compressed backup (no MSSQLBAK header)";
    return nullptr;
  }
  const std::uint32_t version = U32(head, 8);
  const std::uint32_t variant = U32(head, 12);
  const auto layout = std::find_if(kLayouts.begin(), kLayouts.end(), [&](const Layout& l) {
    return l.version == version && l.variant == variant;
  });
  if (layout == kLayouts.end()) {
    problem = fmt::format("compressed backup of an unsupported layout (version {}, variant {})", version, variant);
    return nullptr;
  }

  auto backup = std::unique_ptr<CompressedBackup>(new CompressedBackup());
  backup->frame_header_ = layout->header + kCheckBytes;
  std::vector<std::uint8_t> record(layout->header + kCheckBytes);
  std::uint64_t pos = layout->first_record;
  std::uint64_t block = 0;  // filemark block size, known once the tape header is decoded
  while (pos < raw_size) {
    const std::size_t got = read(pos, record.data(), record.size());
    const ByteSpan rec(record.data(), got);
    const std::uint8_t type = got > 0 ? rec[0] : 0;
    if (got >= layout->header && (type & 0xF0) == layout->marker) {
      const std::uint8_t kind = type & 0x0F;
      if (kind == kFrame) {
        const unsigned units = rec[1];
        const std::uint32_t stored = U16(rec, 2);
        const std::uint64_t payload = pos + layout->header + kCheckBytes;
        if (got < record.size() || payload + stored > raw_size) {
          problem = fmt::format("compressed frame at offset {} runs past the end of the file; the file is truncated", pos);
          return nullptr;
        }
        if (units == 0 || units > kMaxUnits || stored == 0) {
          problem = fmt::format("compressed frame at offset {} is damaged (length {} of {} units)", pos, stored, units);
          return nullptr;
        }
        backup->pieces_.push_back({backup->size_, payload, stored, static_cast<std::uint32_t>(units * kUnit), true});
        backup->size_ += units * kUnit;
        if (backup->pieces_.size() == 1) {
          // The tape header comes first; its soft filemark block size is the
          // alignment of the plain blocks between runs of frames.
          std::array<std::uint8_t, 0x44> tape{};
          if (backup->ReadAt(read, 0, tape.data(), tape.size()) != tape.size() || !HasTag(tape, 0, "TAPE")) {
            problem = backup->problem_.empty()
                          ? "the first compressed frame holds no tape header (an unsupported codec or an encrypted backup)"
                          : fmt::format("the first compressed frame does not decode ({}): an unsupported codec or an "
                                        "encrypted backup",
                                        backup->problem_);
            return nullptr;
          }
          const unsigned units_per_block = U16(tape, 0x40);
          if (units_per_block == 0 || units_per_block > kMaxUnits) {
            problem = fmt::format("the tape header gives an unusable filemark block size ({})", units_per_block);
            return nullptr;
          }
          block = units_per_block * kUnit;
        }
        pos = payload + stored;
      } else if (kind == kPadding) {
        pos += layout->header + U16(rec, 2);
      } else if (kind == kRunEnd && block != 0) {
        pos = (pos + layout->header + block - 1) / block * block;
      } else {
        problem = fmt::format(
            "compressed backup record of kind 0x{:02X} at offset {} is not supported (another codec or an encrypted "
            "backup)",
            type, pos);
        return nullptr;
      }
    } else if (block != 0 && pos % block == 0 && LooksLikeBlockTag(rec)) {
      // A block stored as is (the soft filemarks between backup sets).
      const std::uint64_t length = std::min<std::uint64_t>(block, raw_size - pos);
      backup->pieces_.push_back({backup->size_, pos, static_cast<std::uint32_t>(length),
                                 static_cast<std::uint32_t>(length), false});
      backup->size_ += length;
      pos += block;
    } else {
      problem = fmt::format("compressed backup: unrecognised bytes at offset {} (type byte 0x{:02X})", pos, type);
      return nullptr;
    }
  }
  if (backup->pieces_.empty()) {
    problem = "compressed backup holds no frames";
    return nullptr;
  }
  return backup;
}

const std::vector<std::uint8_t>* CompressedBackup::Frame(const RawRead& read, std::size_t piece) const {
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].piece != piece) continue;
    std::rotate(cache_.begin() + static_cast<std::ptrdiff_t>(i), cache_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                cache_.end());
    return &cache_.back().bytes;
  }
  const Piece& p = pieces_[piece];
  payload_.resize(p.stored);
  Decoded decoded{piece, std::vector<std::uint8_t>(p.length)};
  std::string failure;
  if (read(p.raw_offset, payload_.data(), payload_.size()) != payload_.size())
    failure = "cannot be read";
  else
    failure = decoder_.Decode(payload_, decoded.bytes);
  if (!failure.empty()) {
    if (problem_.empty())
      problem_ = fmt::format("compressed frame at offset {} is damaged: {}", p.raw_offset - frame_header_, failure);
    return nullptr;
  }
  if (cache_.size() == kCachedFrames) cache_.erase(cache_.begin());
  cache_.push_back(std::move(decoded));
  return &cache_.back().bytes;
}

std::size_t CompressedBackup::ReadAt(const RawRead& read, std::uint64_t offset, void* buffer, std::size_t n) const {
  std::lock_guard lock(mutex_);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n && offset + done < size_) {
    const std::uint64_t at = offset + done;
    const auto next = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                       [](std::uint64_t v, const Piece& p) { return v < p.offset; });
    const std::size_t index = static_cast<std::size_t>(next - pieces_.begin()) - 1;
    const Piece& p = pieces_[index];
    const std::uint64_t within = at - p.offset;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, p.length - within));
    if (p.compressed) {
      const std::vector<std::uint8_t>* bytes = Frame(read, index);
      if (bytes == nullptr) break;
      std::memcpy(out + done, bytes->data() + within, count);
    } else if (read(p.raw_offset + within, out + done, count) != count) {
      break;
    }
    done += count;
  }
  return done;
}

std::string CompressedBackup::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

}  // namespace vx
