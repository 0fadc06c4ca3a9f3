#include "storage/page_format.h"

namespace vx {

PageHeader ReadPageHeader(ByteSpan page) {
  using namespace page_field;
  PageHeader h;
  h.type = U8(page, kType);
  h.flags = U16(page, kFlags);
  h.index_id = U16(page, kIndexId);
  h.prev_page = U32(page, kPrevPage);
  h.prev_file = U16(page, kPrevFile);
  h.next_page = U32(page, kNextPage);
  h.next_file = U16(page, kNextFile);
  h.slot_count = U16(page, kSlotCount);
  h.object_id = U32(page, kObjectId);
  h.own_page = U32(page, kOwnPage);
  h.own_file = U16(page, kOwnFile);
  h.torn_bits = U32(page, kTornBits);
  return h;
}

bool IsDirectoryPageType(std::uint8_t type) {
  switch (type) {
    case kDataPage:
    case kIndexPage:
    case kTextMixPage:
    case kTextTreePage:
    case kGamPage:
    case kSgamPage:
    case kIamPage:
      return true;
    default:
      return false;
  }
}

void RestoreTornBits(std::span<std::uint8_t> page) {
  if (page.size() < kPageSize) return;
  const ByteSpan view(page.data(), page.size());
  if ((U16(view, page_field::kFlags) & kTornBitsFlag) == 0) return;
  const std::uint32_t bits = U32(view, page_field::kTornBits);
  for (unsigned s = 1; s <= 15; ++s) {
    std::uint8_t& b = page[512 * s + 511];
    b = static_cast<std::uint8_t>((b & 0xFC) | ((bits >> (2 * s)) & 3));
  }
}

std::uint64_t AllocationUnitOf(std::uint16_t index_id, std::uint32_t object_id) {
  return (static_cast<std::uint64_t>(index_id) << 48) | (static_cast<std::uint64_t>(object_id) << 16);
}

bool PageBelongsToUnit(const PageHeader& header, std::uint64_t unit) {
  if (AllocationUnitOf(header.index_id, header.object_id) == unit) return true;
  return header.index_id == 0 && AllocationUnitOf(1, header.object_id) == unit;
}

std::uint16_t SlotOffset(ByteSpan page, std::size_t slot) {
  if (slot >= kPageSize / 2) return 0;
  return U16(page, 8190 - 2 * slot);
}

}  // namespace vx
