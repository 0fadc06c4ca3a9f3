// Derivation of every object's column descriptor from the system catalogue
// and its descriptor file, one per object id. One builder per version
// family; each reads the system rows in whichever storage mode the stores
// hold them (memory or row files) with the same result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
};

// SQL Server 2000: SysColumns. A failed save is reported and ends the
// walk, yet the result stays true: tables without a file are refused later,
// when they are opened.
bool BuildColumnInfo2000(CQuorvelSysTables2000& tables, const ColumnBuildContext& context);
// SQL Server 2005: SysColPars joined with SysRowSets, SysAllocUnits,
// SysRowSetcolumns and SysHobtcolumns. False when a save failed.
bool BuildColumnInfo2005(CQuorvelSysTables2005& tables, const ColumnBuildContext& context);
// SQL Server 2008 and later: SysColPars joined with SysRowSets,
// SysAllocUnits and SysRSCols. False when a save failed.
bool BuildColumnInfo2008(CQuorvelSysTables2008& tables, const ColumnBuildContext& context);

}  // namespace vx
