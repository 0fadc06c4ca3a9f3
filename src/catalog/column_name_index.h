// Column names read from the leaf pages of SysColPars' name index (object
// id, name, number, plus the column id). A backup that is one stripe of
// several can lack the data page holding a table's column rows and still
// hold the index page with their names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "support/byte_reader.h"

namespace vx {

// (object id, column id) -> column name.
using ColumnNameIndex = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

// Object id and index id of the pages the names are read from.
inline constexpr std::uint32_t kColumnNameIndexObject = 41;
inline constexpr std::uint16_t kColumnNameIndexId = 2;

// Adds the names of the rows of one leaf page of that index; rows without
// the index's layout are passed over. False (nothing added) when the page
// is not such a leaf page.
bool ReadColumnNameIndexPage(ByteSpan page, ColumnNameIndex& names);

}  // namespace vx
