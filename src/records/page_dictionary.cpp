#include "records/page_dictionary.h"

#include <algorithm>

namespace vx {

namespace {

constexpr std::size_t kPageHeaderBytes = 96;
constexpr std::uint8_t kHasAnchor = 0x02;
constexpr std::uint8_t kHasDictionary = 0x04;

}  // namespace

namespace {

// The CI record's bytes as the page holds them; empty when the page has none
// or its length field runs outside the page.
ByteSpan CompressionInfoOf(ByteSpan page, bool& announced) {
  announced = page.size() > kPageHeaderBytes && (page[kTypeFlagsOffset] & kHasCompressionInfo) != 0;
  if (!announced) return {};
  const std::optional<std::uint16_t> length = ReadLE<std::uint16_t>(page, kPageHeaderBytes + 3);
  if (!length || *length < 5 || page.size() - kPageHeaderBytes < *length) return {};
  return page.subspan(kPageHeaderBytes, *length);
}

}  // namespace

bool PageDictionary::Holds(ByteSpan page) const {
  if (!read_) return false;
  bool announced = false;
  const ByteSpan record = CompressionInfoOf(page, announced);
  if (announced != present_) return false;
  return std::equal(record.begin(), record.end(), record_.begin(), record_.end());
}

bool PageDictionary::Read(ByteSpan page) {
  read_ = false;
  present_ = false;
  record_.clear();
  anchor_present_.clear();
  anchors_.clear();
  symbols_.clear();
  bool announced = false;
  const ByteSpan found = CompressionInfoOf(page, announced);
  if (!announced) {
    read_ = true;
    return true;
  }
  if (found.empty()) return false;
  record_.assign(found.begin(), found.end());
  const ByteSpan record(record_);
  const std::uint8_t header = record[0];
  const bool has_dictionary = (header & kHasDictionary) != 0;
  std::size_t at = has_dictionary ? 7 : 5;
  if (at > record.size()) return false;

  if ((header & kHasAnchor) != 0) {
    CompressedRecord anchor;
    if (!ReadCompressedRecord(record, at, anchor)) return false;
    for (const CompressedColumn& column : anchor.columns) {
      // Only stored bytes serve as a prefix; a NULL or empty anchor value
      // leaves its column's values as they are.
      const bool usable = column.kind >= 2 && column.kind <= static_cast<std::uint8_t>(CdKind::kLong) &&
                          !column.off_row;
      anchor_present_.push_back(usable ? 1 : 0);
      anchors_.push_back(column.bytes);
    }
  }
  if (has_dictionary) {
    const std::size_t dictionary = U16(record, 5);
    const std::optional<std::uint16_t> count = ReadLE<std::uint16_t>(record, dictionary);
    if (!count || dictionary < at || (record.size() - dictionary - 2) / 2 < *count) return false;
    const std::size_t data_at = dictionary + 2 + 2 * static_cast<std::size_t>(*count);
    std::size_t start = 0;
    for (std::size_t k = 0; k < *count; ++k) {
      const std::size_t end = U16(record, dictionary + 2 + 2 * k);
      if (end < start || record.size() - data_at < end) return false;
      symbols_.push_back(record.subspan(data_at + start, end - start));
      start = end;
    }
  }
  present_ = true;
  read_ = true;
  return true;
}

std::optional<ByteSpan> PageDictionary::Symbol(std::uint16_t number) const {
  if (number >= symbols_.size()) return std::nullopt;
  return symbols_[number];
}

bool PageDictionary::Expand(std::size_t index, ByteSpan stored, std::vector<std::uint8_t>& out,
                            std::string& why) const {
  out.clear();
  if (index >= anchor_present_.size() || anchor_present_[index] == 0) {
    out.assign(stored.begin(), stored.end());
    return true;
  }
  if (stored.empty()) {
    why = "its prefix length is missing";
    return false;
  }
  std::size_t prefix = stored[0];
  std::size_t rest_at = 1;
  if ((prefix & 0x80) != 0) {
    if (stored.size() < 2) {
      why = "its prefix length is cut short";
      return false;
    }
    prefix = ((prefix & 0x7F) << 8) | stored[1];
    rest_at = 2;
  }
  const ByteSpan anchor = anchors_[index];
  if (prefix > anchor.size()) {
    why = "its prefix is longer than the page's anchor value";
    return false;
  }
  out.assign(anchor.begin(), anchor.begin() + static_cast<std::ptrdiff_t>(prefix));
  out.insert(out.end(), stored.begin() + static_cast<std::ptrdiff_t>(rest_at), stored.end());
  return true;
}

}  // namespace vx
