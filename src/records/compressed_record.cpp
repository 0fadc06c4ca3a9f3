#include "records/compressed_record.h"

namespace vx {

namespace {

constexpr std::uint8_t kLongRegionFlag = 0x20;
constexpr std::size_t kClusterColumns = 30;

std::size_t ClusterCount(std::size_t columns) { return columns == 0 ? 0 : (columns - 1) / kClusterColumns; }

// Bytes a column takes in the short data region, read from its descriptor
// (a page symbol says its own length).
std::optional<std::size_t> ShortLength(std::uint8_t kind, ByteSpan page, std::size_t at) {
  if (kind >= 2 && kind <= 9) return static_cast<std::size_t>(kind - 1);
  if (kind == static_cast<std::uint8_t>(CdKind::kPageSymbol)) {
    if (at >= page.size()) return std::nullopt;
    return (page[at] & 0x80) != 0 ? 2 : 1;
  }
  return 0;
}

}  // namespace

std::optional<std::uint16_t> PageSymbolNumber(ByteSpan bytes) {
  if (bytes.empty()) return std::nullopt;
  if ((bytes[0] & 0x80) == 0) return bytes[0];
  if (bytes.size() < 2) return std::nullopt;
  return static_cast<std::uint16_t>(((bytes[0] & 0x7F) << 8) | bytes[1]);
}

bool ReadCompressedRecord(ByteSpan page, std::size_t offset, CompressedRecord& out) {
  out.columns.clear();
  out.end = 0;
  if (offset >= page.size()) return false;
  out.header = page[offset];
  if (!IsCompressedRecord(out.header)) return false;

  std::size_t at = offset + 1;
  if (at >= page.size()) return false;
  std::size_t count = page[at++];
  if ((count & 0x80) != 0) {
    if (at >= page.size()) return false;
    count = ((count & 0x7F) << 8) | page[at++];
  }
  const std::size_t cd_bytes = (count + 1) / 2;
  if (page.size() - at < cd_bytes) return false;
  const std::size_t cd_at = at;
  at += cd_bytes;

  // Skip the short cluster array: the values are found in column order.
  const std::size_t clusters = ClusterCount(count);
  if (page.size() - at < clusters) return false;
  at += clusters;

  out.columns.resize(count);
  std::size_t long_columns = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t kind = static_cast<std::uint8_t>((page[cd_at + i / 2] >> (4 * (i % 2))) & 0x0F);
    if (kind > static_cast<std::uint8_t>(CdKind::kPageSymbol)) return false;
    CompressedColumn& column = out.columns[i];
    column.kind = kind;
    if (kind == static_cast<std::uint8_t>(CdKind::kLong)) {
      ++long_columns;
      continue;
    }
    const std::optional<std::size_t> length = ShortLength(kind, page, at);
    if (!length || page.size() - at < *length) return false;
    column.bytes = page.subspan(at, *length);
    at += *length;
  }

  const bool has_long_region = (out.header & kLongRegionFlag) != 0;
  if (long_columns > 0 && !has_long_region) return false;
  if (has_long_region) {
    if (page.size() - at < 3) return false;
    const std::uint8_t flags = page[at];
    if ((flags & 0x01) == 0) return false;  // one-byte offsets are never written
    const std::size_t entries = U16(page, at + 1);
    at += 3;
    if (entries != long_columns || (page.size() - at) / 2 < entries) return false;
    const std::size_t offsets_at = at;
    at += 2 * entries;
    if (page.size() - at < clusters) return false;
    at += clusters;
    const std::size_t data_at = at;
    std::size_t start = 0;
    std::size_t k = 0;
    for (CompressedColumn& column : out.columns) {
      if (column.kind != static_cast<std::uint8_t>(CdKind::kLong)) continue;
      const std::uint16_t entry = U16(page, offsets_at + 2 * k++);
      const std::size_t end = entry & 0x7FFF;
      if (end < start || page.size() - data_at < end) return false;
      column.bytes = page.subspan(data_at + start, end - start);
      column.off_row = (entry & 0x8000) != 0;
      start = end;
    }
    at = data_at + start;
  }
  out.end = at - offset;
  return true;
}

}  // namespace vx
