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

struct CreationScript {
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
