// Test helper: reads the creation scripts of the sample databases (the
// truth folder of the corpus) into the tables, columns and object names
// they create.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx::testing {

struct ScriptColumn {
  std::string name;
  std::string type;  // as written, lower case ("nvarchar", "int", "id", ...)
  std::uint32_t length_argument = 0;
  std::uint8_t precision_argument = 0;
  std::uint8_t scale_argument = 0;
  bool identity = false;
  std::int32_t seed = 0;
  std::int32_t increment = 0;
};

struct ScriptTable {
  std::string name;
  std::vector<ScriptColumn> columns;
};

// A primary key, unique constraint or index the script creates; unnamed
// constraints have an empty name.
struct ScriptIndex {
  std::string name;
  std::string table;
  std::string kind;  // "primary key", "unique" or "index"
  bool clustered = false;
  std::vector<std::string> columns;
};

struct ScriptForeignKey {
  std::string name;  // empty when unnamed
  std::string table;
  std::vector<std::string> columns;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;
};

// A DEFAULT (with its column) or CHECK constraint.
struct ScriptConstraint {
  std::string name;  // empty when unnamed
  std::string table;
  std::string column;  // defaults only
};

struct CreationScript {
  std::vector<ScriptIndex> indexes;
  std::vector<ScriptForeignKey> foreign_keys;
  std::vector<ScriptConstraint> defaults;
  std::vector<ScriptConstraint> checks;
  // Per table, the columns that may not hold NULL: declared NOT NULL, of a
  // user type declared NOT NULL, identity or primary key columns.
  std::map<std::string, std::set<std::string>> not_null;
  std::vector<ScriptTable> tables;
  std::set<std::string> views;
  std::set<std::string> procedures;
  std::set<std::string> triggers;
  std::set<std::string> named_constraints;  // CONSTRAINT <name>
  std::set<std::string> user_types;         // sp_addtype
  std::map<std::string, ScriptColumn> user_type_bases;  // name -> its base type
};

CreationScript ReadCreationScript(const std::filesystem::path& file);

// The type code, maximum length, precision and scale SQL Server stores for
// a column of the script (user types resolved to their base type).
struct StoredType {
  std::uint32_t type_code = 0;
  std::uint32_t max_length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
};
StoredType StoredTypeOf(const ScriptColumn& column, const CreationScript& script);

}  // namespace vx::testing
