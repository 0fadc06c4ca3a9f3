#include "writers/schema_script.h"

#include <fmt/format.h>

#include "writers/sql_quote.h"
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

std::vector<std::string> ScriptColumnNames(const TableStore& table) {
  const ColumnDescriptorSet& c = table.Columns();
  std::vector<std::string> names;
  names.reserve(c.Count());
  int unnamed = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const std::string name = i < c.names.size() ? c.names[i] : std::string();
    names.push_back(name.empty() ? fmt::format("Rec_Column##{}", unnamed++) : name);
  }
  return names;
}

std::string BuildCreateTableStatement(int version_family, std::string_view label, const TableStore& table,
                                      bool without_identity) {
  const ColumnDescriptorSet& c = table.Columns();
  const std::vector<std::string> names = ScriptColumnNames(table);
  std::string columns;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const auto length = static_cast<std::int16_t>(i < c.max_lengths.size() ? c.max_lengths[i] : 0);
    const std::uint8_t precision = i < c.precisions.size() ? c.precisions[i] : 0;
    const std::uint8_t scale = i < c.scales.size() ? c.scales[i] : 0;
    columns += " " + QuoteIdentifier(names[i]) + " " +
               GetColumnTypeDecl(static_cast<std::uint8_t>(c.type_codes[i]), length, precision, scale);
    const std::int32_t seed = i < table.IdentitySeeds().size() ? table.IdentitySeeds()[i] : 0;
    const std::int32_t increment = i < table.IdentityIncrements().size() ? table.IdentityIncrements()[i] : 0;
    if (seed != 0 && increment != 0 && !without_identity) columns += fmt::format(" IDENTITY({},{}) ", seed, increment);
    columns += ",";
  }
  if (columns.empty()) return {};
  std::string schema, name;
  SplitLabel(label, schema, name);
  const std::string schema_statement = BuildSchemaCreation(version_family, schema);
  const std::string full_name = schema.empty() ? QuoteIdentifier(name) : QuoteIdentifier(schema) + "." + QuoteIdentifier(name);
  return schema_statement + " CREATE TABLE " + full_name + "(" + columns + " )\r\n";
}

bool BuildTableSchema(CWriterContext& context) {
  CQuorvelSQLParser& engine = context.Engine();
  const std::string& label = engine.CurrentObjectName;
  if (!engine.CurrentTable || engine.CurrentTable->Columns().Count() == 0) {
    context.Log(label, "No column is present there in the table.");
    return false;
  }
  const std::string statement =
      BuildCreateTableStatement(engine.VersionFamily, label, *engine.CurrentTable, engine.SaveWithoutIdentity != 0);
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

std::string BuildColumnList(const TableStore& table) {
  const ColumnDescriptorSet& c = table.Columns();
  const std::vector<std::string> names = ScriptColumnNames(table);
  std::string list;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    if (c.type_codes[i] == kTimestampType) continue;
    if (!list.empty()) list += ", ";
    list += QuoteIdentifier(names[i]);
  }
  return list;
}

}  // namespace vx
