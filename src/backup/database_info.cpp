#include "backup/database_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "backup/mtf_date.h"
#include "support/text.h"

namespace vx {
namespace {

constexpr std::uint8_t kTerminatorStream = 6;
// Stream media format attributes that make the pages unreadable here.
constexpr std::uint8_t kStreamEncrypted = 0x08;
constexpr std::uint8_t kStreamCompressed = 0x10;

bool IsTag(ByteSpan b, std::size_t e, const char (&tag)[5]) { return HasTag(b, e, tag); }

// Every tag searched for starts with 'M', 'S' or 'V'.
bool CanStartTag(std::uint8_t c) { return c == 'M' || c == 'S' || c == 'V'; }

// First position in [e, limit) whose byte can start a tag (limit when none).
// Eight bytes at a time: most of a backup is page data without those bytes.
std::size_t NextTagCandidate(ByteSpan w, std::size_t e, std::size_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_byte = [](std::uint64_t x, std::uint8_t c) {
    const std::uint64_t v = x ^ (kOnes * c);
    return ((v - kOnes) & ~v & kHighs) != 0;
  };
  while (e + 8 <= limit) {
    std::uint64_t word = 0;
    std::memcpy(&word, w.data() + e, 8);
    if (has_byte(word, 'M') || has_byte(word, 'S') || has_byte(word, 'V')) break;
    e += 8;
  }
  while (e < limit && !CanStartTag(w[e])) ++e;
  return e;
}

}  // namespace

std::string KindText(std::uint16_t kind_code) {
  switch (kind_code) {
    case 4: return "Full BackUp";
    case 8: return "Differential BackUp";
    case 6: return "Copy Only BackUp";
    default: return {};
  }
}

std::string ReadMtfString(ByteSpan block, std::size_t size_field_offset) {
  const std::size_t size = U16(block, size_field_offset);
  const std::size_t offset = U16(block, size_field_offset + 2);
  std::array<std::uint8_t, 520> buffer{};
  ByteSpan source = Slice(block, offset, std::min<std::size_t>(size, buffer.size()));
  std::copy(source.begin(), source.end(), buffer.begin());
  return Utf16ToUtf8(ByteSpan(buffer.data(), 259 * 2), /*stop_at_nul=*/true);
}

CDatabaseInfo::CDatabaseInfo(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) message_ = "file inaccessible";
  if (!file_.Open(path)) return;
  Search();
  ReadBlocks();
  file_.Close();
}

void CDatabaseInfo::Search() {
  const std::uint64_t length = file_.Size();
  const std::uint64_t windows = length / kWindow;
  const std::uint64_t rest = length % kWindow;
  std::vector<std::uint8_t> buffer(kWindow + kLookAhead);

  for (std::uint64_t i = 0; i < windows; ++i) {
    if (i > 0 && length >= 3072 && last_data_length_ >= length - 3072) continue;
    std::fill(buffer.begin(), buffer.end(), 0);
    const std::uint64_t base = i * kWindow;
    if (file_.ReadAt(base, buffer.data(), buffer.size()) == 0) {
      search_failed_ = true;
      break;
    }
    std::int64_t start = static_cast<std::int64_t>(last_data_length_) - static_cast<std::int64_t>(base);
    if (start < 0 || start > static_cast<std::int64_t>(kWindow) || i == 0) start = 0;
    SearchBytes(buffer, base, static_cast<std::size_t>(start));
  }

  if (rest > 512 && !search_failed_ && last_data_length_ + 3072 < length) {
    std::uint64_t offset = length - rest;
    std::uint64_t count = rest;
    if (length - last_data_length_ < rest) {
      offset = last_data_length_;
      count = length - last_data_length_;
    }
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(count));
    const std::size_t got = file_.ReadAt(offset, tail.data(), tail.size());
    SearchBytes(ByteSpan(tail.data(), got), offset, 0);
  }
}

void CDatabaseInfo::SearchBytes(ByteSpan w, std::uint64_t base, std::size_t start) {
  if (w.size() <= kLookAhead) return;
  const std::size_t limit = w.size() - kLookAhead;
  std::size_t e = start;
  // Every step moves at least one byte forward, so zero length fields
  // cannot stall the search.
  auto advance = [&](std::uint64_t step) {
    step = std::max<std::uint64_t>(step, 1);
    e = step >= limit - e ? limit : e + static_cast<std::size_t>(step);
  };
  while (e < limit) {
    e = NextTagCandidate(w, e, limit);
    if (e >= limit) break;
    const std::uint64_t f = base + e;
    if (IsTag(w, e, "MQDA")) {
      if (recorded_.count(f)) {
        advance(1);
      } else if (U8(w, e + 6) == kTerminatorStream) {
        advance(24);
      } else {
        block_offsets_.push_back(f);
        recorded_.insert(f);
        last_data_length_ = static_cast<std::uint64_t>(U32(w, e + 10)) * 65536;
        advance(last_data_length_);
      }
    } else if (IsTag(w, e, "MSCI")) {
      advance(U16(w, e + 8));
    } else if (IsTag(w, e, "MQCI")) {
      if (!recorded_.count(f)) {
        block_offsets_.push_back(f);
        recorded_.insert(f);
      }
      advance(static_cast<std::uint64_t>(U16(w, e + 8)) + 22);
    } else if (IsTag(w, e, "SFMB") || IsTag(w, e, "VOLB") || IsTag(w, e, "SSET")) {
      if (!recorded_.count(f)) {
        block_offsets_.push_back(f);
        recorded_.insert(f);
      }
      advance(1);
    } else {
      advance(1);
    }
  }
}

void CDatabaseInfo::ReadBlocks() {
  for (std::uint64_t offset : block_offsets_) ReadBlock(offset);
}

void CDatabaseInfo::ReadBlock(std::uint64_t offset) {
  std::vector<std::uint8_t> block(kWindow);
  const std::size_t got = file_.ReadAt(offset, block.data(), block.size());
  if (got < 5) return;
  ByteSpan b(block.data(), got);
  if (U8(b, 4) != 0) return;  // the tag must be exactly four letters

  if (IsTag(b, 0, "SSET")) {
    date_text_ = FormatSetDate(DecodeMtfDate(Slice(b, 88, 5)));
    kind_code_ = U16(b, 52);
    set_name_ = ReadMtfString(b, 64);
    version_ = 0;
    database_name_.clear();
  } else if (IsTag(b, 0, "MQCI")) {
    std::size_t r = 22;
    while (IsTag(b, r, "SCIN")) {
      const std::size_t record_length = U16(b, r + 4);
      if (record_length == 0 || r + record_length > b.size()) break;
      ByteSpan record = Slice(b, r, record_length);
      version_ = U16(record, 94);
      std::string name = ReadMtfString(record, 104);
      if (!name.empty()) database_name_ = std::move(name);
      r += record_length;
    }
  } else if (IsTag(b, 0, "MQDA")) {
    ReadStreamHeader(b, offset);
  }
}

void CDatabaseInfo::ReadStreamHeader(ByteSpan b, std::uint64_t offset) {
  DataStream stream;
  stream.offset = offset + 24;
  stream.length = static_cast<std::uint64_t>(U32(b, 10)) * 65536;
  const std::uint8_t media = U8(b, 6);
  stream.compressed = (media & (kStreamEncrypted | kStreamCompressed)) != 0 || U16(b, 16) != 0 ||
                      U16(b, 18) != 0;

  auto same_date = std::find_if(sets_.begin(), sets_.end(),
                                [&](const CSetName& s) { return s.date_text == date_text_; });
  if (same_date != sets_.end()) {
    same_date->streams.push_back(stream);
    return;
  }
  CSetName entry;
  entry.kind_code = kind_code_;
  entry.kind_text = KindText(kind_code_);
  entry.date_text = date_text_;
  entry.set_name = set_name_;
  entry.version = version_;
  entry.data_offset = stream.offset;
  entry.data_length = stream.length;
  entry.database_name = database_name_;
  entry.streams.push_back(stream);
  sets_.push_back(std::move(entry));
}

}  // namespace vx
