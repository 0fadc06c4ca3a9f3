// The full structure of a database as its system tables describe it: each
// table's columns with their properties, its keys, indexes, foreign keys
// and check constraints, and the modules (views, procedures, functions,
// triggers) in an order that lets each be created after what it uses.
// Scripts and restore targets are written from this model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/catalog.h"
#include "api/sql_type.h"

namespace vx::api {

// A named default constraint (or a default object bound to the column).
struct DefaultDefinition {
  std::uint32_t object_id = 0;
  std::string name;
  std::string expression;  // as stored, e.g. "((0))"
  bool bound_object = false;  // a CREATE DEFAULT object bound with sp_bindefault
};

struct ColumnDefinition {
  std::string name;
  std::uint32_t column_id = 0;
  std::uint32_t type_code = 0;  // xtype / system_type_id
  SqlType type = SqlType::kUnknown;
  std::uint32_t max_length = 0;  // bytes as stored; 65535 for (max)
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  // The alias type the column was declared with, if any (type_code and the
  // rest stay the base type's, which is what values decode by). Its schema
  // is empty on SQL Server 2000, where types have none.
  std::string user_type;
  std::string user_type_schema;
  bool nullable = true;

  bool identity = false;
  std::int64_t identity_seed = 0;
  std::int64_t identity_increment = 0;
  // The last value handed out, when the catalogue keeps it.
  std::optional<std::int64_t> identity_last;
  bool identity_not_for_replication = false;

  std::optional<DefaultDefinition> default_value;

  bool computed = false;
  bool persisted = false;
  std::string computed_expression;  // empty when the backup does not hold it

  // The collation's id; `collation_differs` when it is not the database's.
  std::uint32_t collation_id = 0;
  bool collation_differs = false;
  std::string collation;  // its name when known (empty otherwise)

  bool sparse = false;
  // The table's column set: xml the server makes from the sparse columns.
  bool column_set = false;
  bool rowguidcol = false;
  bool ansi_padded = true;
  bool filestream = false;
};

struct IndexColumn {
  std::string name;
  std::uint32_t column_id = 0;
  bool descending = false;
};

enum class IndexKind : std::uint8_t { kIndex, kPrimaryKey, kUniqueConstraint };

// A primary key, unique constraint or other index.
struct IndexDefinition {
  std::string name;
  std::uint32_t index_id = 0;  // 1 = the clustered index
  IndexKind kind = IndexKind::kIndex;
  bool unique = false;
  bool clustered = false;
  bool disabled = false;
  bool ignore_duplicate_key = false;
  std::uint8_t fill_factor = 0;  // 0 = the server's default
  std::vector<IndexColumn> key_columns;       // in key order
  std::vector<IndexColumn> included_columns;  // nonclustered indexes only
  std::string filter;  // filtered index predicate, empty for none

  bool IsConstraint() const { return kind != IndexKind::kIndex; }
};

enum class ReferentialAction : std::uint8_t { kNoAction = 0, kCascade = 1, kSetNull = 2, kSetDefault = 3 };

struct ForeignKeyDefinition {
  std::uint32_t object_id = 0;
  std::string name;
  std::vector<std::string> columns;  // in constraint order
  std::uint32_t referenced_table_id = 0;
  std::string referenced_table;  // schema.name label
  std::vector<std::string> referenced_columns;  // paired with `columns`
  ReferentialAction on_delete = ReferentialAction::kNoAction;
  ReferentialAction on_update = ReferentialAction::kNoAction;
  bool disabled = false;
  bool not_trusted = false;
  bool not_for_replication = false;
};

struct CheckDefinition {
  std::uint32_t object_id = 0;
  std::string name;
  std::string expression;  // as stored, e.g. "([Discount]>=(0))"
  bool disabled = false;
  bool not_trusted = false;
  bool not_for_replication = false;
};

// An extended property (MS_Description and the like) and what it is on:
// up to three levels as sp_addextendedproperty names them (SCHEMA, then
// TABLE / VIEW / PROCEDURE / FUNCTION, then COLUMN / CONSTRAINT /
// TRIGGER); no level for the database's own.
struct ExtendedProperty {
  struct Level {
    std::string type;  // "SCHEMA", "TABLE", "COLUMN", ...
    std::string name;
  };
  std::vector<Level> levels;
  std::string name;
  // The value, a sql_variant: its base type's code and declaration
  // ("nvarchar(200)", "int") and its text as exports write it (lower-case
  // hex digits for binary types). No text: NULL.
  std::uint8_t value_type_code = 0;
  std::string value_type;
  std::optional<std::string> value;
  // Unicode text with code units that are no characters (a lone surrogate):
  // `value` holds the stored UTF-16 as lower-case hex digits instead.
  bool value_as_utf16_hex = false;
};

struct TableDefinition {
  std::uint32_t object_id = 0;
  std::string schema;
  std::string name;
  std::vector<ColumnDefinition> columns;  // in column order
  std::vector<IndexDefinition> indexes;   // keys and indexes, by index id
  std::vector<ForeignKeyDefinition> foreign_keys;
  std::vector<CheckDefinition> checks;
  std::vector<std::uint32_t> triggers;  // object ids of the table's triggers
  // Those of the table and its columns, in catalogue order.
  std::vector<ExtendedProperty> extended_properties;

  std::string Label() const { return schema + "." + name; }
  const IndexDefinition* PrimaryKey() const {
    for (const IndexDefinition& index : indexes)
      if (index.kind == IndexKind::kPrimaryKey) return &index;
    return nullptr;
  }
  const ColumnDefinition* FindColumn(const std::string& column) const {
    for (const ColumnDefinition& c : columns)
      if (c.name == column) return &c;
    return nullptr;
  }
};

// A view, procedure, function or trigger with its stored text.
struct ModuleDefinition {
  std::uint32_t object_id = 0;
  std::string schema;
  std::string name;
  ObjectType type = ObjectType::kOther;
  std::uint32_t parent_id = 0;  // a trigger's table
  std::string text;             // empty when the backup does not hold it (or it is encrypted)
  std::vector<std::uint32_t> depends_on;  // other modules and tables it names

  std::string Label() const { return schema + "." + name; }
};

// A user data type made from a system type (CREATE TYPE x FROM nvarchar(20)
// NOT NULL; sp_addtype on SQL Server 2000).
struct AliasTypeDefinition {
  std::uint32_t type_id = 0;
  std::string schema;  // empty on SQL Server 2000
  std::string name;
  std::uint32_t type_code = 0;  // the system type's xtype
  std::int16_t max_length = 0;  // bytes as stored; -1 for (max)
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  bool nullable = true;

  std::string Label() const { return schema.empty() ? name : schema + "." + name; }
};

// A table type (CREATE TYPE x AS TABLE, 2008 and later). The server keeps
// its columns, keys and checks on an internal table, which `table` holds
// under the type's own schema and name.
struct TableTypeDefinition {
  std::uint32_t type_id = 0;
  TableDefinition table;  // object_id: the internal table's

  std::string Label() const { return table.Label(); }
};

// Everything at once: the schemas and user types the rest needs, tables
// with referenced tables before the tables that reference them (cycles
// broken in catalogue order), and modules after what they depend on.
struct DatabaseDefinition {
  // Schemas other than the built-in ones that hold a table, module or type.
  std::vector<std::string> schemas;
  std::vector<AliasTypeDefinition> types;
  std::vector<TableTypeDefinition> table_types;  // after `types`, whose types their columns may use
  std::vector<TableDefinition> tables;
  std::vector<ModuleDefinition> modules;
  // Those of the database, its schemas, modules and their columns (a
  // table's are on the table).
  std::vector<ExtendedProperty> extended_properties;
};

}  // namespace vx::api
