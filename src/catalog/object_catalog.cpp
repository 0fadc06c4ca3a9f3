#include "catalog/object_catalog.h"

#include <array>

namespace vx {

namespace {

constexpr std::array<std::string_view, 17> kCataloguedTypes = {
    "C ", "D ", "R ", "F ", "L ", "P ", "PK", "RF", "S ", "TR", "U ", "UQ", "V ", "X ", "FN", "IF", "TF"};

// Column names of the four walks in one version family.
struct CatalogColumns {
  const char* object_type;
  const char* owner;
  const char* parent;
  const char* rowset_object;
  const char* rowset_count;
};

constexpr CatalogColumns k2000Columns{"xtype", "uid", "parent_obj", "id", "rowcnt"};
constexpr CatalogColumns k2005Columns{"type", "nsid", "pid", "idmajor", "rcrows"};

void WalkObjects(TableStore* objects, bool is2000, const StopCallback& stop, ObjectCatalog& out) {
  if (!objects) return;
  const CatalogColumns& c = is2000 ? k2000Columns : k2005Columns;
  WalkSystemRows(*objects, stop, [&](const SystemRow& row) {
    std::string type = row.Text(c.object_type, false);
    const std::uint32_t owner =
        is2000 ? row.Int16(c.owner) : static_cast<std::uint32_t>(row.Int32(c.owner));
    const auto parent = static_cast<std::uint32_t>(row.Int32(c.parent));
    if (!IsCataloguedObjectType(type)) return;
    out.m_arrObjectNames.push_back(row.Text("name", true));
    out.m_arrObjectTypes.push_back(std::move(type));
    out.m_lstObjectIds.push_back(static_cast<std::uint32_t>(row.Int32("id")));
    out.m_lstOwnerIds.push_back(owner);
    out.m_lstParentIds.push_back(parent);
  });
}

void WalkRowCounts(TableStore* rowsets, bool is2000, const StopCallback& stop, ObjectCatalog& out) {
  if (!rowsets) return;
  const CatalogColumns& c = is2000 ? k2000Columns : k2005Columns;
  WalkSystemRows(*rowsets, stop, [&](const SystemRow& row) {
    const auto object_id = static_cast<std::uint32_t>(row.Int32(c.rowset_object));
    const std::int64_t count = row.Int64(c.rowset_count);
    // With several indexes per table the last non-zero count wins.
    if (count != 0) out.m_mapRowCounts[object_id] = count;
  });
}

// The heap (index 0) or clustered index (1) rowsets name a table's data.
void WalkCompression(TableStore* rowsets, const StopCallback& stop, ObjectCatalog& out) {
  if (!rowsets) return;
  constexpr std::uint8_t kHighestLevel = 4;
  WalkSystemRows(*rowsets, stop, [&](const SystemRow& row) {
    const std::int32_t index_id = row.Int32("idminor");
    const std::uint8_t level = row.Byte("cmprlevel");
    if ((index_id != 0 && index_id != 1) || level > kHighestLevel) return;
    out.m_mapCompression[static_cast<std::uint32_t>(row.Int32("idmajor"))][row.Int32("numpart")] = level;
  });
}

void WalkUserTypes(TableStore* types, bool is2000, const StopCallback& stop, ObjectCatalog& out) {
  if (!types) return;
  WalkSystemRows(*types, stop, [&](const SystemRow& row) {
    const std::int64_t id = is2000 ? static_cast<std::int64_t>(row.Int16("xusertype")) : row.Int32("id");
    if (id > 256) out.m_arrUserTypeNames.push_back(row.Text("name", true));
  });
}

}  // namespace

bool IsCataloguedObjectType(std::string_view type_code) {
  for (std::string_view t : kCataloguedTypes)
    if (t == type_code) return true;
  return false;
}

void BuildObjectCatalog2000(CQuorvelSysTables2000& tables, const StopCallback& stop, ObjectCatalog& out) {
  WalkObjects(tables.Find("SysObjects"), true, stop, out);
  WalkRowCounts(tables.Find("SysIndexes"), true, stop, out);
  if (TableStore* users = tables.Find("SysUsers")) {
    WalkSystemRows(*users, stop, [&](const SystemRow& row) {
      const std::uint16_t uid = row.Int16("uid");
      std::string name = row.Text("name", true);
      if (uid != 0) out.m_mapOwnerNames[uid] = std::move(name);
    });
  }
  WalkUserTypes(tables.Find("SysTypes"), true, stop, out);
}

void BuildObjectCatalog2005(CQuorvelSysTables2005& tables, const StopCallback& stop, ObjectCatalog& out,
                            bool read_compression) {
  constexpr std::uint8_t kSchemaClass = 50;
  WalkObjects(tables.Find("SysSchObjs"), false, stop, out);
  WalkRowCounts(tables.Find("SysRowSets"), false, stop, out);
  if (read_compression) WalkCompression(tables.Find("SysRowSets"), stop, out);
  if (TableStore* classes = tables.Find("SysClsObjs")) {
    WalkSystemRows(*classes, stop, [&](const SystemRow& row) {
      const std::uint8_t cls = row.Byte("class");
      const auto id = static_cast<std::uint32_t>(row.Int32("id"));
      std::string name = row.Text("name", true);
      if (id != 0 && cls == kSchemaClass) out.m_mapOwnerNames[id] = std::move(name);
    });
  }
  WalkUserTypes(tables.Find("SysScalarTypes"), false, stop, out);
}

}  // namespace vx
