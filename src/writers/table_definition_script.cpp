#include "writers/table_definition_script.h"

#include <algorithm>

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

bool AllOf(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// The value of an extended property as a literal of its base type.
std::string VariantLiteral(const api::ExtendedProperty& property) {
  if (!property.value) return "NULL";
  const std::string& text = *property.value;
  const std::uint8_t code = property.value_type_code;
  if (property.value_as_utf16_hex) {
    // The stored UTF-16 itself, turned back into text by the server.
    const std::string type = AllOf(property.value_type, "abcdefghijklmnopqrstuvwxyz0123456789(), ")
                                 ? property.value_type : std::string("nvarchar(4000)");
    return AllOf(text, "0123456789abcdefABCDEF") ? "CAST(0x" + text + " AS " + type + ")" : "NULL";
  }
  if (code == 231 || property.value_type.empty()) return QuoteLiteral(text, true);
  std::string literal;
  switch (code) {
    case 48: case 52: case 56: case 127: case 104: case 59: case 62: case 60: case 122: case 106: case 108:
      // Numbers as the export writes them; anything else is quoted.
      literal = AllOf(text, "0123456789.-+eE") ? text : QuoteLiteral(text, true);
      break;
    case 165: case 173:
      literal = AllOf(text, "0123456789abcdefABCDEF") ? "0x" + text : "NULL";
      break;
    default:
      literal = QuoteLiteral(text, true);
      break;
  }
  if (code == 56) return literal;
  // The base type comes from the value's own header, never from its text.
  if (!AllOf(property.value_type, "abcdefghijklmnopqrstuvwxyz0123456789(), ")) return literal;
  return "CAST(" + literal + " AS " + property.value_type + ")";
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

std::string DeclaredTypeText(int version_family, const api::ColumnDefinition& column) {
  if (!column.user_type.empty()) {
    if (version_family == 0 || column.user_type_schema.empty()) return QuoteIdentifier(column.user_type) + " ";
    return QuoteIdentifier(column.user_type_schema) + "." + QuoteIdentifier(column.user_type) + " ";
  }
  return GetColumnTypeDecl(static_cast<std::uint8_t>(column.type_code), static_cast<std::int16_t>(column.max_length),
                           column.precision, column.scale);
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
                                : GetExactTypeDecl(code, type.max_length, type.precision, type.scale);
  while (!declaration.empty() && declaration.back() == ' ') declaration.pop_back();
  if (declaration.empty()) return {};
  if (version_family == 0)
    return "EXEC sp_addtype " + QuoteLiteral(type.name, true) + ", " + QuoteLiteral(declaration) +
           (type.nullable ? "" : ", 'NOT NULL'") + "\r\n";
  const std::string name =
      type.schema.empty() ? QuoteIdentifier(type.name) : QuoteIdentifier(type.schema) + "." + QuoteIdentifier(type.name);
  return "CREATE TYPE " + name + " FROM " + declaration + (type.nullable ? " NULL" : " NOT NULL") + "\r\n";
}

std::string BuildTableTypeStatement(const api::TableTypeDefinition& type) {
  const api::TableDefinition& table = type.table;
  std::string lines;
  auto add = [&lines](const std::string& line) { lines += (lines.empty() ? "\r\n\t" : ",\r\n\t") + line; };
  for (const api::ColumnDefinition& c : table.columns) {
    if (c.computed && !c.computed_expression.empty()) {
      add(QuoteIdentifier(c.name) + " AS " + c.computed_expression + (c.persisted ? " PERSISTED" : ""));
      continue;
    }
    std::string line = QuoteIdentifier(c.name) + " " + DeclaredTypeText(2, c);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (c.identity && c.identity_increment != 0)
      line += fmt::format(" IDENTITY({},{})", c.identity_seed, c.identity_increment);
    api::ColumnDefinition unnamed_default = c;
    // A table type's constraints take no names; its default is written bare.
    unnamed_default.default_value.reset();
    line += ColumnPropertiesText(unnamed_default);
    if (c.default_value && !c.default_value->expression.empty())
      line += " DEFAULT " + Parenthesised(c.default_value->expression);
    add(line);
  }
  if (lines.empty()) return {};
  for (const bool primary : {true, false})
    for (const api::IndexDefinition& index : table.indexes) {
      if (index.key_columns.empty() || (index.kind == api::IndexKind::kPrimaryKey) != primary) continue;
      const char* clustering = index.clustered ? "CLUSTERED " : "NONCLUSTERED ";
      if (index.IsConstraint())
        add(std::string(primary ? "PRIMARY KEY " : "UNIQUE ") + clustering + KeyColumnList(index.key_columns));
      else  // an inline index (2014 and later)
        add("INDEX " + QuoteIdentifier(index.name) + " " + (index.unique ? "UNIQUE " : "") + clustering +
            KeyColumnList(index.key_columns));
    }
  for (const api::CheckDefinition& check : table.checks)
    if (!check.expression.empty()) add("CHECK " + Parenthesised(check.expression));
  return "CREATE TYPE " + QuoteIdentifier(table.schema.empty() ? std::string("dbo") : table.schema) + "." +
         QuoteIdentifier(table.name) + " AS TABLE(" + lines + "\r\n)\r\n";
}

std::string BuildUserTypeStatement(int version_family, const api::DatabaseDefinition& db, const std::string& name) {
  auto named = [&name](const std::string& schema, const std::string& type) {
    return name == type || (!schema.empty() && name == schema + "." + type);
  };
  for (const api::AliasTypeDefinition& type : db.types)
    if (named(type.schema, type.name)) return BuildAliasTypeStatement(version_family, type);
  for (const api::TableTypeDefinition& type : db.table_types)
    if (named(type.table.schema, type.table.name)) return BuildTableTypeStatement(type);
  return {};
}

std::string BuildExtendedPropertyStatement(const api::ExtendedProperty& property) {
  std::string statement = "EXEC sys.sp_addextendedproperty @name=" + QuoteLiteral(property.name, true) +
                          ", @value=" + VariantLiteral(property);
  for (std::size_t level = 0; level < property.levels.size() && level < 3; ++level) {
    statement += fmt::format(", @level{}type=", level) + QuoteLiteral(property.levels[level].type, true);
    statement += fmt::format(", @level{}name=", level) + QuoteLiteral(property.levels[level].name, true);
  }
  return statement + "\r\n";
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
  std::vector<api::ExtendedProperty> database_properties;
  std::string before;  // schemas and types: what the tables and modules may use
  constexpr const char* kGo = "GO\r\n";
  if (table_id) {
    auto table = db.DescribeTable(*table_id);
    if (table.ok()) tables.push_back(std::move(table).value());
    // The alias types its columns are declared with, so the script runs alone.
    std::vector<std::string> declared;
    for (const api::TableDefinition& t : tables)
      for (const api::ColumnDefinition& c : t.columns) {
        if (c.user_type.empty() || std::find(declared.begin(), declared.end(), c.user_type) != declared.end()) continue;
        declared.push_back(c.user_type);
        const std::optional<api::UserTypeDefinition> base = db.UserType(c.user_type);
        if (!base) continue;
        api::AliasTypeDefinition type;
        type.schema = c.user_type_schema;
        type.name = c.user_type;
        type.type_code = base->type_code;
        type.max_length = base->length;
        type.precision = base->precision;
        type.scale = base->scale;
        type.nullable = base->nullable;
        if (const std::string statement = BuildAliasTypeStatement(family, type); !statement.empty())
          before += statement + kGo;
      }
  } else {
    api::DatabaseDefinition whole = db.DescribeDatabase();
    for (std::string schema : whole.schemas)
      if (const std::string statement = BuildSchemaCreation(family, schema); !statement.empty()) before += statement + kGo;
    for (const api::AliasTypeDefinition& type : whole.types)
      if (const std::string statement = BuildAliasTypeStatement(family, type); !statement.empty())
        before += statement + kGo;
    for (const api::TableTypeDefinition& type : whole.table_types)
      if (const std::string statement = BuildTableTypeStatement(type); !statement.empty()) before += statement + kGo;
    tables = std::move(whole.tables);
    modules = std::move(whole.modules);
    database_properties = std::move(whole.extended_properties);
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
  // Last: they may be on any object above.
  for (const api::TableDefinition& table : tables)
    for (const api::ExtendedProperty& property : table.extended_properties)
      script += BuildExtendedPropertyStatement(property) + kGo;
  for (const api::ExtendedProperty& property : database_properties)
    script += BuildExtendedPropertyStatement(property) + kGo;
  return script;
}

}  // namespace vx
