// What a restore creates in a target database: the chosen user tables with
// their columns, keys, indexes, foreign keys, simple defaults and identity,
// and the other objects whose T-SQL text is kept as it is. The one place
// where the recovered schema is read for the targets; each target turns
// the plan into its own DDL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/database.h"
#include "api/table_schema.h"

namespace vx {

// A primary key, unique constraint or index: its name and its columns in
// key order.
struct RestoreKey {
  std::string name;
  std::vector<std::string> columns;
  bool unique = true;
};

struct RestoreForeignKey {
  std::string name;
  std::vector<std::string> columns;
  std::string referenced_schema;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;
  // "CASCADE", "SET NULL", "SET DEFAULT"; empty for no action.
  std::string on_delete;
  std::string on_update;
  // False for a key the server did not check the rows against (disabled or
  // added WITH NOCHECK): the rows may break it.
  bool trusted = true;
};

// A default that every target can state: a number, a text or the time of
// the insert. Others are kept as text only.
struct SimpleDefault {
  enum class Kind : std::uint8_t { kNumber, kText, kNow } kind = Kind::kNumber;
  std::string text;  // the number, or the text unquoted
};

struct RestoreDefault {
  std::string column;
  SimpleDefault value;
};

struct RestoreTable {
  std::uint32_t id = 0;
  std::string schema;
  std::string name;
  api::TableSchema columns;
  std::optional<RestoreKey> primary_key;
  std::vector<RestoreKey> unique_keys;
  std::vector<RestoreKey> indexes;
  std::vector<RestoreForeignKey> foreign_keys;
  std::vector<RestoreDefault> defaults;
  // Columns that take no NULL (beyond the primary key's).
  std::vector<std::string> not_null;
  // The last value the identity column handed out, when the catalogue
  // keeps it (it may be past the largest value left in the rows).
  std::optional<std::int64_t> identity_last;

  std::string Label() const { return schema + "." + name; }
};

// An object the targets do not create: a view, procedure, function,
// trigger, rule, check or a default they cannot state, with its T-SQL text.
struct RestoreObject {
  std::string schema;
  std::string name;
  std::string type;   // "view", "procedure", "function", "trigger", "rule", "check", "default"
  std::string table;  // the owning table's label, for checks, defaults and triggers
  std::string definition;
};

struct RestorePlan {
  std::string database_name;
  std::vector<RestoreTable> tables;
  std::vector<RestoreObject> objects;
  // What could not be planned ("dbo.T: no column layout").
  std::vector<std::string> notes;
  // The chosen tables left out for want of a column layout.
  std::vector<std::uint32_t> left_out;
};

// The plan of the objects named by `labels` (a table brings its keys,
// checks and defaults), or of every object when `labels` is null. Labels
// that name nothing are listed in `unknown`.
RestorePlan BuildRestorePlan(api::Database& db, const std::vector<std::string>* labels,
                             std::vector<std::string>* unknown = nullptr);

// The default a T-SQL default text states when it is a plain number, a
// string literal or the current time ("((0))", "(N'x')", "(getdate())").
std::optional<SimpleDefault> ParseSimpleDefault(std::string_view tsql);

}  // namespace vx
