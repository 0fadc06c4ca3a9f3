#include "engine/page_verification.h"

#include <algorithm>
#include <bit>

#include "storage/page_format.h"

namespace vx {

namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kSectors = kPageSize / kSectorSize;

// Page types a server writes (101: the pages closing a backup's last data
// stream); anything else in a non-zero page is damage.
bool IsKnownPageType(std::uint8_t type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10:
    case 11: case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 101:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::uint32_t PageChecksum(ByteSpan page) {
  if (page.size() < kPageSize) return 0;
  std::uint32_t sum = 0;
  for (std::size_t s = 0; s < kSectors; ++s) {
    std::uint32_t sector = 0;
    for (std::size_t w = 0; w < kSectorSize / 4; ++w) {
      const std::size_t at = s * kSectorSize + w * 4;
      if (at == page_field::kTornBits) continue;  // the checksum's own field counts as zero
      sector ^= U32(page, at);
    }
    sum ^= std::rotl(sector, static_cast<int>(kSectors - 1 - s));
  }
  return sum;
}

PageCheck VerifyPage(ByteSpan page, std::optional<std::uint16_t> expected_file,
                     std::optional<std::uint32_t> expected_page) {
  PageCheck check;
  if (page.size() < kPageSize) {
    check.bad_header = true;
    return check;
  }
  page = page.first(kPageSize);
  if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; })) {
    check.zero_filled = true;
    return check;
  }
  const PageHeader h = ReadPageHeader(page);
  const std::uint8_t header_version = U8(page, 0);
  if (header_version != 1 && !expected_page) {
    check.unformatted = true;
    return check;
  }
  const std::uint16_t free_data = U16(page, 30);
  // The slot array grows down from the end and must not meet the rows.
  const bool slots_fit = std::size_t{h.slot_count} * 2 + kPageHeaderSize <= kPageSize &&
                         (free_data == 0 || (free_data >= kPageHeaderSize && free_data <= kPageSize - 2u * h.slot_count));
  check.bad_header = header_version != 1 || !IsKnownPageType(h.type) || !slots_fit ||
                     (expected_page && *expected_page != h.own_page) || (expected_file && *expected_file != h.own_file);
  if ((h.flags & kChecksumProtection) != 0) {
    check.checksum_failed = PageChecksum(page) != h.torn_bits;
  } else if ((h.flags & kTornBitsProtection) != 0) {
    // Every sector but the first ends in the same two-bit pattern, the one
    // kept in the low bits of the torn-bits field.
    const std::uint8_t pattern = static_cast<std::uint8_t>(h.torn_bits & 3u);
    for (std::size_t s = 1; s < kSectors && !check.torn; ++s)
      check.torn = (page[s * kSectorSize + kSectorSize - 1] & 3u) != pattern;
  }
  return check;
}

}  // namespace vx
