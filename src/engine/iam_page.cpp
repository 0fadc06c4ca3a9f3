#include "engine/iam_page.h"

#include <algorithm>

#include "storage/page_format.h"

namespace vx {

namespace {
// In the header record (slot 0): the first page of the interval mapped,
// then eight single-page slots of (page id, file id).
constexpr std::size_t kStartPageAt = 40;
constexpr std::size_t kStartFileAt = 44;
constexpr std::size_t kSinglePagesAt = 46;
constexpr std::size_t kSinglePageSlots = 8;
constexpr std::size_t kHeaderRecordSize = kSinglePagesAt + 6 * kSinglePageSlots;
// The bitmap record (slot 1) starts with a 4-byte record header.
constexpr std::size_t kBitmapAt = 4;
}  // namespace

std::optional<IamContents> ReadIamPage(ByteSpan page) {
  if (page.size() < kPageSize) return std::nullopt;
  const PageHeader h = ReadPageHeader(page);
  if (h.type != kIamPage || h.slot_count < 2) return std::nullopt;
  const std::size_t header_at = SlotOffset(page, 0);
  const std::size_t bitmap_at = SlotOffset(page, 1);
  const std::size_t slots_begin = kPageSize - 2u * h.slot_count;
  if (header_at < kPageHeaderSize || header_at + kHeaderRecordSize > slots_begin) return std::nullopt;
  if (bitmap_at < kPageHeaderSize || bitmap_at + kBitmapAt >= slots_begin) return std::nullopt;

  IamContents iam;
  for (std::size_t i = 0; i < kSinglePageSlots; ++i) {
    const std::size_t at = header_at + kSinglePagesAt + 6 * i;
    const PageId id{U16(page, at + 4), U32(page, at)};
    if (id.page != 0 || id.file != 0) iam.single_pages.push_back(id);
  }
  const PageId start{U16(page, header_at + kStartFileAt), U32(page, header_at + kStartPageAt)};
  const std::size_t bytes = std::min<std::size_t>(kIamBitmapBytes, slots_begin - bitmap_at - kBitmapAt);
  const ByteSpan bitmap = Slice(page, bitmap_at + kBitmapAt, bytes);
  for (std::size_t b = 0; b < bitmap.size(); ++b) {
    if (bitmap[b] == 0) continue;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((bitmap[b] >> bit & 1u) == 0) continue;
      const std::uint64_t first = std::uint64_t{start.page} + (b * 8 + bit) * std::uint64_t{kPagesPerExtent};
      if (first + kPagesPerExtent - 1 > 0xFFFFFFFFu) break;
      iam.extents.push_back({start.file, static_cast<std::uint32_t>(first)});
    }
  }
  return iam;
}

}  // namespace vx
