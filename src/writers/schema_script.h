// The table schema script: the CREATE TABLE statement of the table being
// saved (with the statement that creates its schema), the names the
// scripts give tables and columns, and the column list of the INSERTs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/database_schema.h"
#include "api/table_schema.h"
#include "writers/writer_context.h"

namespace vx {

// True for "dbo", "guest", "sys" and "INFORMATION_SCHEMA" (exact case).
bool IsBuiltInSchema(std::string_view schema);

// Splits a tree label at its first "." into schema and name (no "." gives
// an empty schema).
void SplitLabel(std::string_view label, std::string& schema, std::string& name);

// The statement that creates a schema when it is missing; empty for the
// built-in schemas. For SQL Server 2000 databases it is empty and `schema`
// is emptied as well: such objects are created without an owner prefix.
std::string BuildSchemaCreation(int version_family, std::string& schema);

// The bracketed name a table label is created and filled under:
// [schema].[name], or [name] alone for a 2000 database whose owner is not
// built in. Every "]" inside a name is doubled.
std::string ScriptTableName(int version_family, std::string_view label);

// The names the scripts give the table's columns, in descriptor order; an
// unnamed column is "Rec_Column##%d", numbered among the unnamed columns.
std::vector<std::string> ScriptColumnNames(const api::TableSchema& table);

// The CREATE TABLE statement (schema statement first); empty when the
// table has no columns. With the table's `definition`, each column also
// gets its nullability, SPARSE, ROWGUIDCOL and inline default.
std::string BuildCreateTableStatement(int version_family, std::string_view label, const api::TableSchema& table,
                                      bool without_identity, const api::TableDefinition* definition = nullptr);

// Writes (batch mode) or executes (live mode) the CREATE TABLE statement of
// the table being saved, with the column properties of its structure when
// the catalogue gives it; false when the rows must not be saved.
bool BuildTableSchema(CWriterContext& context, const api::TableSchema& table);

// False for the columns the server fills itself: timestamps and computed
// columns (with their definition) and the column set; INSERTs leave them
// out.
bool TakesInsertedValue(const api::Column& column);
// "[a], [b], ..." of every column that takes an inserted value.
std::string BuildColumnList(const api::TableSchema& table);

}  // namespace vx
