// Which pages the database itself counts as allocated, from its PFS pages.
//
// A backup writes whole extents, and pages inside them that were freed keep
// their old rows; only the PFS byte of a page (bit 0x40) tells whether it
// is in use.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

class PageAllocationMap {
 public:
  // Pages covered by one PFS page; PFS pages sit at page ids 1, 8088, 16176, ...
  static constexpr std::uint32_t kPagesPerPfs = 8088;

  void Clear() { pfs_.clear(); }

  // Keeps the allocation bytes of a PFS page (torn bits already restored).
  // A later copy of the same PFS page replaces the earlier one.
  void RecordPfsPage(std::uint16_t file_id, std::uint32_t page_id, ByteSpan page);

  // Whether page (file, page id) is allocated; nothing when no PFS page
  // covering it was met.
  std::optional<bool> IsAllocated(std::uint16_t file_id, std::uint32_t page_id) const;

  std::size_t PfsPageCount() const { return pfs_.size(); }

 private:
  static std::uint64_t Key(std::uint16_t file_id, std::uint32_t pfs_page) {
    return (static_cast<std::uint64_t>(file_id) << 32) | pfs_page;
  }
  std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> pfs_;
};

}  // namespace vx
