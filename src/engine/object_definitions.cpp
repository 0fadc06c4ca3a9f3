#include "engine/object_definitions.h"

#include <cstdio>
#include <set>
#include <vector>

#include "api/sql_type.h"
#include "catalog/column_info_common.h"
#include "catalog/system_row_reader.h"
#include "records/value_parts.h"
#include "support/file_manager.h"

namespace vx {
namespace {

TableStore* SystemTable(CQuorvelSQLParser& engine, std::string_view name) {
  return engine.VersionFamily == 0 ? engine.SysTables2000().Find(name) : engine.SysTables2008().Find(name);
}

// Module text is kept as definitions are (see column_info::DefinitionText).
std::string TextOfFile(const std::string& path) {
  const auto data = ReadWholeFile(path);
  return data ? column_info::DefinitionText(ByteSpan(*data)) : std::string();
}

std::string ModuleText2000(CQuorvelSQLParser& engine, std::int32_t id) {
  TableStore* comments = SystemTable(engine, "SysComments");
  std::string text;
  if (!comments) return text;
  WalkSystemRows(*comments, nullptr, [&](const SystemRow& row) {
    if (row.Int32("id") != id) return;
    text += row.Text("ctext", row.Int16("status") == 0);
  });
  return text;
}

std::string ModuleText2005(CQuorvelSQLParser& engine, std::int32_t id) {
  TableStore* values = SystemTable(engine, "SysObjValues");
  if (!values) return {};
  std::optional<ITEM> found;
  const bool last_wins = engine.ScanMode == 1;
  std::size_t k = 0;
  std::vector<std::size_t> matches;
  WalkSystemRows(*values, nullptr, [&](const SystemRow& row) {
    if (row.Int32("objid") == id && (last_wins || matches.empty())) matches.push_back(k);
    ++k;
  });
  if (matches.empty()) return {};
  WalkSelectedRows(*values, {matches.back()}, nullptr, [&](const SystemRow& row) { found = row.Item("imageval"); });
  if (!found) return {};
  ITEM value = std::move(*found);
  if (value.literal != 0 || value.IsNullMarker()) return {};
  if (!value.large_object) return column_info::DefinitionText(ItemBytes(value));
  // Kept elsewhere: assembled into a scratch file, read, and removed.
  engine.AssembleLargeValue(value, false);
  const std::string path = LargeValuePath(value);
  if (!CFileManager::IsLargeValueScratchPath(path)) return {};
  std::string text = TextOfFile(path);
  std::remove(path.c_str());
  return text;
}

// Column ids of a key: the index's key entries, its clustering and order.
struct KeyColumns {
  std::set<std::int32_t> ids;
  bool clustered = false;
  bool descending = false;
};

KeyColumns KeyColumns2000(CQuorvelSQLParser& engine, std::int32_t table_id, const std::string& key_name) {
  KeyColumns key;
  TableStore* indexes = SystemTable(engine, "SysIndexes");
  if (!indexes) return key;
  bool done = false;
  WalkSystemRows(*indexes, nullptr, [&](const SystemRow& row) {
    if (done || row.Int32("id") != table_id || row.Text("name", true) != key_name) return;
    done = true;
    const std::uint16_t count = row.Int16("keycnt");
    const auto keys = row.Item("keys");
    const ByteSpan bytes = keys ? ItemBytes(*keys) : ByteSpan();
    for (std::size_t i = 0; i < count && (i + 1) * 32 <= bytes.size(); ++i) {
      key.ids.insert(static_cast<std::int16_t>(U16(bytes, i * 32 + 16)));
      if (U16(bytes, i * 32 + 30) != 0) key.descending = true;
    }
    if (row.Int16("indid") == 1) key.clustered = true;
  });
  return key;
}

KeyColumns KeyColumns2005(CQuorvelSQLParser& engine, std::int32_t table_id, const std::string& key_name) {
  KeyColumns key;
  TableStore* stats = SystemTable(engine, "SysIdxStats");
  TableStore* columns = SystemTable(engine, "SysIsCols");
  if (!stats || !columns) return key;
  std::optional<std::int32_t> index_id;
  WalkSystemRows(*stats, nullptr, [&](const SystemRow& row) {
    if (index_id || row.Int32("id") != table_id || row.Text("name", true) != key_name) return;
    index_id = row.Int32("indid");
  });
  if (!index_id) return key;
  key.clustered = *index_id == 1;
  WalkSystemRows(*columns, nullptr, [&](const SystemRow& row) {
    if (row.Int32("idmajor") != table_id || row.Int32("idminor") != *index_id) return;
    key.ids.insert(row.Int32("intprop"));
    if (row.Int32("status") & 4) key.descending = true;
  });
  return key;
}

}  // namespace

std::string ReadModuleText(CQuorvelSQLParser& engine, std::int32_t id) {
  std::string text = engine.VersionFamily == 0 ? ModuleText2000(engine, id) : ModuleText2005(engine, id);
  const auto first = text.find_first_not_of('\n');
  text.erase(0, first == std::string::npos ? text.size() : first);
  return text;
}

api::KeyDefinition ReadKeyDefinition(CQuorvelSQLParser& engine, std::int32_t table_id, const std::string& key_name) {
  const bool is2000 = engine.VersionFamily == 0;
  const KeyColumns key =
      is2000 ? KeyColumns2000(engine, table_id, key_name) : KeyColumns2005(engine, table_id, key_name);
  api::KeyDefinition definition;
  definition.clustered = key.clustered;
  definition.descending = key.descending;
  TableStore* columns = SystemTable(engine, is2000 ? "SysColumns" : "SysColPars");
  if (!columns || key.ids.empty()) return definition;
  WalkSystemRows(*columns, nullptr, [&](const SystemRow& row) {
    if (row.Int32("id") != table_id) return;
    const std::int32_t column_id = is2000 ? static_cast<std::int16_t>(row.Int16("colid")) : row.Int32("colid");
    if (!key.ids.count(column_id)) return;
    api::Column column;
    column.name = row.Text("name", true);
    column.type_code = row.Byte("xtype");
    column.type = api::SqlTypeOf(column.type_code);
    column.max_length = static_cast<std::uint32_t>(static_cast<std::int16_t>(row.Int16("length")));
    column.precision = row.Byte(is2000 ? "xprec" : "prec");
    column.scale = row.Byte(is2000 ? "xscale" : "scale");
    column.column_id = static_cast<std::uint32_t>(column_id);
    definition.columns.push_back(std::move(column));
  });
  return definition;
}

std::optional<std::string> ReadDefaultColumn(CQuorvelSQLParser& engine, std::int32_t default_id) {
  const bool is2000 = engine.VersionFamily == 0;
  TableStore* columns = SystemTable(engine, is2000 ? "SysColumns" : "SysColPars");
  if (!columns) return std::nullopt;
  std::optional<std::string> column;
  WalkSystemRows(*columns, nullptr, [&](const SystemRow& row) {
    if (row.Int32(is2000 ? "cdefault" : "dflt") == default_id) column = row.Text("name", true);
  });
  return column;
}

std::optional<api::UserTypeDefinition> ReadUserType(CQuorvelSQLParser& engine, const std::string& name) {
  const bool is2000 = engine.VersionFamily == 0;
  TableStore* types = SystemTable(engine, is2000 ? "SysTypes" : "SysScalarTypes");
  if (!types) return std::nullopt;
  std::optional<api::UserTypeDefinition> found;
  WalkSystemRows(*types, nullptr, [&](const SystemRow& row) {
    if (row.Text("name", true) != name) return;
    api::UserTypeDefinition type;
    type.type_code = row.Byte("xtype");
    type.length = static_cast<std::int16_t>(row.Int16("length"));
    type.precision = row.Byte(is2000 ? "xprec" : "prec");
    type.scale = row.Byte(is2000 ? "xscale" : "scale");
    // Bit 0 of the type's status: NOT NULL.
    type.nullable = (row.Byte("status") & 0x1) == 0;
    found = type;
  });
  return found;
}

}  // namespace vx
