// The script of every object other than a table's schema and rows: stored
// module texts (views, procedures, functions, triggers, defaults, rules),
// key, check and default constraints and user data types; and the
// per-object entry point of a save, tables included.
#pragma once

#include <cstdint>
#include <string>

#include "api/catalog.h"
#include "api/database.h"
#include "api/database_schema.h"
#include "writers/writer_context.h"

namespace vx {

// The id of the catalogued object whose schema + "." + name equals the
// label (first in catalogue order); -1 when none does.
std::int32_t FindObjectId(const api::Database& db, const std::string& label);

// "ALTER TABLE ... ADD CONSTRAINT [name] default <body> FOR [column]";
// empty when no column uses the default.
std::string BuildDefaultConstraint(api::Database& db, std::int32_t id, const std::string& name,
                                   const std::string& body, const std::string& table_label);
// "ALTER TABLE ... ADD CONSTRAINT [name] CHECK <body>".
std::string BuildCheckConstraint(api::Database& db, const std::string& name, const std::string& body,
                                 const std::string& table_label);
// The PRIMARY KEY / UNIQUE constraint; a primary key's ALTER COLUMN ...
// NOT NULL statements are appended to `not_null`.
std::string BuildKeyConstraint(api::Database& db, const std::string& name, const std::string& table_label,
                               api::TreeKind kind, std::string& not_null);
// sp_addtype (2000) or CREATE TYPE (later) of a user data type, CREATE TYPE
// ... AS TABLE of a table type; empty when the type is not found.
std::string BuildUserTypeScript(api::Database& db, const std::string& type_name);

// The statements of one object that is not a table: the main one, and the
// ones that go before it (a primary key's NOT NULL columns).
struct ObjectScript {
  std::string main_text;
  std::string extra_text;
};
// `owner` is the structure of the table a check belongs to, when the caller
// has it: a check found there keeps its disabled and not-trusted states.
// `structure`, when given, serves a table type's CREATE TYPE ... AS TABLE
// (otherwise the database's structure is read for it).
ObjectScript BuildObjectScript(api::Database& db, std::int32_t id, const api::TreeEntry& entry,
                               const api::TableDefinition* owner = nullptr,
                               const api::DatabaseDefinition* structure = nullptr);

// The script a script view shows for an entry that is not a table (a
// module's text, a key, check or default constraint, a user data type).
std::string ObjectScriptText(api::Database& db, const api::TreeEntry& entry);

// Writes the object's script to Object.sql (batch) or runs it (live).
void SaveObjectScript(CWriterContext& context, std::int32_t id, const api::TreeEntry& entry);

// Saves one entry of the tree: a table's schema and rows through the
// context's table processor, any other object's script.
void SaveObject(CWriterContext& context, const api::TreeEntry& entry);

}  // namespace vx
