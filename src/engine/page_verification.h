// What a page says about its own soundness: the checksum or torn-write
// bits the server wrote with it, whether its header is plausible and names
// the page expected, and whether it holds nothing but zeros.
#pragma once

#include <cstdint>
#include <optional>

#include "support/byte_reader.h"

namespace vx {

// Header flags telling which protection the server wrote into field 60.
inline constexpr std::uint16_t kTornBitsProtection = 0x0100;
inline constexpr std::uint16_t kChecksumProtection = 0x0200;

struct PageCheck {
  bool zero_filled = false;
  // Not zero, but no page header either: bytes the server never formatted
  // (a file grown without zeroing keeps what the disk held there).
  bool unformatted = false;
  bool checksum_failed = false;
  bool torn = false;
  // Header fields no page of the server carries, or a page id other than
  // the one asked for.
  bool bad_header = false;

  bool Damaged() const { return checksum_failed || torn || bad_header; }
};

// The page checksum as the server computes it: the XOR of each 512-byte
// sector's 32-bit words, rotated by the sector's place, over all sectors,
// with the checksum field itself taken as zero.
std::uint32_t PageChecksum(ByteSpan page);

// Checks a page as read from the backup, before its torn bits are put back.
// `expected_file`/`expected_page`: the page id the caller asked for, if any.
PageCheck VerifyPage(ByteSpan page, std::optional<std::uint16_t> expected_file = std::nullopt,
                     std::optional<std::uint32_t> expected_page = std::nullopt);

}  // namespace vx
