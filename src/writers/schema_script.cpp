#include "writers/schema_script.h"

#include <fmt/format.h>

#include "writers/sql_quote.h"
#include "writers/table_definition_script.h"
#include "writers/type_declarations.h"

namespace vx {
namespace {

constexpr std::uint32_t kTimestampType = 189;

}  // namespace

bool IsBuiltInSchema(std::string_view schema) {
  return schema == "dbo" || schema == "guest" || schema == "sys" || schema == "INFORMATION_SCHEMA";
}

void SplitLabel(std::string_view label, std::string& schema, std::string& name) {
  const auto dot = label.find('.');
  if (dot == std::string_view::npos) {
    schema.clear();
    name = std::string(label);
    return;
  }
  schema = std::string(label.substr(0, dot));
  name = std::string(label.substr(dot + 1));
}

std::string BuildSchemaCreation(int version_family, std::string& schema) {
  if (IsBuiltInSchema(schema)) return {};
  if (version_family == 0) {
    schema.clear();
    return {};
  }
  if (schema.empty()) return {};
  // The schema name sits in a string literal, and inside EXEC's string a
  // bracketed identifier whose quotes are doubled once more.
  return "IF NOT EXISTS(SELECT [name] FROM sys.schemas WHERE [name] = " + QuoteLiteral(schema, true) + ") " +
         "EXEC(" + QuoteLiteral("CREATE SCHEMA " + QuoteIdentifier(schema) + " AUTHORIZATION [dbo]", true) +
         ")\r\n";
}

std::string ScriptTableName(int version_family, std::string_view label) {
  std::string schema, name;
  SplitLabel(label, schema, name);
  if (version_family == 0 && !IsBuiltInSchema(schema)) schema.clear();
  if (schema.empty()) return QuoteIdentifier(name);
  return QuoteIdentifier(schema) + "." + QuoteIdentifier(name);
}

std::vector<std::string> ScriptColumnNames(const api::TableSchema& table) {
  std::vector<std::string> names;
  names.reserve(table.ColumnCount());
  int unnamed = 0;
  for (const api::Column& column : table.columns) {
    const std::string& name = column.name;
    names.push_back(name.empty() ? fmt::format("Rec_Column##{}", unnamed++) : name);
  }
  return names;
}

std::string BuildCreateTableStatement(int version_family, std::string_view label, const api::TableSchema& table,
                                      bool without_identity, const api::TableDefinition* definition) {
  const std::vector<std::string> names = ScriptColumnNames(table);
  auto property_of = [definition](const api::Column& c) -> const api::ColumnDefinition* {
    if (!definition) return nullptr;
    for (const api::ColumnDefinition& d : definition->columns)
      if (d.column_id == c.column_id && d.name == c.name) return &d;
    return nullptr;
  };
  std::string columns;
  for (std::size_t i = 0; i < table.ColumnCount(); ++i) {
    const api::Column& c = table.columns[i];
    if (c.computed && !c.definition.empty()) {
      // The server works the value out; it takes no type and no value.
      columns += " " + QuoteIdentifier(names[i]) + " AS " + c.definition + (c.persisted ? " PERSISTED" : "") + " ,";
      continue;
    }
    const api::ColumnDefinition* property = property_of(c);
    columns += " " + QuoteIdentifier(names[i]) + " " +
               (property && !property->user_type.empty()
                    ? DeclaredTypeText(version_family, *property)
                    : GetColumnTypeDecl(static_cast<std::uint8_t>(c.type_code),
                                        static_cast<std::int16_t>(c.max_length), c.precision, c.scale));
    if (property && property->identity && property->identity_increment != 0) {
      if (!without_identity)
        columns += fmt::format(" IDENTITY({},{})", property->identity_seed, property->identity_increment);
    } else {
      const std::int32_t seed = c.identity_seed;
      const std::int32_t increment = c.identity_increment;
      if (seed != 0 && increment != 0 && !without_identity) columns += fmt::format(" IDENTITY({},{}) ", seed, increment);
    }
    if (property) columns += ColumnPropertiesText(*property) + " ";
    columns += ",";
  }
  if (columns.empty()) return {};
  std::string schema, name;
  SplitLabel(label, schema, name);
  const std::string schema_statement = BuildSchemaCreation(version_family, schema);
  const std::string full_name = schema.empty() ? QuoteIdentifier(name) : QuoteIdentifier(schema) + "." + QuoteIdentifier(name);
  return schema_statement + " CREATE TABLE " + full_name + "(" + columns + " )\r\n";
}

bool BuildTableSchema(CWriterContext& context, const api::TableSchema& table) {
  const std::string& label = context.CurrentLabel;
  if (table.ColumnCount() == 0) {
    context.Log(label, "No column is present there in the table.");
    return false;
  }
  const api::TableDefinition* definition = context.TableStructure(table.object_id);
  const std::string statement =
      BuildCreateTableStatement(context.VersionFamily(), label, table, context.WithoutIdentity, definition);
  if (definition) {
    // The alias types the columns are declared with come first.
    for (const api::ColumnDefinition& c : definition->columns) {
      if (c.user_type.empty() || context.CreatedTypes.count(c.user_type)) continue;
      const std::string label_of_type = c.user_type_schema.empty() ? c.user_type : c.user_type_schema + "." + c.user_type;
      const std::string create_type = BuildUserTypeStatement(context.VersionFamily(), context.Structure(), label_of_type);
      if (create_type.empty()) continue;
      context.CreatedTypes.insert(c.user_type);
      if (context.BatchMode()) {
        context.Append(create_type + "GO\r\n\r\n", CWriterContext::kSchemaFile);
      } else if (context.Connection != nullptr && !context.Execute(create_type)) {
        context.Log(label_of_type, context.ConnectionError());
      }
    }
    context.SavedTables.push_back(table.object_id);
    for (const api::ColumnDefinition& c : definition->columns)
      if (c.default_value && !c.default_value->bound_object && !c.computed)
        context.InlineDefaults.insert(c.default_value->object_id);
  }
  if (context.BatchMode()) {
    context.Append(statement + "GO\r\n\r\n", CWriterContext::kSchemaFile);
    return true;
  }
  if (context.Connection == nullptr) return true;
  if (!context.Execute(statement)) {
    context.Log(label, context.ConnectionError());
    return false;
  }
  return true;
}

bool TakesInsertedValue(const api::Column& column) {
  return column.type_code != kTimestampType && !(column.computed && !column.definition.empty()) && !column.column_set;
}

std::string BuildColumnList(const api::TableSchema& table) {
  const std::vector<std::string> names = ScriptColumnNames(table);
  std::string list;
  for (std::size_t i = 0; i < table.ColumnCount(); ++i) {
    if (!TakesInsertedValue(table.columns[i])) continue;
    if (!list.empty()) list += ", ";
    list += QuoteIdentifier(names[i]);
  }
  return list;
}

}  // namespace vx
