// The pages an index allocation map (IAM) page gives to its allocation
// unit: up to eight single pages of mixed extents, and the uniform extents
// whose bits are set in its bitmap of one GAM interval.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

struct PageId {
  std::uint16_t file = 0;
  std::uint32_t page = 0;
  bool operator==(const PageId&) const = default;
};

struct IamContents {
  std::vector<PageId> single_pages;
  // First page of every extent the bitmap names.
  std::vector<PageId> extents;
};

// Pages per extent and extents one IAM page maps.
inline constexpr std::uint32_t kPagesPerExtent = 8;
inline constexpr std::uint32_t kIamBitmapBytes = 7988;

// Reads an IAM page whose torn bits are already restored; nothing when its
// two records are not where an IAM page keeps them.
std::optional<IamContents> ReadIamPage(ByteSpan page);

}  // namespace vx
