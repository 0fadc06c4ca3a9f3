// Column names read from the leaf pages of SysColPars' name index (object
// id, name, number, plus the column id). A backup that is one stripe of
// several can lack the data page holding a table's column rows and still
// hold the index page with their names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "catalog/sys_tables.h"
#include "catalog/system_row_reader.h"
#include "support/byte_reader.h"

namespace vx {

// (object id, column id) -> column name.
using ColumnNameIndex = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

// The index: SysColPars' (object 41) second index.
inline constexpr std::uint32_t kColumnParsObject = 41;
inline constexpr std::int32_t kColumnNameIndexId = 2;

// The allocation unit of the index's pages: found through the index's rowset
// (SysRowSets, else SysIdxStats) and SysAllocUnits, for a rebuilt index has
// a unit of its own; without them the unit the server gives it at creation.
std::uint64_t ColumnNameIndexUnit(CQuorvelSysTables2005& tables, const StopCallback& stop);

// Adds the names of the rows of one leaf page of the index whose pages
// belong to `unit`; rows without the index's layout are passed over. False
// (nothing added) when the page is not such a leaf page.
bool ReadColumnNameIndexPage(ByteSpan page, std::uint64_t unit, ColumnNameIndex& names);

}  // namespace vx
