#include "engine/extended_properties.h"

#include <map>
#include <set>
#include <unordered_map>

#include "catalog/system_row_reader.h"
#include "records/export_value.h"
#include "records/value_parts.h"
#include "records/variant_base_type.h"
#include "support/hex_text.h"

namespace vx {
namespace {

using api::CatalogObject;
using api::ObjectType;

// sys.extended_properties.class.
constexpr std::uint8_t kDatabaseClass = 0;
constexpr std::uint8_t kObjectClass = 1;
constexpr std::uint8_t kSchemaClass = 3;
constexpr std::uint8_t kTypeClass = 6;
constexpr std::uint8_t kSqlVariant = 98;

// What sp_addextendedproperty calls an object at level 1; empty for one it
// takes at level 2 under its table, or not at all.
const char* LevelOneType(ObjectType type) {
  switch (type) {
    case ObjectType::kUserTable: return "TABLE";
    case ObjectType::kView: return "VIEW";
    case ObjectType::kProcedure: return "PROCEDURE";
    case ObjectType::kScalarFunction:
    case ObjectType::kInlineFunction:
    case ObjectType::kTableFunction: return "FUNCTION";
    case ObjectType::kRule: return "RULE";
    case ObjectType::kDefault: return "DEFAULT";
    default: return "";
  }
}

bool IsConstraint(ObjectType type) {
  return type == ObjectType::kPrimaryKey || type == ObjectType::kUniqueKey || type == ObjectType::kCheck ||
         type == ObjectType::kDefault || type == ObjectType::kForeignKey;
}

struct RawProperty {
  std::uint8_t cls = 0;
  std::uint32_t id = 0;
  std::uint32_t subid = 0;
  api::ExtendedProperty property;
};

// True when UTF-16LE data holds a surrogate without its pair (or an odd
// byte): such text has no faithful UTF-8 form.
bool HasLoneCodeUnits(ByteSpan utf16) {
  if (utf16.size() % 2 != 0) return true;
  for (std::size_t i = 0; i < utf16.size(); i += 2) {
    const std::uint16_t unit = U16(utf16, i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= utf16.size()) return true;
      const std::uint16_t low = U16(utf16, i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return true;
      i += 2;
    }
  }
  return false;
}

void ReadValue(const std::optional<ITEM>& item, api::ExtendedProperty& p) {
  if (!item || item->literal != 0 || item->bytes.empty() || item->IsNullMarker()) return;
  const ExportValue text = FormatExportValue(*item, ExportColumn{kSqlVariant, 0, 0, 0});
  if (text.IsNull()) return;
  const ByteSpan bytes = ItemBytes(*item);
  p.value_type_code = bytes.empty() ? 0 : bytes[0];
  p.value_type = VariantBaseTypeName(bytes);
  p.value = text.text;
  // Unicode text: base type, version, length, collation, then the data.
  constexpr std::size_t kUnicodeData = 8;
  if ((p.value_type_code == 231 || p.value_type_code == 239) && bytes.size() >= kUnicodeData &&
      HasLoneCodeUnits(bytes.subspan(kUnicodeData))) {
    p.value->clear();
    AppendLowerHex(*p.value, bytes.subspan(kUnicodeData));
    p.value_as_utf16_hex = true;
  }
}

}  // namespace

std::vector<PlacedProperty> ReadExtendedProperties(CQuorvelSQLParser& engine, const api::Catalog& catalog) {
  std::vector<PlacedProperty> placed;
  if (engine.VersionFamily == 0) return placed;
  TableStore* store = engine.SysTables2008().Find("SysXprops");
  if (!store) return placed;
  std::vector<RawProperty> raw;
  std::set<std::pair<std::uint32_t, std::uint32_t>> columns_wanted;
  std::set<std::uint32_t> types_wanted;
  WalkSystemRows(*store, nullptr, [&](const SystemRow& row) {
    RawProperty r;
    r.cls = row.Byte("class");
    if (r.cls != kDatabaseClass && r.cls != kObjectClass && r.cls != kSchemaClass && r.cls != kTypeClass) return;
    r.id = static_cast<std::uint32_t>(row.Int32("id"));
    r.subid = static_cast<std::uint32_t>(row.Int32("subid"));
    r.property.name = row.Text("name", true);
    if (r.property.name.empty()) return;
    ReadValue(row.Item("value"), r.property);
    if (r.cls == kObjectClass && r.subid != 0) columns_wanted.insert({r.id, r.subid});
    if (r.cls == kTypeClass) types_wanted.insert(r.id);
    raw.push_back(std::move(r));
  });
  if (raw.empty()) return placed;

  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> column_names;
  if (TableStore* columns = engine.SysTables2008().Find("SysColPars"); columns && !columns_wanted.empty()) {
    WalkSystemRows(*columns, nullptr, [&](const SystemRow& row) {
      if (row.Int32("number") != 0) return;
      const std::pair<std::uint32_t, std::uint32_t> key{static_cast<std::uint32_t>(row.Int32("id")),
                                                        static_cast<std::uint32_t>(row.Int32("colid"))};
      if (columns_wanted.count(key)) column_names[key] = row.Text("name", true);
    });
  }
  const auto& owners = engine.OwnerNames();
  auto schema_name = [&owners](std::uint32_t id) {
    const auto it = owners.find(id);
    return it == owners.end() ? std::string() : it->second;
  };
  std::unordered_map<std::uint32_t, std::pair<std::string, std::string>> type_names;  // schema, name
  if (TableStore* types = engine.SysTables2008().Find("SysScalarTypes"); types && !types_wanted.empty()) {
    WalkSystemRows(*types, nullptr, [&](const SystemRow& row) {
      const auto id = static_cast<std::uint32_t>(row.Int32("id"));
      if (types_wanted.count(id))
        type_names[id] = {schema_name(static_cast<std::uint32_t>(row.Int32("schid"))), row.Text("name", true)};
    });
  }

  for (RawProperty& r : raw) {
    PlacedProperty p;
    auto& levels = r.property.levels;
    switch (r.cls) {
      case kDatabaseClass:
        break;
      case kSchemaClass: {
        const std::string schema = schema_name(r.id);
        if (schema.empty()) continue;
        levels.push_back({"SCHEMA", schema});
        break;
      }
      case kTypeClass: {
        const auto it = type_names.find(r.id);
        if (it == type_names.end() || it->second.first.empty() || it->second.second.empty()) continue;
        levels.push_back({"SCHEMA", it->second.first});
        levels.push_back({"TYPE", it->second.second});
        break;
      }
      default: {
        const CatalogObject* object = catalog.FindById(r.id);
        if (!object) continue;
        const CatalogObject* parent = object->parent_id != 0 ? catalog.FindById(object->parent_id) : nullptr;
        std::string level_one = LevelOneType(object->type);
        if (parent && (IsConstraint(object->type) || object->type == ObjectType::kTrigger)) {
          level_one = LevelOneType(parent->type);
          if (level_one.empty()) continue;
          levels.push_back({"SCHEMA", parent->schema});
          levels.push_back({level_one, parent->name});
          levels.push_back({object->type == ObjectType::kTrigger ? "TRIGGER" : "CONSTRAINT", object->name});
          if (parent->IsUserTable()) p.table_id = parent->id;
          break;
        }
        if (level_one.empty()) continue;
        levels.push_back({"SCHEMA", object->schema});
        levels.push_back({level_one, object->name});
        if (r.subid != 0) {
          const auto it = column_names.find({r.id, r.subid});
          if (it == column_names.end() || it->second.empty()) continue;
          levels.push_back({"COLUMN", it->second});
        }
        if (object->IsUserTable()) p.table_id = object->id;
        break;
      }
    }
    p.property = std::move(r.property);
    placed.push_back(std::move(p));
  }
  return placed;
}

}  // namespace vx
