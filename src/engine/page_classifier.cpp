#include "engine/page_classifier.h"

#include <array>

#include "storage/page_format.h"

namespace vx {

namespace {

// Object id of each store's data pages, in store order.
constexpr std::array<std::uint32_t, 8> k2000Objects = {1, 3, 2, 4, 11, 10, 6, 14};
constexpr std::array<std::uint32_t, 15> k2005Objects = {34, 41, 54, 5, 4, 13, 7, 55, 50, 49, 60, 74, 27, 64, 3};

template <std::size_t N>
std::optional<std::size_t> Find(const std::array<std::uint32_t, N>& ids, std::uint32_t object_id) {
  for (std::size_t i = 0; i < N; ++i)
    if (ids[i] == object_id) return i;
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> SelectSystemStore(int version_family, std::uint8_t page_type, std::uint16_t index_id,
                                             std::uint32_t object_id) {
  if (version_family == 0) {
    if (page_type != kDataPage) return std::nullopt;
    return Find(k2000Objects, object_id);
  }
  // The header's object and index ids are the page's allocation unit.
  // The larger system tables' units have index id 1 (pages of their other
  // indexes share the object id and must stay out); the smallest tables'
  // units have index id 0. Any other unit is not a system table's, even when
  // its object id part is small: a unit numbered 13 from the user range
  // (index id 256) is another table's, not SysHobtcolumns's.
  if (index_id != (object_id > 13 ? 1 : 0)) return std::nullopt;
  if (page_type != kDataPage) return std::nullopt;
  return Find(k2005Objects, object_id);
}

std::uint32_t SystemStoreObjectId(int version_family, std::size_t store) {
  if (version_family == 0) return store < k2000Objects.size() ? k2000Objects[store] : 0;
  return store < k2005Objects.size() ? k2005Objects[store] : 0;
}

}  // namespace vx
