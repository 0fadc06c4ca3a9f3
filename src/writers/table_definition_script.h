// T-SQL statements made from a table's full structure (api::TableDefinition):
// the column properties a CREATE TABLE carries inline, and the keys,
// indexes, foreign keys, checks and identity reseeds that follow the data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/database_schema.h"

namespace vx {

// What a column's line of CREATE TABLE adds after its type and identity:
// COLLATE where the collation is not the database's (a comment when its
// name is not known), SPARSE, ROWGUIDCOL, NULL / NOT NULL and an inline named DEFAULT (a bound
// default object is not inline).
std::string ColumnPropertiesText(const api::ColumnDefinition& column);

// The type a column is declared with: its alias type by name where it has
// one ("[dbo].[id] ", "[id] " on SQL Server 2000), otherwise its base type
// as GetColumnTypeDecl writes it. Ends with one blank.
std::string DeclaredTypeText(int version_family, const api::ColumnDefinition& column);

// "([a] ASC, [b] DESC)": key columns in key order, each with its direction.
std::string KeyColumnList(const std::vector<api::IndexColumn>& columns);

// ALTER TABLE ... ADD CONSTRAINT for a primary key or unique constraint,
// CREATE INDEX (INCLUDE, WHERE, and a DISABLE after it) for other indexes.
std::string BuildIndexStatement(int version_family, const std::string& table_label, const api::IndexDefinition& index);
// ALTER TABLE ... WITH CHECK|NOCHECK ADD CONSTRAINT ... FOREIGN KEY, with its
// actions, and a NOCHECK CONSTRAINT after it when it is disabled.
std::string BuildForeignKeyStatement(int version_family, const std::string& table_label,
                                     const api::ForeignKeyDefinition& key);
// ALTER TABLE ... WITH CHECK|NOCHECK ADD CONSTRAINT ... CHECK (...).
std::string BuildCheckStatement(int version_family, const std::string& table_label, const api::CheckDefinition& check);
// CREATE TYPE ... FROM ... [NOT NULL] (sp_addtype on SQL Server 2000); empty
// when the base type cannot be declared.
std::string BuildAliasTypeStatement(int version_family, const api::AliasTypeDefinition& type);
// CREATE TYPE [s].[name] AS TABLE (...): the columns, then the primary key,
// unique constraints and checks of the internal table behind it (which the
// server names itself: they are written unnamed). Empty without columns.
std::string BuildTableTypeStatement(const api::TableTypeDefinition& type);
// The CREATE TYPE of the type named `name` (bare or schema.name) among
// the model's alias and table types; empty when it is none of them.
std::string BuildUserTypeStatement(int version_family, const api::DatabaseDefinition& db, const std::string& name);
// EXEC sys.sp_addextendedproperty @name=N'...', @value=..., @level0type=
// N'SCHEMA', @level0name=N'...', ...: every name and text value a quoted
// literal; a value of another base type than nvarchar or int cast back to
// that type.
std::string BuildExtendedPropertyStatement(const api::ExtendedProperty& property);
// DBCC CHECKIDENT ... RESEED to the last value handed out; empty when the
// table has no identity column or its last value is not known.
std::string BuildReseedStatement(int version_family, const api::TableDefinition& table);

// The statements after the data of one table: keys, then other indexes,
// then checks.
std::vector<std::string> KeyIndexAndCheckStatements(int version_family, const api::TableDefinition& table);

// The structure script of one table (`table_id`) or, without one, of the
// whole database: its schemas and user types, CREATE TABLE statements, keys, indexes and checks,
// foreign keys, identity reseeds, the modules in dependency order, then
// the extended properties; every statement followed by GO. Empty when no table has a column layout.
std::string BuildStructureScript(api::Database& db, std::optional<std::uint32_t> table_id);

}  // namespace vx
