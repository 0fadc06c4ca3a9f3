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
// DBCC CHECKIDENT ... RESEED to the last value handed out; empty when the
// table has no identity column or its last value is not known.
std::string BuildReseedStatement(int version_family, const api::TableDefinition& table);

// The statements after the data of one table: keys, then other indexes,
// then checks.
std::vector<std::string> KeyIndexAndCheckStatements(int version_family, const api::TableDefinition& table);

// The structure script of one table (`table_id`) or, without one, of the
// whole database: its schemas and user types, CREATE TABLE statements, keys, indexes and checks,
// foreign keys, identity reseeds, then the modules in dependency order;
// every statement followed by GO. Empty when no table has a column layout.
std::string BuildStructureScript(api::Database& db, std::optional<std::uint32_t> table_id);

}  // namespace vx
