#include "backup/database_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "backup/mtf_date.h"
#include "backup/page_head_capture.h"
#include "support/text.h"

namespace vx {
namespace {

constexpr std::uint8_t kTerminatorStream = 6;
// Stream media format attributes that make the pages unreadable here.
constexpr std::uint8_t kStreamEncrypted = 0x08;
constexpr std::uint8_t kStreamCompressed = 0x10;

bool IsTag(ByteSpan b, std::size_t e, const char (&tag)[5]) { return HasTag(b, e, tag); }

// Every tag searched for starts with one of these letter pairs (MQDA, MQCI,
// MSCI, SFMB, SSET, VOLB); a byte that does not start one cannot start a tag.
bool CanStartTag(std::uint8_t c, std::uint8_t d) {
  return (c == 'M' && (d == 'Q' || d == 'S')) || (c == 'S' && (d == 'F' || d == 'S')) || (c == 'V' && d == 'O');
}

// Positions in [e, limit) are passed over while none of them starts a letter
// pair of a tag, sixteen (or, where the processor has them, thirty-two) at a
// time: most of a backup is page data without those pairs. The byte after
// `limit` must be readable.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Mask of the positions of 32 bytes at `at` where a tag's letter pair starts.
__attribute__((target("avx2"))) inline std::uint32_t PairStarts(const std::uint8_t* at) {
  const __m256i m = _mm256_set1_epi8('M'), s = _mm256_set1_epi8('S'), v = _mm256_set1_epi8('V');
  const __m256i q = _mm256_set1_epi8('Q'), f = _mm256_set1_epi8('F'), o = _mm256_set1_epi8('O');
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i y_s = _mm256_cmpeq_epi8(y, s);
  const __m256i after_m = _mm256_and_si256(_mm256_cmpeq_epi8(x, m), _mm256_or_si256(_mm256_cmpeq_epi8(y, q), y_s));
  const __m256i after_s = _mm256_and_si256(_mm256_cmpeq_epi8(x, s), _mm256_or_si256(_mm256_cmpeq_epi8(y, f), y_s));
  const __m256i after_v = _mm256_and_si256(_mm256_cmpeq_epi8(x, v), _mm256_cmpeq_epi8(y, o));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(after_m, after_s), after_v)));
}

__attribute__((target("avx2"))) std::size_t SkipWide(const std::uint8_t* w, std::size_t e, std::size_t limit) {
  while (e + 64 <= limit) {
    const std::uint64_t mask = PairStarts(w + e) | (std::uint64_t{PairStarts(w + e + 32)} << 32);
    if (mask != 0) return e + static_cast<std::size_t>(__builtin_ctzll(mask));
    e += 64;
  }
  while (e + 32 <= limit) {
    const std::uint32_t mask = PairStarts(w + e);
    if (mask != 0) return e + static_cast<std::size_t>(__builtin_ctz(mask));
    e += 32;
  }
  return e;
}

std::size_t SkipNarrow(const std::uint8_t* w, std::size_t e, std::size_t limit) {
  const __m128i m = _mm_set1_epi8('M'), s = _mm_set1_epi8('S'), v = _mm_set1_epi8('V');
  const __m128i q = _mm_set1_epi8('Q'), f = _mm_set1_epi8('F'), o = _mm_set1_epi8('O');
  while (e + 16 <= limit) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + e));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + e + 1));
    const __m128i y_s = _mm_cmpeq_epi8(y, s);
    const __m128i after_m = _mm_and_si128(_mm_cmpeq_epi8(x, m), _mm_or_si128(_mm_cmpeq_epi8(y, q), y_s));
    const __m128i after_s = _mm_and_si128(_mm_cmpeq_epi8(x, s), _mm_or_si128(_mm_cmpeq_epi8(y, f), y_s));
    const __m128i after_v = _mm_and_si128(_mm_cmpeq_epi8(x, v), _mm_cmpeq_epi8(y, o));
    const __m128i hit = _mm_or_si128(_mm_or_si128(after_m, after_s), after_v);
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
    if (mask != 0) return e + static_cast<std::size_t>(__builtin_ctz(mask));
    e += 16;
  }
  return e;
}

std::size_t SkipNonCandidates(const std::uint8_t* w, std::size_t e, std::size_t limit) {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide ? SkipWide(w, e, limit) : SkipNarrow(w, e, limit);
}
#else
std::size_t SkipNonCandidates(const std::uint8_t* w, std::size_t e, std::size_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_byte = [](std::uint64_t x, std::uint8_t c) {
    const std::uint64_t v = x ^ (kOnes * c);
    return ((v - kOnes) & ~v & kHighs) != 0;
  };
  while (e + 8 <= limit) {
    std::uint64_t word = 0;
    std::memcpy(&word, w + e, 8);
    if (has_byte(word, 'M') || has_byte(word, 'S') || has_byte(word, 'V')) break;
    e += 8;
  }
  return e;
}
#endif

// First position in [e, limit) where a tag may start (limit when none); the
// window holds look-ahead bytes after `limit`.
std::size_t NextTagCandidate(ByteSpan w, std::size_t e, std::size_t limit) {
  e = SkipNonCandidates(w.data(), e, limit);
  while (e < limit && !CanStartTag(w[e], w[e + 1])) ++e;
  return e;
}

}  // namespace

std::string KindText(std::uint16_t kind_code) {
  switch (kind_code) {
    case 4: return "Full Backup";
    case 8: return "Differential Backup";
    case 6: return "Copy Only Backup";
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

MediaFamily ReadMediaFamily(ByteSpan b) {
  MediaFamily media;
  if (b.size() < 64 || !IsTag(b, 0, "TAPE")) return media;
  media.family_id = U32(b, 52);
  // The striping record follows the block's fixed part; its place moves
  // with the optional fields before it, so it is found by its tag.
  constexpr std::size_t kRecord = 48;
  for (std::size_t r = 52; r + kRecord <= std::min<std::size_t>(b.size(), 1024); r += 4) {
    if (!IsTag(b, r, "RAID")) continue;
    const std::uint16_t count = U16(b, r + 42);
    const std::uint16_t sequence = U16(b, r + 46);
    // Families are numbered from 1; a count beyond what the server allows
    // (64 devices) is not a striping record.
    if (count < 1 || count > 64 || sequence < 1 || sequence > count) return media;
    media.known = true;
    media.family_count = count;
    media.family_sequence = sequence;
    const ByteSpan id = Slice(b, r + 22, 16);
    std::copy(id.begin(), id.end(), media.media_set_id.begin());
    return media;
  }
  return media;
}

CDatabaseInfo::CDatabaseInfo(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) message_ = "file inaccessible";
  if (!file_.OpenBackup(path)) return;
  if (const auto identity = IdentityOf(file_)) capture_.emplace(*identity, file_.Size());
  ReadTapeHeader();
  Search();
  ReadBlocks();
  if (capture_) {
    capture_->Complete(file_);
    PageHeadCapture::Publish(std::move(*capture_));
    capture_.reset();
  }
  file_.Close();
}

void CDatabaseInfo::Search() {
  const std::uint64_t length = file_.Size();
  const std::uint64_t windows = length / kWindow;
  const std::uint64_t rest = length % kWindow;
  // Windows are read many at a time; each window still sees its own bytes
  // and the look-ahead after them, zeros past what the file gave.
  std::vector<std::uint8_t> block(kWindowsPerRead * kWindow + kLookAhead);
  std::uint64_t block_first = 0;  // first window in the block
  std::size_t block_got = 0;
  bool block_read = false;

  for (std::uint64_t i = 0; i < windows; ++i) {
    if (!block_read || i >= block_first + kWindowsPerRead) {
      block_first = i;
      block_got = file_.ReadAt(i * kWindow, block.data(), block.size());
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(block_got), block.end(), 0);
      block_read = true;
      if (capture_) capture_->Take(ByteSpan(block.data(), block_got), i * kWindow);
    }
    if (i > 0 && length >= 3072 && last_data_length_ >= length - 3072) continue;
    const std::size_t within = static_cast<std::size_t>(i - block_first) * kWindow;
    if (block_got <= within) {
      search_failed_ = true;
      break;
    }
    const std::uint64_t base = i * kWindow;
    std::int64_t start = static_cast<std::int64_t>(last_data_length_) - static_cast<std::int64_t>(base);
    if (start < 0 || start > static_cast<std::int64_t>(kWindow) || i == 0) start = 0;
    const std::size_t streams = capture_ ? capture_->StreamCount() : 0;
    SearchBytes(ByteSpan(block.data() + within, kWindow + kLookAhead), base, static_cast<std::size_t>(start));
    // A stream found in this window starts taking heads from the bytes at hand.
    if (capture_ && capture_->StreamCount() != streams)
      capture_->Take(ByteSpan(block.data(), block_got), block_first * kWindow);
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
        if (capture_) capture_->AddStream(f + 24, last_data_length_);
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

void CDatabaseInfo::ReadTapeHeader() {
  std::array<std::uint8_t, 1024> block{};
  const std::size_t got = file_.ReadAt(0, block.data(), block.size());
  media_ = ReadMediaFamily(ByteSpan(block.data(), got));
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
    first_lsn_ = last_lsn_ = checkpoint_lsn_ = database_backup_lsn_ = Lsn{};
  } else if (IsTag(b, 0, "MQCI")) {
    std::size_t r = 22;
    while (IsTag(b, r, "SCIN")) {
      const std::size_t record_length = U16(b, r + 4);
      if (record_length == 0 || r + record_length > b.size()) break;
      ByteSpan record = Slice(b, r, record_length);
      version_ = U16(record, 94);
      auto lsn_at = [&](std::size_t at) { return Lsn{U32(record, at), U32(record, at + 4), U16(record, at + 8)}; };
      first_lsn_ = lsn_at(32);
      last_lsn_ = lsn_at(42);
      checkpoint_lsn_ = lsn_at(52);
      database_backup_lsn_ = lsn_at(62);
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
  entry.first_lsn = first_lsn_;
  entry.last_lsn = last_lsn_;
  entry.checkpoint_lsn = checkpoint_lsn_;
  entry.database_backup_lsn = database_backup_lsn_;
  entry.media = media_;
  entry.streams.push_back(stream);
  sets_.push_back(std::move(entry));
}

}  // namespace vx
