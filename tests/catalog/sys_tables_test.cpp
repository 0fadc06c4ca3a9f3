#include "catalog/sys_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

struct ColumnFacts {
  std::string table;
  std::string column;
  std::uint32_t type_code;
  std::uint32_t max_length;
  std::int16_t leaf_offset;
  std::int32_t read;
};

const TableStore* FindIn(CQuorvelSysTables2000& v2000, CQuorvelSysTables2008& v2008, const std::string& table) {
  if (TableStore* s = v2000.Find(table)) return s;
  return v2008.Find(table);
}

TEST(SysTablesTest, CataloguesHoldTheirStoresInOrder) {
  CQuorvelSysTables2000 v2000;
  const char* names2000[] = {"SysObjects",    "SysColumns", "SysIndexes",  "SysTypes",
                             "SysProperties", "SysUsers",   "SysComments", "SysReferences"};
  const std::size_t counts2000[] = {11, 22, 27, 12, 5, 9, 5, 7};
  for (std::size_t i = 0; i < CQuorvelSysTables2000::kStoreCount; ++i) {
    EXPECT_EQ(v2000.Store(i).Name(), names2000[i]);
    EXPECT_EQ(v2000.Store(i).Columns().Count(), counts2000[i]) << names2000[i];
    EXPECT_EQ(v2000.Find(names2000[i]), &v2000.Store(i));
  }

  CQuorvelSysTables2008 v2008;
  const char* names2005[] = {"SysSchObjs",     "SysColPars",   "SysIdxStats", "SysRowSets",   "SysRowSetcolumns",
                             "SysHobtcolumns", "SysAllocUnits", "SysIsCols",  "SysScalarTypes", "SysXprops",
                             "SysObjValues",   "SysSingleObjRefs", "SysOwners", "SysClsObjs",  "SysRSCols"};
  const std::size_t counts2005[] = {11, 16, 11, 9, 6, 15, 11, 7, 13, 5, 6, 6, 9, 8, 14};  // 2008: SysRowSets has cmprlevel
  ASSERT_EQ(v2008.StoreCount(), 15u);
  for (std::size_t i = 0; i < v2008.StoreCount(); ++i) {
    EXPECT_EQ(v2008.Store(i).Name(), names2005[i]);
    EXPECT_EQ(v2008.Store(i).Columns().Count(), counts2005[i]) << names2005[i];
    EXPECT_EQ(v2008.Find(names2005[i]), &v2008.Store(i));
  }

  CQuorvelSysTables2005 v2005;
  EXPECT_EQ(v2005.StoreCount(), 14u);
  EXPECT_EQ(v2005.Find("SysRSCols"), nullptr);
  EXPECT_EQ(v2008.Find("sysschobjs"), nullptr);  // names are exact
  EXPECT_EQ(v2000.Find("SysSchObjs"), nullptr);
}

TEST(SysTablesTest, ColumnsAreTheirOwnPhysicalColumns) {
  CQuorvelSysTables2000 v2000;
  CQuorvelSysTables2008 v2008;
  std::vector<TableStore*> stores;
  for (std::size_t i = 0; i < CQuorvelSysTables2000::kStoreCount; ++i) stores.push_back(&v2000.Store(i));
  for (std::size_t i = 0; i < v2008.StoreCount(); ++i) stores.push_back(&v2008.Store(i));
  for (TableStore* store : stores) {
    const ColumnDescriptorSet& cols = store->Columns();
    const PhysicalColumns& phys = store->Physical();
    ASSERT_EQ(phys.ids.size(), cols.Count()) << store->Name();
    for (std::size_t k = 0; k < cols.Count(); ++k) {
      EXPECT_EQ(cols.column_ids[k], k + 1);
      EXPECT_EQ(cols.physical_refs[k], static_cast<std::int16_t>(k + 1));
      EXPECT_EQ(phys.ids[k], k + 1);
      EXPECT_EQ(phys.bit_positions[k], 0);
      EXPECT_EQ(cols.precisions[k], 0);
      EXPECT_EQ(cols.scales[k], 0);
      EXPECT_NE(phys.leaf_offsets[k], 0) << store->Name() << "." << cols.names[k];
    }
  }
}

// The columns whose layout the catalogue passes depend on, or that differ
// from what the column type alone would suggest.
TEST(SysTablesTest, LayoutsKeepTheirOddities) {
  const ColumnFacts facts[] = {
      {"SysObjects", "name", 231, 256, -1, 1},
      {"SysObjects", "xtype", 175, 2, 8, 1},
      {"SysObjects", "info", 52, 2, 14, 0},
      {"SysObjects", "parent_obj", 56, 4, 28, 1},
      {"SysColumns", "autoval", 165, 8000, -2, 1},
      {"SysColumns", "status", 56, 4, 46, 1},
      {"SysIndexes", "rowcnt", 127, 8, 44, 1},
      {"SysIndexes", "name", 231, 256, -2, 1},
      {"SysIndexes", "statblob", 34, 16, -3, 0},
      {"SysProperties", "value", 98, 8016, -2, 1},
      {"SysUsers", "password", 165, 256, -4, 0},
      {"SysSchObjs", "nsclass", 48, 2, 12, 1},
      {"SysSchObjs", "status", 56, 4, 13, 1},
      {"SysSchObjs", "name", 231, 255, -1, 1},
      {"SysColPars", "idtval", 165, 255, -2, 1},
      {"SysHobtcolumns", "nullbitint", 52, 2, 39, 1},
      {"SysAllocUnits", "pgfirst", 173, 6, 27, 1},
      {"SysOwners", "dfltsch", 231, 255, -4, 1},
      {"SysClsObjs", "name", 231, 256, -1, 1},
      {"SysClsObjs", "intprop", 165, 4, 15, 1},
      {"SysRSCols", "colguid", 165, 16, -1, 1},
      {"SysRSCols", "dbfragid", 56, 4, 54, 1},
  };
  CQuorvelSysTables2000 v2000;
  CQuorvelSysTables2008 v2008;
  for (const ColumnFacts& f : facts) {
    SCOPED_TRACE(f.table + "." + f.column);
    const TableStore* store = FindIn(v2000, v2008, f.table);
    ASSERT_NE(store, nullptr);
    const auto k = store->ColumnIndex(f.column);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(store->Columns().type_codes[*k], f.type_code);
    EXPECT_EQ(store->Columns().max_lengths[*k], f.max_length);
    EXPECT_EQ(store->Physical().leaf_offsets[*k], f.leaf_offset);
    EXPECT_EQ(store->Columns().read_flags[*k], f.read);
  }
}

TEST(SysTablesTest, OnlyThe2000LayoutsLeaveColumnsUnread) {
  CQuorvelSysTables2008 v2008;
  for (std::size_t i = 0; i < v2008.StoreCount(); ++i)
    for (std::int32_t flag : v2008.Store(i).Columns().read_flags) EXPECT_EQ(flag, 1) << v2008.Store(i).Name();
}

}  // namespace
}  // namespace vx
