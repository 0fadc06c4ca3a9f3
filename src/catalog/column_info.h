// Derivation of every object's column descriptor from the system catalogue
// and its descriptor file, one per object id. One builder per version
// family; each reads the system rows in whichever storage mode the stores
// hold them (memory or row files) with the same result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "catalog/column_name_index.h"
#include "catalog/sys_tables.h"
#include "catalog/system_row_reader.h"

namespace vx {

struct ColumnBuildContext {
  StopCallback stop;
  // Progress: a phase with range low..high, then one step per catalogue row.
  std::function<void(std::int64_t low, std::int64_t high)> progress_range;
  std::function<void()> progress_step;
  // Receives the reason when a descriptor file cannot be written.
  std::function<void(const std::string& error)> report_error;
  // Names for the columns a table's rowset has but SysColPars does not.
  ColumnNameIndex indexed_names;
  // The backup lacks pages of SysColPars: a table with some column rows may
  // miss others, which its rowset then supplies. Otherwise only tables
  // without any column row are described from their rowsets.
  bool column_rows_missing = false;
};

// SQL Server 2000: SysColumns. A failed save is reported and ends the
// walk, yet the result stays true: tables without a file are refused later,
// when they are opened.
bool BuildColumnInfo2000(CQuorvelSysTables2000& tables, const ColumnBuildContext& context);
// SQL Server 2005: SysColPars joined with SysRowSets, SysAllocUnits,
// SysRowSetcolumns and SysHobtcolumns. False when a save failed. A table
// missing from SysRowSets is placed through the rowset of its SysIdxStats row.
bool BuildColumnInfo2005(CQuorvelSysTables2005& tables, const ColumnBuildContext& context);
// SQL Server 2008 and later: SysColPars joined with SysRowSets,
// SysAllocUnits and SysRSCols. False when a save failed.
//
// A backup that is one stripe of several can lack the pages of SysRowSets
// and of some SysColPars rows. The rowset of a table then comes from its
// SysIdxStats row, and the rowset's columns in SysRSCols stand in for the
// missing column rows: type and place from the rowset, the name from
// `indexed_names` or made up ("Column<id>"). This describes the user tables
// (SysSchObjs) without any column row whose in-row allocation unit is known,
// and with `column_rows_missing` also completes the tables that kept some.
bool BuildColumnInfo2008(CQuorvelSysTables2008& tables, const ColumnBuildContext& context);

}  // namespace vx
