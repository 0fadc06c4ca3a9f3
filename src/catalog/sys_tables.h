// The system-table catalogues: one store per system base table, each with
// its fixed layout, for the SQL Server 2000 and 2005/2008-and-later families.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "storage/table_store.h"

namespace vx {

class CQuorvelSysTables {
 public:
  virtual ~CQuorvelSysTables() = default;
};

class CQuorvelSysTables2000 : public CQuorvelSysTables {
 public:
  static constexpr std::size_t kStoreCount = 8;
  CQuorvelSysTables2000();
  // Stores 0..7: SysObjects, SysColumns, SysIndexes, SysTypes, SysProperties,
  // SysUsers, SysComments, SysReferences.
  TableStore& Store(std::size_t index) { return stores_[index]; }
  TableStore* Find(std::string_view name);

 private:
  std::array<TableStore, kStoreCount> stores_;
};

class CQuorvelSysTables2005 : public CQuorvelSysTables {
 public:
  static constexpr std::size_t kStoreCount = 14;
  CQuorvelSysTables2005();
  // Stores 0..13: SysSchObjs, SysColPars, SysIdxStats, SysRowSets,
  // SysRowSetcolumns, SysHobtcolumns, SysAllocUnits, SysIsCols,
  // SysScalarTypes, SysXprops, SysObjValues, SysSingleObjRefs, SysOwners,
  // SysClsObjs.
  virtual TableStore& Store(std::size_t index) { return stores_[index]; }
  virtual std::size_t StoreCount() const { return kStoreCount; }
  TableStore* Find(std::string_view name);

 protected:
  // with_compression: SysRowSets rows carry their compression level (2008 on).
  explicit CQuorvelSysTables2005(bool with_compression);
  std::array<TableStore, kStoreCount> stores_;
};

class CQuorvelSysTables2008 : public CQuorvelSysTables2005 {
 public:
  CQuorvelSysTables2008();
  // Index 14 is SysRSCols.
  TableStore& Store(std::size_t index) override { return index == 14 ? rs_cols_ : stores_[index]; }
  std::size_t StoreCount() const override { return kStoreCount + 1; }

 private:
  TableStore rs_cols_;
};

}  // namespace vx
