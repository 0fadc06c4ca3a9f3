// The object catalogue of a database: every accepted object with its name,
// type code, id, owner and parent, plus row counts, owner or schema names
// and the names of the user-defined data types. Built by four walks over
// the system tables after the page scan.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/sys_tables.h"
#include "catalog/system_row_reader.h"

namespace vx {

struct ObjectCatalog {
  // Parallel: entry k of each describes the k-th accepted object.
  std::vector<std::string> m_arrObjectNames;
  std::vector<std::string> m_arrObjectTypes;  // two characters as stored ("U ", "PK", ...)
  std::vector<std::uint32_t> m_lstObjectIds;
  std::vector<std::uint32_t> m_lstOwnerIds;   // 2000: SysObjects.uid; later: schema id
  std::vector<std::uint32_t> m_lstParentIds;  // 0 without a parent
  std::map<std::uint32_t, std::int64_t> m_mapRowCounts;
  // Per table: the data compression (0 none, 1 row, 2 page, 3 columnstore,
  // 4 columnstore archive) of each partition of its heap or clustered
  // index, by partition number. Read from 2008 on.
  std::map<std::uint32_t, std::map<std::int32_t, std::uint8_t>> m_mapCompression;
  std::map<std::uint32_t, std::string> m_mapOwnerNames;
  std::vector<std::string> m_arrUserTypeNames;
};

// True for the type codes that enter the catalogue (exact two-character match).
bool IsCataloguedObjectType(std::string_view type_code);

// SQL Server 2000: SysObjects, SysIndexes, SysUsers, SysTypes.
void BuildObjectCatalog2000(CQuorvelSysTables2000& tables, const StopCallback& stop, ObjectCatalog& out);
// SQL Server 2005 and later: SysSchObjs, SysRowSets, SysClsObjs, SysScalarTypes.
// `read_compression`: the rowsets carry their compression level (2008 on).
void BuildObjectCatalog2005(CQuorvelSysTables2005& tables, const StopCallback& stop, ObjectCatalog& out,
                            bool read_compression = false);

}  // namespace vx
