#include "engine/page_allocation.h"

namespace vx {

namespace {
// The PFS bytes follow the 96-byte header and a 4-byte record header.
constexpr std::size_t kPfsBytesAt = 100;
constexpr std::uint8_t kAllocatedBit = 0x40;

std::uint32_t PfsPageFor(std::uint32_t page_id) {
  const std::uint32_t base = page_id / PageAllocationMap::kPagesPerPfs * PageAllocationMap::kPagesPerPfs;
  return base == 0 ? 1 : base;
}
}  // namespace

void PageAllocationMap::RecordPfsPage(std::uint16_t file_id, std::uint32_t page_id, ByteSpan page) {
  if (page_id != PfsPageFor(page_id)) return;  // not where a PFS page lives
  const ByteSpan bytes = Slice(page, kPfsBytesAt, kPagesPerPfs);
  if (bytes.size() != kPagesPerPfs) return;
  pfs_[Key(file_id, page_id)].assign(bytes.begin(), bytes.end());
}

std::optional<bool> PageAllocationMap::IsAllocated(std::uint16_t file_id, std::uint32_t page_id) const {
  auto it = pfs_.find(Key(file_id, PfsPageFor(page_id)));
  if (it == pfs_.end()) return std::nullopt;
  return (it->second[page_id % kPagesPerPfs] & kAllocatedBit) != 0;
}

}  // namespace vx
