// Which system store a page's rows belong to, by version family and the
// page's header fields.
#pragma once

#include <cstdint>
#include <optional>

namespace vx {

// Index of the SysRSCols store in the 2005/2008 catalogue.
inline constexpr std::size_t kSysRSColsStore = 14;

// Store index (2000 catalogue for family 0, 2005/2008 catalogue otherwise)
// whose rows live on a page of this type, index id and object id; nothing
// for pages that feed no system store.
std::optional<std::size_t> SelectSystemStore(int version_family, std::uint8_t page_type, std::uint16_t index_id,
                                             std::uint32_t object_id);

// Object id of the data pages of a store (inverse of the selection).
std::uint32_t SystemStoreObjectId(int version_family, std::size_t store);

}  // namespace vx
