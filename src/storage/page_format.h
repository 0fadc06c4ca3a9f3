// The page layout as the scan reads it: header fields, torn-page bits,
// slot array and the allocation unit id of a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/byte_reader.h"

namespace vx {

inline constexpr std::size_t kPageSize = 8192;
inline constexpr std::size_t kPageHeaderSize = 96;

// Page types the scan cares about.
enum PageType : std::uint8_t {
  kDataPage = 1,
  kIndexPage = 2,
  kTextMixPage = 3,
  kTextTreePage = 4,
  kGamPage = 8,
  kSgamPage = 9,
  kIamPage = 10,
  kPfsPage = 11,
};

// Header field offsets.
namespace page_field {
inline constexpr std::size_t kType = 1;
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kIndexId = 6;
inline constexpr std::size_t kPrevPage = 8;
inline constexpr std::size_t kPrevFile = 12;
inline constexpr std::size_t kNextPage = 16;
inline constexpr std::size_t kNextFile = 20;
inline constexpr std::size_t kSlotCount = 22;
inline constexpr std::size_t kObjectId = 24;
inline constexpr std::size_t kOwnPage = 32;
inline constexpr std::size_t kOwnFile = 36;
inline constexpr std::size_t kTornBits = 60;
}  // namespace page_field

inline constexpr std::uint16_t kTornBitsFlag = 0x0100;

// The header fields of one page, read once.
struct PageHeader {
  std::uint8_t type = 0;
  std::uint16_t flags = 0;
  std::uint16_t index_id = 0;
  std::uint32_t prev_page = 0;
  std::uint16_t prev_file = 0;
  std::uint32_t next_page = 0;
  std::uint16_t next_file = 0;
  std::uint16_t slot_count = 0;
  std::uint32_t object_id = 0;
  std::uint32_t own_page = 0;
  std::uint16_t own_file = 0;
  std::uint32_t torn_bits = 0;

  bool HasTornBits() const { return (flags & kTornBitsFlag) != 0; }
};

// Reads the header; fields outside a short buffer read as 0.
PageHeader ReadPageHeader(ByteSpan page);

// True for the page types kept in the page directory (1, 2, 3, 4, 8, 9, 10).
bool IsDirectoryPageType(std::uint8_t type);

// Puts the saved low two bits back into the last byte of sectors 1..15
// when the page says torn bits are present. A short buffer is left alone.
void RestoreTornBits(std::span<std::uint8_t> page);

// (index id << 48) | (object id << 16): the allocation unit a page of a
// 2005-or-later database belongs to.
std::uint64_t AllocationUnitOf(std::uint16_t index_id, std::uint32_t object_id);

// True when the page belongs to `unit`; a page with index id 0 also
// matches the unit formed with index id 1.
bool PageBelongsToUnit(const PageHeader& header, std::uint64_t unit);

// Row offset held by slot i, or 0 when the slot lies outside the page.
std::uint16_t SlotOffset(ByteSpan page, std::size_t slot);

// True when a row offset may be used (96 .. 8189).
inline bool IsUsableRowOffset(std::uint16_t offset) { return offset >= kPageHeaderSize && offset <= 8189; }

}  // namespace vx
