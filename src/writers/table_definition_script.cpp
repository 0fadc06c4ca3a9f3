#include "writers/table_definition_script.h"

#include <fmt/format.h>

#include "writers/schema_script.h"
#include "writers/sql_quote.h"
#include "writers/type_declarations.h"

namespace vx {
namespace {

const char* ActionText(api::ReferentialAction action) {
  switch (action) {
    case api::ReferentialAction::kCascade: return "CASCADE";
    case api::ReferentialAction::kSetNull: return "SET NULL";
    case api::ReferentialAction::kSetDefault: return "SET DEFAULT";
    default: return "NO ACTION";
  }
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + QuoteIdentifier(name);
  return list;
}

// A stored expression keeps its outer parentheses; one without them gets them.
std::string Parenthesised(const std::string& expression) {
  if (!expression.empty() && expression.front() == '(' && expression.back() == ')') return expression;
  return "(" + expression + ")";
}

}  // namespace

std::string ColumnPropertiesText(const api::ColumnDefinition& column) {
  std::string text;
  if (column.computed) return text;
  // Always nullable; the server fills it.
  if (column.column_set) return " COLUMN_SET FOR ALL_SPARSE_COLUMNS";
  if (column.collation_differs) {
    // A collation other than the database's; one whose name is not known
    // is said, not guessed (the column then takes the database's).
    if (!column.collation.empty())
      text += " COLLATE " + column.collation;
    else
      text += fmt::format(" /* collation id {} differs from the database's; its name is not known */",
                          column.collation_id);
  }
  if (column.sparse) text += " SPARSE";
  if (column.rowguidcol) text += " ROWGUIDCOL";
  text += column.nullable ? " NULL" : " NOT NULL";
  if (column.default_value && !column.default_value->bound_object && !column.default_value->expression.empty())
    text += " CONSTRAINT " + QuoteIdentifier(column.default_value->name) + " DEFAULT " +
            Parenthesised(column.default_value->expression);
  return text;
}

std::string KeyColumnList(const std::vector<api::IndexColumn>& columns) {
  std::string list;
  for (const api::IndexColumn& c : columns)
    list += (list.empty() ? "" : ", ") + QuoteIdentifier(c.name) + (c.descending ? " DESC" : " ASC");
  return "(" + list + ")";
}

std::string BuildIndexStatement(int version_family, const std::string& table_label, const api::IndexDefinition& index) {
  // An index whose keys the backup does not give cannot be created.
  if (index.key_columns.empty()) return {};
  const std::string table = ScriptTableName(version_family, table_label);
  const char* clustering = index.clustered ? "CLUSTERED" : "NONCLUSTERED";
  std::string options;
  if (index.ignore_duplicate_key) options += "IGNORE_DUP_KEY = ON";
  if (index.fill_factor != 0) options += (options.empty() ? "" : ", ") + fmt::format("FILLFACTOR = {}", index.fill_factor);
  if (version_family == 0 && !options.empty()) {
    // SQL Server 2000 writes index options without parentheses and values.
    options = index.ignore_duplicate_key ? "IGNORE_DUP_KEY" : "";
    if (index.fill_factor != 0) options += (options.empty() ? "" : ", ") + fmt::format("FILLFACTOR = {}", index.fill_factor);
  }
  std::string statement;
  if (index.IsConstraint()) {
    statement = "ALTER TABLE " + table + " ADD CONSTRAINT " + QuoteIdentifier(index.name) +
                (index.kind == api::IndexKind::kPrimaryKey ? " PRIMARY KEY " : " UNIQUE ") + clustering + " " +
                KeyColumnList(index.key_columns);
    if (!options.empty()) statement += version_family == 0 ? " WITH " + options : " WITH (" + options + ")";
  } else {
    statement = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + clustering + " INDEX " +
                QuoteIdentifier(index.name) + " ON " + table + " " + KeyColumnList(index.key_columns);
    if (!index.included_columns.empty()) {
      std::vector<std::string> names;
      for (const auto& c : index.included_columns) names.push_back(c.name);
      statement += " INCLUDE (" + NameList(names) + ")";
    }
    if (!index.filter.empty()) statement += " WHERE " + index.filter;
    if (!options.empty()) statement += version_family == 0 ? " WITH " + options : " WITH (" + options + ")";
  }
  statement += "\r\n";
  if (index.disabled && version_family != 0)
    statement += "ALTER INDEX " + QuoteIdentifier(index.name) + " ON " + table + " DISABLE\r\n";
  return statement;
}

std::string BuildForeignKeyStatement(int version_family, const std::string& table_label,
                                     const api::ForeignKeyDefinition& key) {
  const std::string table = ScriptTableName(version_family, table_label);
  std::string statement = "ALTER TABLE " + table + (key.not_trusted || key.disabled ? " WITH NOCHECK" : " WITH CHECK") +
                          " ADD CONSTRAINT " + QuoteIdentifier(key.name) + " FOREIGN KEY (" + NameList(key.columns) +
                          ") REFERENCES " + ScriptTableName(version_family, key.referenced_table) + " (" +
                          NameList(key.referenced_columns) + ")";
  if (key.on_delete != api::ReferentialAction::kNoAction) statement += std::string(" ON DELETE ") + ActionText(key.on_delete);
  if (key.on_update != api::ReferentialAction::kNoAction) statement += std::string(" ON UPDATE ") + ActionText(key.on_update);
  if (key.not_for_replication) statement += " NOT FOR REPLICATION";
  statement += "\r\n";
  if (key.disabled) statement += "ALTER TABLE " + table + " NOCHECK CONSTRAINT " + QuoteIdentifier(key.name) + "\r\n";
  return statement;
}

std::string BuildCheckStatement(int version_family, const std::string& table_label, const api::CheckDefinition& check) {
  const std::string table = ScriptTableName(version_family, table_label);
  std::string statement = "ALTER TABLE " + table + (check.not_trusted || check.disabled ? " WITH NOCHECK" : " WITH CHECK") +
                          " ADD CONSTRAINT " + QuoteIdentifier(check.name) + " CHECK " +
                          (check.not_for_replication ? "NOT FOR REPLICATION " : "") + Parenthesised(check.expression) +
                          "\r\n";
  if (check.disabled) statement += "ALTER TABLE " + table + " NOCHECK CONSTRAINT " + QuoteIdentifier(check.name) + "\r\n";
  return statement;
}

std::string BuildAliasTypeStatement(int version_family, const api::AliasTypeDefinition& type) {
  // SQL Server 2000 takes the base type as text and has none of the newer
  // types; later versions take it bracketed, which names every type.
  const auto code = static_cast<std::uint8_t>(type.type_code);
  std::string declaration = version_family == 0
                                ? GetPlainTypeDecl(code, type.max_length, type.precision, type.scale)
                                : GetColumnTypeDecl(code, type.max_length, type.precision, type.scale);
  while (!declaration.empty() && declaration.back() == ' ') declaration.pop_back();
  if (declaration.empty()) return {};
  if (version_family == 0)
    return "EXEC sp_addtype " + QuoteLiteral(type.name, true) + ", " + QuoteLiteral(declaration) +
           (type.nullable ? "" : ", 'NOT NULL'") + "\r\n";
  const std::string name =
      type.schema.empty() ? QuoteIdentifier(type.name) : QuoteIdentifier(type.schema) + "." + QuoteIdentifier(type.name);
  return "CREATE TYPE " + name + " FROM " + declaration + (type.nullable ? " NULL" : " NOT NULL") + "\r\n";
}

std::string BuildReseedStatement(int version_family, const api::TableDefinition& table) {
  for (const api::ColumnDefinition& c : table.columns) {
    if (!c.identity || !c.identity_last) continue;
    return "DBCC CHECKIDENT (" + QuoteLiteral(ScriptTableName(version_family, table.Label()), true) + ", RESEED, " +
           std::to_string(*c.identity_last) + ")\r\n";
  }
  return {};
}

std::vector<std::string> KeyIndexAndCheckStatements(int version_family, const api::TableDefinition& table) {
  std::vector<std::string> statements;
  for (const bool constraints : {true, false})
    for (const api::IndexDefinition& index : table.indexes)
      if (index.IsConstraint() == constraints)
        if (std::string statement = BuildIndexStatement(version_family, table.Label(), index); !statement.empty())
          statements.push_back(std::move(statement));
  for (const api::CheckDefinition& check : table.checks)
    statements.push_back(BuildCheckStatement(version_family, table.Label(), check));
  return statements;
}

std::string BuildStructureScript(api::Database& db, std::optional<std::uint32_t> table_id) {
  const int family = static_cast<int>(db.version_family());
  std::vector<api::TableDefinition> tables;
  std::vector<api::ModuleDefinition> modules;
  std::string before;  // schemas and types: what the tables and modules may use
  constexpr const char* kGo = "GO\r\n";
  if (table_id) {
    auto table = db.DescribeTable(*table_id);
    if (table.ok()) tables.push_back(std::move(table).value());
  } else {
    api::DatabaseDefinition whole = db.DescribeDatabase();
    for (std::string schema : whole.schemas)
      if (const std::string statement = BuildSchemaCreation(family, schema); !statement.empty()) before += statement + kGo;
    for (const api::AliasTypeDefinition& type : whole.types)
      if (const std::string statement = BuildAliasTypeStatement(family, type); !statement.empty())
        before += statement + kGo;
    tables = std::move(whole.tables);
    modules = std::move(whole.modules);
  }
  std::string creates, after, keys, reseeds;
  for (const api::TableDefinition& table : tables) {
    const auto layout = db.Schema(table.object_id);
    if (!layout.ok()) continue;
    const std::string create = BuildCreateTableStatement(family, table.Label(), layout.value(), false, &table);
    if (create.empty()) continue;
    creates += create + kGo;
    for (const std::string& statement : KeyIndexAndCheckStatements(family, table)) after += statement + kGo;
    for (const api::ForeignKeyDefinition& key : table.foreign_keys)
      keys += BuildForeignKeyStatement(family, table.Label(), key) + kGo;
    if (const std::string reseed = BuildReseedStatement(family, table); !reseed.empty()) reseeds += reseed + kGo;
  }
  if (creates.empty()) return {};
  std::string script = before + creates + after + keys + reseeds;
  for (const api::ModuleDefinition& module : modules)
    if (!module.text.empty()) script += module.text + "\r\n" + kGo;
  return script;
}

}  // namespace vx
