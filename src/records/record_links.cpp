#include "records/record_links.h"

namespace vx {

namespace {

constexpr std::uint8_t kHasNullBitmap = 0x10;
constexpr std::uint8_t kHasVariablePart = 0x20;
constexpr std::size_t kRowIdBytes = 8;
constexpr std::size_t kBackPointerBytes = 2 + kRowIdBytes;
// Read little-endian: the bytes 00 04.
constexpr std::uint16_t kBackPointerTag = 0x0400;

std::optional<RowId> ReadRowId(ByteSpan page, std::size_t at) {
  if (at > page.size() || page.size() - at < kRowIdBytes) return std::nullopt;
  return RowId{*ReadLE<std::uint32_t>(page, at), *ReadLE<std::uint16_t>(page, at + 4),
               *ReadLE<std::uint16_t>(page, at + 6)};
}

}  // namespace

std::optional<RowId> ForwardingTarget(ByteSpan page, std::size_t offset) {
  if (offset >= page.size()) return std::nullopt;
  return ReadRowId(page, offset + 1);
}

bool IsBackPointer(ByteSpan page, std::size_t start, std::size_t end) {
  if (end < start || end - start != kBackPointerBytes || end > page.size()) return false;
  return ReadLE<std::uint16_t>(page, start) == kBackPointerTag;
}

std::optional<RowId> BackPointer(ByteSpan page, std::size_t offset) {
  if (offset >= page.size() || page.size() - offset < 4) return std::nullopt;
  const std::uint8_t status_a = page[offset];
  if ((status_a & kHasVariablePart) == 0) return std::nullopt;
  const std::optional<std::uint16_t> fixed_end = ReadLE<std::uint16_t>(page, offset + 2);
  if (!fixed_end) return std::nullopt;
  std::size_t at = offset + *fixed_end;
  const std::optional<std::uint16_t> columns = ReadLE<std::uint16_t>(page, at);
  if (!columns) return std::nullopt;
  at += 2;
  if (status_a & kHasNullBitmap) at += (static_cast<std::size_t>(*columns) + 7) / 8;
  const std::optional<std::uint16_t> count = ReadLE<std::uint16_t>(page, at);
  if (!count || *count == 0) return std::nullopt;
  // The last entry ends the back pointer; the one before it (or the end of
  // the offset array) starts it.
  const std::size_t entries = at + 2;
  const std::optional<std::uint16_t> last = ReadLE<std::uint16_t>(page, entries + 2 * (*count - 1));
  if (!last) return std::nullopt;
  std::size_t start = entries + 2 * static_cast<std::size_t>(*count) - offset;
  if (*count > 1) {
    const std::optional<std::uint16_t> before = ReadLE<std::uint16_t>(page, entries + 2 * (*count - 2));
    if (!before) return std::nullopt;
    start = *before & 0x1FFFu;
  }
  const std::size_t end = *last & 0x1FFFu;
  if (!IsBackPointer(page, offset + start, offset + end)) return std::nullopt;
  return ReadRowId(page, offset + start + 2);
}

}  // namespace vx
