// The script of every object other than a table's schema and rows: stored
// module texts (views, procedures, functions, triggers, defaults, rules),
// key, check and default constraints and user data types; and the
// per-object entry point that shows or saves any object, tables included.
#pragma once

#include <cstdint>
#include <string>

#include "writers/writer_context.h"

namespace vx {

// Object kind codes handed to the entry point with every object.
enum ObjectKind : std::uint8_t {
  kKindStoredText = 0,
  kKindPrimaryKey = 1,
  kKindUniqueKey = 2,
  kKindCheck = 3,
  kKindDefault = 4,
  kKindTable = 6,
  kKindUserType = 7,
};

// The id of the catalogued object whose schema + "." + name equals the
// label (first in catalogue order); -1 when none does or a stop is asked.
std::int32_t FindObjectId(const CQuorvelSQLParser& engine, const std::string& label);

// The stored SQL text of an object (empty when there is none).
std::string ReadModuleText(CWriterContext& context, std::int32_t id);

// "ALTER TABLE ... ADD CONSTRAINT [name] default <body> FOR [column]";
// empty when no column uses the default.
std::string BuildDefaultConstraint(CWriterContext& context, std::int32_t id, const std::string& name,
                                   const std::string& body, const std::string& table_label);
// "ALTER TABLE ... ADD CONSTRAINT [name] CHECK <body>".
std::string BuildCheckConstraint(CWriterContext& context, const std::string& name, const std::string& body,
                                 const std::string& table_label);
// The PRIMARY KEY / UNIQUE constraint; a primary key's ALTER COLUMN ...
// NOT NULL statements are appended to `not_null`.
std::string BuildKeyConstraint(CWriterContext& context, const std::string& name, const std::string& table_label,
                               std::uint8_t kind, std::string& not_null);
// sp_addtype (2000) or CREATE TYPE (later) of a user data type; empty when
// the type is not found.
std::string BuildUserTypeScript(CWriterContext& context, const std::string& type_name);

// Builds the text of one non-table object (the engine's current object)
// and shows it (`script_view`), writes it to Object.sql or runs it.
void BuildObjectScript(CWriterContext& context, std::int32_t id, std::uint8_t kind, const std::string& table_label,
                       std::string* script_view);

// Shows (saving false: grid or script view) or saves one object.
void ProcessObject(CWriterContext& context, const std::string& name, std::uint8_t kind,
                   const std::string& table_label, bool saving, CRecordGrid* grid, std::string* script_view);

}  // namespace vx
