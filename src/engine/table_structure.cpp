#include "engine/table_structure.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "catalog/collation_name.h"
#include "catalog/column_info_common.h"
#include "catalog/system_row_reader.h"
#include "engine/extended_properties.h"
#include "engine/object_definitions.h"
#include "records/value_parts.h"
#include "support/byte_reader.h"
#include "support/text.h"

namespace vx {
namespace {

using api::CatalogObject;
using api::ObjectType;

// SysColPars.status (2005 and later).
constexpr std::int32_t kColNotNull = 0x1;
constexpr std::int32_t kColAnsiPadded = 0x2;
constexpr std::int32_t kColIdentity = 0x4;
constexpr std::int32_t kColRowGuid = 0x8;
constexpr std::int32_t kColComputed = 0x10;
constexpr std::int32_t kColFilestream = 0x20;
constexpr std::int32_t kColSparse = 0x1000000;
constexpr std::int32_t kColColumnSet = 0x2000000;
// SysIdxStats.status.
constexpr std::int32_t kIdxIsIndex = 0x1;
constexpr std::int32_t kIdxUnique = 0x8;
constexpr std::int32_t kIdxIgnoreDup = 0x10;
constexpr std::int32_t kIdxPrimaryKey = 0x20;
constexpr std::int32_t kIdxUniqueConstraint = 0x40;
constexpr std::int32_t kIdxDisabled = 0x80;
constexpr std::int32_t kIdxHypothetical = 0x100;
constexpr std::int32_t kIdxFiltered = 0x20000;
// SysIsCols.status.
constexpr std::int32_t kKeyDescending = 0x4;
constexpr std::int32_t kKeyIncluded = 0x10;
// SysSchObjs.status of a foreign key or check constraint.
constexpr std::int32_t kCnstDisabled = 0x80;
constexpr std::int32_t kCnstNotTrusted = 0x400;
// (0x4 marks a name the server made up, not NOT FOR REPLICATION: pubs's
// unnamed checks and keys carry it, its named ones do not.)
// SysSingleObjRefs classes of a foreign key: the referenced table and key
// index; each referencing column; each referenced column.
constexpr std::uint8_t kRefTable = 27;
constexpr std::uint8_t kRefParentColumn = 28;
constexpr std::uint8_t kRefColumn = 29;
// SysScalarTypes.status / systypes.status: the type takes no NULL.
constexpr std::int64_t kTypeNotNull = 0x1;
// The xtype of a table type.
constexpr std::uint8_t kTableTypeCode = 243;
// The xtype of a CLR type.
constexpr std::uint8_t kClrTypeCode = 240;
// SysSingleObjRefs class tying a table type (depid) to its internal table (indepid).
constexpr std::uint8_t kRefTypeTable = 36;
// SysObjValues class of a computed column's definition.
constexpr std::uint8_t kComputedValueClass = 2;

// SQL Server 2000: syscolumns.typestat, syscolumns.colstat, sysindexes.status.
// (syscolumns.status is worked out by the server when read, not stored.)
constexpr std::int32_t kTypestat2000NotNull = 0x1;
constexpr std::int32_t kTypestat2000AnsiPadded = 0x2;
constexpr std::int32_t kColstat2000Computed = 0x4;
constexpr std::int32_t kColstat2000RowGuid = 0x8;
constexpr std::int32_t kIdx2000IgnoreDup = 0x1;
constexpr std::int32_t kIdx2000Unique = 0x2;
constexpr std::int32_t kIdx2000Hypothetical = 0x20;
constexpr std::int32_t kIdx2000Statistics = 0x40;
constexpr std::int32_t kIdx2000PrimaryKey = 0x800;
constexpr std::int32_t kIdx2000UniqueConstraint = 0x1000;
constexpr std::int32_t kIdx2000AutoStatistics = 0x800000;

bool IsAliasTypeCode(std::uint8_t xtype) { return xtype != kTableTypeCode && xtype != kClrTypeCode; }

TableStore* Store(CQuorvelSQLParser& engine, std::string_view name) {
  return engine.VersionFamily == 0 ? engine.SysTables2000().Find(name) : engine.SysTables2008().Find(name);
}

// A column's value as a number; a NULL (kept as a marker text) is 0.
std::int64_t NumberOf(const SystemRow& row, std::string_view column) {
  const auto item = row.Item(column);
  if (!item || item->literal != 0 || item->IsNullMarker()) return 0;
  const ByteSpan bytes = ItemBytes(*item);
  switch (bytes.size()) {
    case 1: return bytes[0];
    case 2: return I16(bytes, 0);
    case 4: return I32(bytes, 0);
    case 8: return I64(bytes, 0);
    default: return 0;
  }
}

ByteSpan BytesOf(const std::optional<ITEM>& item) {
  if (!item || item->literal != 0 || item->IsNullMarker()) return {};
  return ItemBytes(*item);
}

// One identity field of width w (see column_info::ReadIdentity for the
// layout: last value, increment, seed, status byte).
std::optional<std::int64_t> IdentityField(ByteSpan field, std::uint32_t type_code) {
  constexpr std::uint32_t kDecimal = 106, kNumeric = 108, kTinyint = 48;
  if (type_code == kDecimal || type_code == kNumeric) {
    if (field.size() < 2) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (std::size_t i = 1; i < field.size(); ++i) {
      if (i > 8) {
        if (field[i] != 0) return std::nullopt;  // beyond 64 bits
        continue;
      }
      magnitude |= std::uint64_t{field[i]} << (8 * (i - 1));
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    const auto v = static_cast<std::int64_t>(magnitude);
    return field[0] == 0 ? -v : v;
  }
  switch (field.size()) {
    case 1: return type_code == kTinyint ? field[0] : static_cast<std::int8_t>(field[0]);
    case 2: return I16(field, 0);
    case 4: return I32(field, 0);
    case 8: return I64(field, 0);
    default: return std::nullopt;
  }
}

void ReadIdentityValues(ByteSpan bytes, api::ColumnDefinition& column) {
  if (bytes.size() < 4 || (bytes.size() - 1) % 3 != 0) return;
  const std::size_t w = (bytes.size() - 1) / 3;
  const auto last = IdentityField(bytes.subspan(0, w), column.type_code);
  const auto increment = IdentityField(bytes.subspan(w, w), column.type_code);
  const auto seed = IdentityField(bytes.subspan(2 * w, w), column.type_code);
  if (!increment || !seed || *increment == 0) return;
  column.identity_increment = *increment;
  column.identity_seed = *seed;
  if (last) column.identity_last = *last;
}

// The identifiers a module's text names: bare words and the contents of
// [..] and ".." quotes, lower case.
std::unordered_set<std::string> NamesInText(std::string_view text) {
  std::unordered_set<std::string> names;
  auto word_char = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80; };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      std::string name;
      std::size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == close) {
          if (j + 1 < text.size() && text[j + 1] == close) {
            name += close;
            j += 2;
            continue;
          }
          break;
        }
        name += text[j++];
      }
      names.insert(AsciiLower(name));
      i = j + 1;
    } else if (word_char(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < text.size() && word_char(static_cast<unsigned char>(text[j]))) ++j;
      names.insert(AsciiLower(text.substr(i, j - i)));
      i = j;
    } else {
      ++i;
    }
  }
  return names;
}

bool IsModule(ObjectType type) {
  return type == ObjectType::kView || type == ObjectType::kProcedure || type == ObjectType::kScalarFunction ||
         type == ObjectType::kInlineFunction || type == ObjectType::kTableFunction || type == ObjectType::kTrigger;
}

// Orders items so that each comes after those it depends on (stable by the
// given order; a cycle is broken by taking the first item left).
template <typename T, typename DepsOf>
std::vector<T> DependencyOrder(std::vector<T> items, std::uint32_t (*id_of)(const T&), DepsOf deps_of) {
  std::unordered_map<std::uint32_t, std::size_t> position;
  for (std::size_t i = 0; i < items.size(); ++i) position.emplace(id_of(items[i]), i);
  std::vector<bool> placed(items.size(), false);
  std::vector<T> ordered;
  ordered.reserve(items.size());
  auto ready = [&](std::size_t i) {
    for (const std::uint32_t dep : deps_of(items[i])) {
      const auto it = position.find(dep);
      if (it != position.end() && it->second != i && !placed[it->second]) return false;
    }
    return true;
  };
  while (ordered.size() < items.size()) {
    bool progressed = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (placed[i] || !ready(i)) continue;
      placed[i] = true;
      ordered.push_back(items[i]);
      progressed = true;
    }
    if (progressed) continue;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (placed[i]) continue;
      placed[i] = true;
      ordered.push_back(items[i]);
      break;
    }
  }
  return ordered;
}

std::uint32_t TableIdOf(const api::TableDefinition& t) { return t.object_id; }
std::uint32_t ModuleIdOf(const api::ModuleDefinition& m) { return m.object_id; }

class StructureReader {
 public:
  StructureReader(CQuorvelSQLParser& engine, const api::Catalog& catalog, const LayoutOf& layout)
      : engine_(engine), catalog_(catalog), layout_(layout), is2000_(engine.VersionFamily == 0) {
    for (const CatalogObject& o : catalog.Objects()) {
      by_id_.emplace(o.id, &o);
      if (o.parent_id != 0) children_[o.parent_id].push_back(&o);
    }
  }

  api::DatabaseDefinition Read(std::optional<std::uint32_t> only_table) {
    api::DatabaseDefinition db;
    for (const CatalogObject& o : catalog_.Objects()) {
      if (!o.IsUserTable() || (only_table && o.id != *only_table)) continue;
      if (!wanted_.insert(o.id).second) continue;
      api::TableDefinition t;
      t.object_id = o.id;
      t.schema = o.schema;
      t.name = o.name;
      db.tables.push_back(std::move(t));
    }
    const std::size_t user_tables = db.tables.size();
    if (!only_table) AddTableTypes(db.tables);
    ReadStatuses();
    ReadColumns();
    for (api::TableDefinition& t : db.tables) {
      FillColumns(t);
      FillConstraintsOfCatalogue(t);
    }
    if (is2000_) {
      ReadIndexes2000(db.tables);
      ReadForeignKeys2000(db.tables);
    } else {
      ReadIndexes(db.tables);
      ReadForeignKeys(db.tables);
    }
    for (std::size_t k = user_tables; k < db.tables.size(); ++k) {
      api::TableTypeDefinition type;
      type.type_id = table_types_[db.tables[k].object_id];
      type.table = std::move(db.tables[k]);
      db.table_types.push_back(std::move(type));
    }
    db.tables.resize(user_tables);
    table_index_.clear();
    db.tables = DependencyOrder(std::move(db.tables), &TableIdOf, [](const api::TableDefinition& t) {
      std::vector<std::uint32_t> deps;
      for (const auto& fk : t.foreign_keys) deps.push_back(fk.referenced_table_id);
      return deps;
    });
    if (!only_table) {
      db.modules = ReadModules();
      db.types = ReadAliasTypes();
      db.schemas = SchemasUsed(db);
    }
    table_index_.clear();  // the order changed
    for (PlacedProperty& placed : ReadExtendedProperties(engine_, catalog_)) {
      if (placed.table_id == 0) {
        if (!only_table) db.extended_properties.push_back(std::move(placed.property));
      } else if (api::TableDefinition* t = FindTable(db.tables, placed.table_id)) {
        t->extended_properties.push_back(std::move(placed.property));
      }
    }
    return db;
  }

 private:
  struct ColumnRow {
    api::ColumnDefinition column;
    std::int32_t default_id = 0;
    std::vector<std::uint8_t> identity_bytes;  // a copy: the row's value does not outlive the walk
  };

  std::string NameOf(std::uint32_t id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? std::string() : it->second->name;
  }
  std::string LabelOf(std::uint32_t id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? std::string() : it->second->Label();
  }

  void ReadStatuses() {
    TableStore* objects = Store(engine_, is2000_ ? "SysObjects" : "SysSchObjs");
    if (!objects) return;
    WalkSystemRows(*objects, nullptr, [&](const SystemRow& row) {
      const auto id = static_cast<std::uint32_t>(row.Int32("id"));
      statuses_[id] = static_cast<std::int32_t>(NumberOf(row, "status"));
    });
  }

  std::string SchemaOfType(const SystemRow& row) const {
    if (is2000_) return {};
    const auto owner = engine_.OwnerNames().find(static_cast<std::uint32_t>(row.Int32("schid")));
    return owner == engine_.OwnerNames().end() ? std::string("dbo") : owner->second;
  }

  // The alias types by id: schema and name.
  std::map<std::uint32_t, std::pair<std::string, std::string>> AliasTypeNames() {
    std::map<std::uint32_t, std::pair<std::string, std::string>> names;
    TableStore* types = Store(engine_, is2000_ ? "SysTypes" : "SysScalarTypes");
    if (!types) return names;
    WalkSystemRows(*types, nullptr, [&](const SystemRow& row) {
      const std::uint32_t id = is2000_ ? row.Int16("xusertype") : static_cast<std::uint32_t>(row.Int32("id"));
      if (id > 256 && IsAliasTypeCode(row.Byte("xtype"))) names[id] = {SchemaOfType(row), row.Text("name", true)};
    });
    return names;
  }

  // The table types with the internal tables behind them, added to
  // `tables` so that their columns, keys and checks are read as a table's.
  void AddTableTypes(std::vector<api::TableDefinition>& tables) {
    TableStore* types = Store(engine_, "SysScalarTypes");
    TableStore* refs = Store(engine_, "SysSingleObjRefs");
    if (is2000_ || !types || !refs) return;
    std::map<std::uint32_t, std::uint32_t> table_of_type;
    WalkSystemRows(*refs, nullptr, [&](const SystemRow& row) {
      if (row.Byte("class") != kRefTypeTable) return;
      table_of_type[static_cast<std::uint32_t>(row.Int32("depid"))] = static_cast<std::uint32_t>(row.Int32("indepid"));
    });
    WalkSystemRows(*types, nullptr, [&](const SystemRow& row) {
      const auto id = static_cast<std::uint32_t>(row.Int32("id"));
      const auto it = table_of_type.find(id);
      if (id <= 256 || row.Byte("xtype") != kTableTypeCode || it == table_of_type.end()) return;
      // An internal table that is also a catalogued object would be read twice.
      if (by_id_.count(it->second) || !wanted_.insert(it->second).second) return;
      api::TableDefinition t;
      t.object_id = it->second;
      t.schema = SchemaOfType(row);
      t.name = row.Text("name", true);
      if (t.name.empty()) return;
      table_types_.emplace(t.object_id, id);
      tables.push_back(std::move(t));
    });
  }

  void ReadColumns() {
    TableStore* store = Store(engine_, is2000_ ? "SysColumns" : "SysColPars");
    if (!store) return;
    const auto user_types = AliasTypeNames();
    WalkSystemRows(*store, nullptr, [&](const SystemRow& row) {
      const auto table = static_cast<std::uint32_t>(row.Int32("id"));
      // Only procedures number their rows; the 2000 layout does not read it.
      if (!is2000_ && NumberOf(row, "number") != 0) return;
      const auto owner = by_id_.find(table);
      const bool user_table = owner != by_id_.end() && owner->second->IsUserTable();
      if (!user_table && !table_types_.count(table)) return;
      const auto collation = static_cast<std::uint32_t>(NumberOf(row, "collationid"));
      if (collation != 0 && user_table) ++collation_uses_[collation];
      if (!wanted_.count(table)) return;
      ColumnRow r;
      api::ColumnDefinition& c = r.column;
      c.name = row.Text("name", true);
      c.type_code = row.Byte("xtype");
      c.type = api::SqlTypeOf(c.type_code);
      c.max_length = row.Int16("length");
      c.precision = row.Byte(is2000_ ? "xprec" : "prec");
      c.scale = row.Byte(is2000_ ? "xscale" : "scale");
      c.collation_id = static_cast<std::uint32_t>(NumberOf(row, "collationid"));
      const std::uint32_t user_type = is2000_ ? row.Int16("xusertype") : static_cast<std::uint32_t>(row.Int32("utype"));
      if (const auto it = user_types.find(user_type); it != user_types.end()) {
        c.user_type_schema = it->second.first;
        c.user_type = it->second.second;
      }
      if (is2000_) {
        c.column_id = row.Int16("colid");
        const auto colstat = static_cast<std::int32_t>(NumberOf(row, "colstat"));
        const auto typestat = static_cast<std::uint8_t>(NumberOf(row, "typestat"));
        c.nullable = (typestat & kTypestat2000NotNull) == 0;
        c.ansi_padded = (typestat & kTypestat2000AnsiPadded) != 0;
        c.computed = (colstat & kColstat2000Computed) != 0;
        c.rowguidcol = (colstat & kColstat2000RowGuid) != 0;
        r.default_id = static_cast<std::int32_t>(NumberOf(row, "cdefault"));
        // An identity column is the one whose autoval holds seed and increment
        // with a non-zero status byte.
        r.identity_bytes = ToVector(row.Item("autoval"));
        const std::size_t n = r.identity_bytes.size();
        c.identity = n >= 4 && (n - 1) % 3 == 0 && r.identity_bytes[n - 1] != 0;
      } else {
        const auto status = static_cast<std::int32_t>(NumberOf(row, "status"));
        c.column_id = static_cast<std::uint32_t>(row.Int32("colid"));
        c.nullable = (status & kColNotNull) == 0;
        c.ansi_padded = (status & kColAnsiPadded) != 0;
        c.identity = (status & kColIdentity) != 0;
        c.rowguidcol = (status & kColRowGuid) != 0;
        c.computed = (status & kColComputed) != 0;
        c.filestream = (status & kColFilestream) != 0;
        c.sparse = (status & kColSparse) != 0;
        c.column_set = (status & kColColumnSet) != 0;
        r.default_id = static_cast<std::int32_t>(NumberOf(row, "dflt"));
        if (c.identity) r.identity_bytes = ToVector(row.Item("idtval"));
      }
      if (c.max_length == 0xFFFF) c.max_length = 65535;
      columns_[table].push_back(std::move(r));
    });
  }

  static std::vector<std::uint8_t> ToVector(const std::optional<ITEM>& item) {
    const ByteSpan bytes = BytesOf(item);
    return {bytes.begin(), bytes.end()};
  }

  void FillColumns(api::TableDefinition& t) {
    const std::optional<api::TableSchema> layout = layout_ ? layout_(t.object_id) : std::nullopt;
    // The database's collation is taken as the one most of its columns use.
    std::uint32_t common_collation = 0;
    std::size_t most = 0;
    for (const auto& [id, uses] : collation_uses_)
      if (uses > most) most = uses, common_collation = id;
    auto rows_it = columns_.find(t.object_id);
    if (rows_it != columns_.end()) {
      std::vector<ColumnRow>& rows = rows_it->second;
      std::stable_sort(rows.begin(), rows.end(),
                       [](const ColumnRow& a, const ColumnRow& b) { return a.column.column_id < b.column.column_id; });
      for (ColumnRow& r : rows) {
        api::ColumnDefinition c = std::move(r.column);
        if (c.identity) ReadIdentityValues(ByteSpan(r.identity_bytes), c);
        if (c.collation_id != 0 && common_collation != 0 && c.collation_id != common_collation)
          c.collation_differs = true;
        if (c.collation_id != 0) c.collation = CollationName(c.collation_id).value_or(std::string());
        if (r.default_id > 0) c.default_value = DefaultOf(static_cast<std::uint32_t>(r.default_id));
        if (layout) {
          for (const api::Column& l : layout->columns) {
            if (l.column_id != c.column_id) continue;
            if (c.computed) {
              c.computed_expression = l.definition;
              c.persisted = l.persisted;
            }
            if (c.identity && c.identity_increment == 0) {
              c.identity_seed = l.identity_seed;
              c.identity_increment = l.identity_increment;
            }
          }
        }
        if (c.computed && c.computed_expression.empty()) c.computed_expression = ComputedText(t.object_id, c.column_id);
        t.columns.push_back(std::move(c));
      }
      return;
    }
    // No column rows: the layout the catalogue passes derived stands in.
    if (!layout) return;
    for (const api::Column& l : layout->columns) {
      api::ColumnDefinition c;
      c.name = l.name;
      c.column_id = l.column_id;
      c.type_code = l.type_code;
      c.type = l.type;
      c.max_length = l.max_length;
      c.precision = l.precision;
      c.scale = l.scale;
      c.identity = l.IsIdentity();
      c.identity_seed = l.identity_seed;
      c.identity_increment = l.identity_increment;
      c.computed = l.computed;
      c.persisted = l.persisted;
      c.computed_expression = l.definition;
      t.columns.push_back(std::move(c));
    }
  }

  std::string ComputedText(std::uint32_t table, std::uint32_t column) {
    if (is2000_) return {};
    TableStore* values = Store(engine_, "SysObjValues");
    std::string text;
    if (!values) return text;
    WalkSystemRows(*values, nullptr, [&](const SystemRow& row) {
      if (!text.empty() || row.Byte("valclass") != kComputedValueClass) return;
      if (static_cast<std::uint32_t>(row.Int32("objid")) != table ||
          static_cast<std::uint32_t>(row.Int32("subobjid")) != column)
        return;
      text = column_info::DefinitionText(BytesOf(row.Item("imageval")));
    });
    return text;
  }

  std::optional<api::DefaultDefinition> DefaultOf(std::uint32_t id) {
    const auto it = by_id_.find(id);
    api::DefaultDefinition d;
    d.object_id = id;
    if (it != by_id_.end()) {
      d.name = it->second->name;
      d.bound_object = it->second->parent_id == 0;
    }
    d.expression = ReadModuleText(engine_, static_cast<std::int32_t>(id));
    if (d.bound_object) {
      // A default object's text is its CREATE DEFAULT statement: the
      // expression follows AS.
      const std::string lower = AsciiLower(d.expression);
      const auto as = lower.find(" as ");
      if (lower.rfind("create", 0) == 0 && as != std::string::npos) d.expression = TrimmedCopy(d.expression.substr(as + 4));
    }
    TrimInPlace(d.expression);
    return d;
  }

  static std::string TrimmedCopy(std::string s) {
    TrimInPlace(s);
    return s;
  }
  static void TrimInPlace(std::string& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && std::isspace(static_cast<unsigned char>(s[first]))) ++first;
    s.erase(0, first);
  }

  // The catalogue objects whose parent is `id`, in catalogue order.
  const std::vector<const CatalogObject*>& ChildrenOf(std::uint32_t id) const {
    static const std::vector<const CatalogObject*> kNone;
    const auto it = children_.find(id);
    return it == children_.end() ? kNone : it->second;
  }

  void FillConstraintsOfCatalogue(api::TableDefinition& t) {
    for (const CatalogObject* child : ChildrenOf(t.object_id)) {
      const CatalogObject& o = *child;
      if (o.type == ObjectType::kCheck) {
        api::CheckDefinition check;
        check.object_id = o.id;
        check.name = o.name;
        check.expression = TrimmedCopy(ReadModuleText(engine_, static_cast<std::int32_t>(o.id)));
        if (!is2000_) {
          const std::int32_t status = statuses_[o.id];
          check.disabled = (status & kCnstDisabled) != 0;
          check.not_trusted = (status & kCnstNotTrusted) != 0;
        }
        t.checks.push_back(std::move(check));
      } else if (o.type == ObjectType::kTrigger) {
        t.triggers.push_back(o.id);
      }
    }
  }

  std::string ColumnName(const api::TableDefinition* t, std::uint32_t table, std::uint32_t column_id) {
    if (t) {
      for (const auto& c : t->columns)
        if (c.column_id == column_id) return c.name;
    }
    // A referenced table outside those read: its column rows are looked up.
    auto& names = other_columns_[table];
    if (names.empty()) {
      TableStore* store = Store(engine_, is2000_ ? "SysColumns" : "SysColPars");
      if (store) {
        WalkSystemRows(*store, nullptr, [&](const SystemRow& row) {
          if (static_cast<std::uint32_t>(row.Int32("id")) != table || (!is2000_ && NumberOf(row, "number") != 0)) return;
          const std::uint32_t id = is2000_ ? row.Int16("colid") : static_cast<std::uint32_t>(row.Int32("colid"));
          names[id] = row.Text("name", true);
        });
      }
      if (names.empty() && layout_) {
        if (const auto layout = layout_(table))
          for (const auto& c : layout->columns) names[c.column_id] = c.name;
      }
    }
    const auto it = names.find(column_id);
    return it == names.end() ? std::string() : it->second;
  }

  api::TableDefinition* FindTable(std::vector<api::TableDefinition>& tables, std::uint32_t id) {
    if (table_index_.size() != tables.size()) {
      table_index_.clear();
      for (std::size_t k = 0; k < tables.size(); ++k) table_index_.emplace(tables[k].object_id, k);
    }
    const auto it = table_index_.find(id);
    return it == table_index_.end() || it->second >= tables.size() ? nullptr : &tables[it->second];
  }

  void ReadIndexes(std::vector<api::TableDefinition>& tables) {
    TableStore* stats = Store(engine_, "SysIdxStats");
    TableStore* columns = Store(engine_, "SysIsCols");
    if (!stats) return;
    std::map<std::pair<std::uint32_t, std::uint32_t>, api::IndexDefinition> found;
    WalkSystemRows(*stats, nullptr, [&](const SystemRow& row) {
      const auto table = static_cast<std::uint32_t>(row.Int32("id"));
      const auto index_id = static_cast<std::uint32_t>(row.Int32("indid"));
      const auto status = static_cast<std::int32_t>(NumberOf(row, "status"));
      const std::uint8_t type = static_cast<std::uint8_t>(NumberOf(row, "type"));
      if (!wanted_.count(table) || index_id == 0 || !(status & kIdxIsIndex) || (status & kIdxHypothetical)) return;
      if (type != 1 && type != 2) return;  // xml, spatial and columnstore indexes are not modelled
      api::IndexDefinition index;
      index.name = row.Text("name", true);
      index.index_id = index_id;
      index.clustered = type == 1;
      index.unique = (status & kIdxUnique) != 0;
      index.ignore_duplicate_key = (status & kIdxIgnoreDup) != 0;
      index.disabled = (status & kIdxDisabled) != 0;
      index.fill_factor = static_cast<std::uint8_t>(NumberOf(row, "fillfact"));
      if (status & kIdxPrimaryKey)
        index.kind = api::IndexKind::kPrimaryKey;
      else if (status & kIdxUniqueConstraint)
        index.kind = api::IndexKind::kUniqueConstraint;
      if (status & kIdxFiltered) filtered_.insert({table, index_id});
      found[{table, index_id}] = std::move(index);
    });
    struct KeyEntry {
      std::uint32_t ordinal;
      std::uint32_t subid;
      api::IndexColumn column;
      bool included;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<KeyEntry>> entries;
    if (columns) {
      WalkSystemRows(*columns, nullptr, [&](const SystemRow& row) {
        const std::pair<std::uint32_t, std::uint32_t> key{static_cast<std::uint32_t>(row.Int32("idmajor")),
                                                          static_cast<std::uint32_t>(row.Int32("idminor"))};
        if (!found.count(key)) return;
        const auto status = static_cast<std::int32_t>(NumberOf(row, "status"));
        KeyEntry e;
        e.ordinal = static_cast<std::uint8_t>(NumberOf(row, "tinyprop1"));
        e.subid = static_cast<std::uint32_t>(row.Int32("subid"));
        e.column.column_id = static_cast<std::uint32_t>(row.Int32("intprop"));
        e.column.descending = (status & kKeyDescending) != 0;
        e.included = (status & kKeyIncluded) != 0 || e.ordinal == 0;
        entries[key].push_back(e);
      });
    }
    for (auto& [key, index] : found) {
      api::TableDefinition* t = FindTable(tables, key.first);
      if (!t) continue;
      auto list = entries[key];
      std::stable_sort(list.begin(), list.end(), [](const KeyEntry& a, const KeyEntry& b) {
        return a.included != b.included ? !a.included : (a.included ? a.subid < b.subid : a.ordinal < b.ordinal);
      });
      for (KeyEntry& e : list) {
        e.column.name = ColumnName(t, key.first, e.column.column_id);
        (e.included ? index.included_columns : index.key_columns).push_back(e.column);
      }
      if (filtered_.count(key)) index.filter = FilterText(key.first, key.second);
      t->indexes.push_back(std::move(index));
    }
    for (auto& t : tables) MarkConstraintsByName(t);
  }

  // An index that the catalogue lists as a primary key or unique constraint
  // of its table is that constraint, whatever its status bits say.
  void MarkConstraintsByName(api::TableDefinition& t) const {
    for (api::IndexDefinition& index : t.indexes) {
      if (index.kind != api::IndexKind::kIndex) continue;
      for (const CatalogObject* child : ChildrenOf(t.object_id)) {
        const CatalogObject& o = *child;
        if (o.name != index.name) continue;
        if (o.type == ObjectType::kPrimaryKey) index.kind = api::IndexKind::kPrimaryKey;
        if (o.type == ObjectType::kUniqueKey) index.kind = api::IndexKind::kUniqueConstraint;
        if (index.kind != api::IndexKind::kIndex) index.unique = true;
      }
    }
  }

  // The predicate of a filtered index: the table's value row for the index
  // that is neither a module text nor a computed column's definition.
  std::string FilterText(std::uint32_t table, std::uint32_t index_id) {
    TableStore* values = Store(engine_, "SysObjValues");
    std::string text;
    if (!values) return text;
    WalkSystemRows(*values, nullptr, [&](const SystemRow& row) {
      const std::uint8_t value_class = row.Byte("valclass");
      if (!text.empty() || value_class == 1 || value_class == kComputedValueClass) return;
      if (static_cast<std::uint32_t>(row.Int32("objid")) != table ||
          static_cast<std::uint32_t>(row.Int32("subobjid")) != index_id || row.Int32("valnum") != 0)
        return;
      text = column_info::DefinitionText(BytesOf(row.Item("imageval")));
    });
    return text;
  }

  void ReadForeignKeys(std::vector<api::TableDefinition>& tables) {
    TableStore* refs = Store(engine_, "SysSingleObjRefs");
    if (!refs) return;
    struct Pending {
      std::uint32_t referenced = 0;
      std::map<std::uint32_t, std::uint32_t> parent_columns, referenced_columns;
    };
    std::map<std::uint32_t, Pending> pending;
    WalkSystemRows(*refs, nullptr, [&](const SystemRow& row) {
      const std::uint8_t cls = row.Byte("class");
      if (cls != kRefTable && cls != kRefParentColumn && cls != kRefColumn) return;
      const auto fk = static_cast<std::uint32_t>(row.Int32("depid"));
      const auto it = by_id_.find(fk);
      if (it == by_id_.end() || it->second->type != ObjectType::kForeignKey || !wanted_.count(it->second->parent_id))
        return;
      Pending& p = pending[fk];
      const auto ordinal = static_cast<std::uint32_t>(row.Int32("depsubid"));
      const auto column = static_cast<std::uint32_t>(row.Int32("indepsubid"));
      if (cls == kRefTable) p.referenced = static_cast<std::uint32_t>(row.Int32("indepid"));
      if (cls == kRefParentColumn) p.parent_columns[ordinal] = column;
      if (cls == kRefColumn) {
        p.referenced_columns[ordinal] = column;
        if (p.referenced == 0) p.referenced = static_cast<std::uint32_t>(row.Int32("indepid"));
      }
    });
    // Catalogue order, so the keys of a table come as they were created.
    for (const CatalogObject& o : catalog_.Objects()) {
      const auto it = pending.find(o.id);
      if (it == pending.end()) continue;
      api::TableDefinition* t = FindTable(tables, o.parent_id);
      if (!t) continue;
      const Pending& p = it->second;
      api::ForeignKeyDefinition fk;
      fk.object_id = o.id;
      fk.name = o.name;
      fk.referenced_table_id = p.referenced;
      fk.referenced_table = LabelOf(p.referenced);
      api::TableDefinition* referenced = FindTable(tables, p.referenced);
      for (const auto& [ordinal, column] : p.parent_columns) {
        fk.columns.push_back(ColumnName(t, t->object_id, column));
        const auto r = p.referenced_columns.find(ordinal);
        fk.referenced_columns.push_back(r == p.referenced_columns.end() ? std::string()
                                                                         : ColumnName(referenced, p.referenced, r->second));
      }
      const std::int32_t status = statuses_[o.id];
      fk.disabled = (status & kCnstDisabled) != 0;
      fk.not_trusted = (status & kCnstNotTrusted) != 0;
      fk.on_delete = static_cast<api::ReferentialAction>((status >> 14) & 3);
      fk.on_update = static_cast<api::ReferentialAction>((status >> 16) & 3);
      t->foreign_keys.push_back(std::move(fk));
    }
  }

  void ReadIndexes2000(std::vector<api::TableDefinition>& tables) {
    TableStore* indexes = Store(engine_, "SysIndexes");
    if (!indexes) return;
    WalkSystemRows(*indexes, nullptr, [&](const SystemRow& row) {
      const auto table = static_cast<std::uint32_t>(row.Int32("id"));
      const std::uint16_t index_id = row.Int16("indid");
      const auto status = static_cast<std::int32_t>(NumberOf(row, "status"));
      if (!wanted_.count(table) || index_id == 0 || index_id >= 255) return;
      if (status & (kIdx2000Statistics | kIdx2000AutoStatistics | kIdx2000Hypothetical)) return;
      api::TableDefinition* t = FindTable(tables, table);
      if (!t) return;
      api::IndexDefinition index;
      index.name = row.Text("name", true);
      index.index_id = index_id;
      index.clustered = index_id == 1;
      index.unique = (status & kIdx2000Unique) != 0;
      index.ignore_duplicate_key = (status & kIdx2000IgnoreDup) != 0;
      index.fill_factor = static_cast<std::uint8_t>(NumberOf(row, "OrigFillFactor"));
      if (status & kIdx2000PrimaryKey)
        index.kind = api::IndexKind::kPrimaryKey;
      else if (status & kIdx2000UniqueConstraint)
        index.kind = api::IndexKind::kUniqueConstraint;
      const auto count = static_cast<std::uint16_t>(NumberOf(row, "keycnt"));
      const auto keys = row.Item("keys");
      const ByteSpan bytes = BytesOf(keys);
      // One 32-byte entry per key column: its column id at 16, the
      // descending flag at 30.
      for (std::size_t i = 0; i < count && (i + 1) * 32 <= bytes.size(); ++i) {
        api::IndexColumn column;
        column.column_id = static_cast<std::uint32_t>(static_cast<std::int16_t>(U16(bytes, i * 32 + 16)));
        column.descending = U16(bytes, i * 32 + 30) != 0;
        column.name = ColumnName(t, table, column.column_id);
        if (column.name.empty()) continue;  // the row locator of a nonclustered index
        index.key_columns.push_back(std::move(column));
      }
      t->indexes.push_back(std::move(index));
    });
    for (auto& t : tables) {
      MarkConstraintsByName(t);
      std::stable_sort(t.indexes.begin(), t.indexes.end(),
                       [](const api::IndexDefinition& a, const api::IndexDefinition& b) { return a.index_id < b.index_id; });
      // A nonclustered index's keys end in the clustered key, its row
      // locator; the locator is not part of what was declared.
      if (t.indexes.empty() || !t.indexes.front().clustered) continue;
      const std::vector<api::IndexColumn> locator = t.indexes.front().key_columns;
      for (std::size_t k = 1; k < t.indexes.size(); ++k) {
        auto& keys = t.indexes[k].key_columns;
        if (keys.size() <= locator.size()) continue;
        const bool ends_in_locator = std::equal(locator.begin(), locator.end(), keys.end() - static_cast<std::ptrdiff_t>(locator.size()),
                                                [](const api::IndexColumn& a, const api::IndexColumn& b) { return a.column_id == b.column_id; });
        if (ends_in_locator) keys.resize(keys.size() - locator.size());
      }
    }
  }

  void ReadForeignKeys2000(std::vector<api::TableDefinition>& tables) {
    TableStore* refs = Store(engine_, "SysReferences");
    if (!refs) return;
    std::map<std::uint32_t, std::pair<api::TableDefinition*, api::ForeignKeyDefinition>> found;
    WalkSystemRows(*refs, nullptr, [&](const SystemRow& row) {
      const auto table = static_cast<std::uint32_t>(row.Int32("fkeyid"));
      api::TableDefinition* t = FindTable(tables, table);
      if (!t) return;
      api::ForeignKeyDefinition fk;
      fk.object_id = static_cast<std::uint32_t>(row.Int32("constid"));
      fk.name = NameOf(fk.object_id);
      fk.referenced_table_id = static_cast<std::uint32_t>(row.Int32("rkeyid"));
      fk.referenced_table = LabelOf(fk.referenced_table_id);
      api::TableDefinition* referenced = FindTable(tables, fk.referenced_table_id);
      const auto count = static_cast<std::uint16_t>(NumberOf(row, "keycnt"));
      const auto forkey_item = row.Item("forkeys");
      const auto refkey_item = row.Item("refkeys");
      const ByteSpan forkeys = BytesOf(forkey_item);
      const ByteSpan refkeys = BytesOf(refkey_item);
      for (std::size_t i = 0; i < count && i < 16; ++i) {
        fk.columns.push_back(ColumnName(t, table, U16(forkeys, i * 2)));
        fk.referenced_columns.push_back(ColumnName(referenced, fk.referenced_table_id, U16(refkeys, i * 2)));
      }
      if (fk.name.empty()) return;  // a key the catalogue does not name cannot be scripted
      found[fk.object_id] = {t, std::move(fk)};
    });
    // Catalogue order, so the keys of a table come as they were created.
    for (const CatalogObject& o : catalog_.Objects()) {
      const auto it = found.find(o.id);
      if (it == found.end()) continue;
      it->second.first->foreign_keys.push_back(std::move(it->second.second));
    }
  }

  // The user types made from a system type; table types (a table's
  // layout) and CLR types (an assembly's) are not among them.
  std::vector<api::AliasTypeDefinition> ReadAliasTypes() {
    std::vector<api::AliasTypeDefinition> types;
    TableStore* store = Store(engine_, is2000_ ? "SysTypes" : "SysScalarTypes");
    if (!store) return types;
    WalkSystemRows(*store, nullptr, [&](const SystemRow& row) {
      const std::uint32_t id = is2000_ ? row.Int16("xusertype") : static_cast<std::uint32_t>(row.Int32("id"));
      const std::uint8_t xtype = row.Byte("xtype");
      if (id <= 256 || !IsAliasTypeCode(xtype)) return;
      api::AliasTypeDefinition type;
      type.type_id = id;
      type.name = row.Text("name", true);
      type.schema = SchemaOfType(row);
      type.type_code = xtype;
      type.max_length = static_cast<std::int16_t>(row.Int16("length"));
      type.precision = row.Byte(is2000_ ? "xprec" : "prec");
      type.scale = row.Byte(is2000_ ? "xscale" : "scale");
      // The type's own nullability: sysname and timestamp, NOT NULL types,
      // carry the bit in both families, as pubs's three types declared NOT
      // NULL do.
      type.nullable = (NumberOf(row, "status") & kTypeNotNull) == 0;
      if (!type.name.empty()) types.push_back(std::move(type));
    });
    return types;
  }

  // The schemas that hold something of the model, in first-use order.
  static std::vector<std::string> SchemasUsed(const api::DatabaseDefinition& db) {
    std::vector<std::string> schemas;
    auto add = [&](const std::string& schema) {
      const std::string lower = AsciiLower(schema);
      if (schema.empty() || lower == "dbo" || lower == "sys" || lower == "guest" || lower == "information_schema")
        return;
      if (std::find(schemas.begin(), schemas.end(), schema) == schemas.end()) schemas.push_back(schema);
    };
    for (const auto& type : db.types) add(type.schema);
    for (const auto& type : db.table_types) add(type.table.schema);
    for (const auto& table : db.tables) add(table.schema);
    for (const auto& module : db.modules) add(module.schema);
    return schemas;
  }

  std::vector<api::ModuleDefinition> ReadModules() {
    std::vector<api::ModuleDefinition> modules;
    std::unordered_map<std::string, std::vector<std::uint32_t>> ids_by_name;
    for (const CatalogObject& o : catalog_.Objects()) {
      if (IsModule(o.type) || o.IsUserTable()) ids_by_name[AsciiLower(o.name)].push_back(o.id);
      if (!IsModule(o.type)) continue;
      api::ModuleDefinition m;
      m.object_id = o.id;
      m.schema = o.schema;
      m.name = o.name;
      m.type = o.type;
      m.parent_id = o.parent_id;
      m.text = ReadModuleText(engine_, static_cast<std::int32_t>(o.id));
      modules.push_back(std::move(m));
    }
    for (api::ModuleDefinition& m : modules) {
      std::set<std::uint32_t> deps;
      if (m.parent_id != 0) deps.insert(m.parent_id);
      for (const std::string& name : NamesInText(m.text)) {
        const auto it = ids_by_name.find(name);
        if (it == ids_by_name.end()) continue;
        for (const std::uint32_t id : it->second)
          if (id != m.object_id) deps.insert(id);
      }
      m.depends_on.assign(deps.begin(), deps.end());
    }
    return DependencyOrder(std::move(modules), &ModuleIdOf,
                           [](const api::ModuleDefinition& m) { return m.depends_on; });
  }

  CQuorvelSQLParser& engine_;
  const api::Catalog& catalog_;
  const LayoutOf& layout_;
  const bool is2000_;
  std::unordered_map<std::uint32_t, const CatalogObject*> by_id_;
  std::unordered_map<std::uint32_t, std::vector<const CatalogObject*>> children_;
  // Positions in the table list (built while the list keeps its order).
  std::unordered_map<std::uint32_t, std::size_t> table_index_;
  std::unordered_set<std::uint32_t> wanted_;
  std::unordered_map<std::uint32_t, std::int32_t> statuses_;
  std::unordered_map<std::uint32_t, std::vector<ColumnRow>> columns_;
  std::map<std::uint32_t, std::size_t> collation_uses_;
  std::unordered_map<std::uint32_t, std::map<std::uint32_t, std::string>> other_columns_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> filtered_;
  // Internal tables of table types -> the type's id.
  std::unordered_map<std::uint32_t, std::uint32_t> table_types_;
};

}  // namespace

api::DatabaseDefinition ReadDatabaseStructure(CQuorvelSQLParser& engine, const api::Catalog& catalog,
                                              const LayoutOf& layout, std::optional<std::uint32_t> only_table) {
  StructureReader reader(engine, catalog, layout);
  return reader.Read(only_table);
}

}  // namespace vx
