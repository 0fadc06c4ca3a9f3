#include "writers/object_script.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <set>
#include <vector>

#include "writers/schema_script.h"
#include "writers/sql_quote.h"
#include "writers/table_definition_script.h"
#include "writers/type_declarations.h"

namespace vx {
namespace {

// A name without its schema prefix (everything up to the first ".").
std::string WithoutSchema(const std::string& label) {
  const auto dot = label.find('.');
  return dot == std::string::npos ? label : label.substr(dot + 1);
}

const api::CheckDefinition* CheckIn(const api::TableDefinition* table, std::int32_t id) {
  if (!table || id < 0) return nullptr;
  for (const api::CheckDefinition& check : table->checks)
    if (check.object_id == static_cast<std::uint32_t>(id)) return &check;
  return nullptr;
}

}  // namespace

std::int32_t FindObjectId(const api::Database& db, const std::string& label) {
  const api::CatalogObject* object = db.catalog().FindByLabel(label);
  return object ? static_cast<std::int32_t>(object->id) : -1;
}

std::string BuildDefaultConstraint(api::Database& db, std::int32_t id, const std::string& name,
                                   const std::string& body, const std::string& table_label) {
  const std::optional<std::string> column = db.DefaultColumn(static_cast<std::uint32_t>(id));
  if (!column) return {};
  return "ALTER TABLE " + ScriptTableName(static_cast<int>(db.version_family()), table_label) +
         " WITH NOCHECK ADD CONSTRAINT " + QuoteIdentifier(WithoutSchema(name)) + " default " + body + " FOR " +
         QuoteIdentifier(*column);
}

std::string BuildCheckConstraint(api::Database& db, const std::string& name, const std::string& body,
                                 const std::string& table_label) {
  return "ALTER TABLE " + ScriptTableName(static_cast<int>(db.version_family()), table_label) +
         " WITH NOCHECK ADD CONSTRAINT " + QuoteIdentifier(WithoutSchema(name)) + " CHECK " + body;
}

std::string BuildKeyConstraint(api::Database& db, const std::string& name, const std::string& table_label,
                               api::TreeKind kind, std::string& not_null) {
  const int family = static_cast<int>(db.version_family());
  const std::string key_name = WithoutSchema(name);
  const std::int32_t table_id = FindObjectId(db, table_label);
  const std::string table = ScriptTableName(family, table_label);
  const api::KeyDefinition key = db.Key(static_cast<std::uint32_t>(table_id), key_name);

  // The structure gives each key column its own direction, in key order.
  const auto definition = db.DescribeTable(static_cast<std::uint32_t>(table_id));
  const api::IndexDefinition* index = nullptr;
  if (definition.ok())
    for (const api::IndexDefinition& i : definition->indexes)
      if (i.name == key_name && i.IsConstraint() && !i.key_columns.empty()) index = &i;

  std::string column_list;
  for (const api::Column& c : key.columns) {
    const std::string column = QuoteIdentifier(c.name);
    column_list += column + ",";
    if (kind == api::TreeKind::kPrimaryKey) {
      const std::string declaration = GetColumnTypeDecl(static_cast<std::uint8_t>(c.type_code),
                                                        static_cast<std::int16_t>(c.max_length), c.precision, c.scale);
      not_null += "ALTER TABLE " + table + " ALTER COLUMN " + column + " " + declaration + "NOT NULL\r\n";
    }
  }
  while (!column_list.empty() && column_list.back() == ',') column_list.pop_back();
  const char* kind_word = kind == api::TreeKind::kPrimaryKey ? " PRIMARY KEY " : " UNIQUE ";
  if (index) {
    return "ALTER TABLE " + table + " WITH NOCHECK ADD CONSTRAINT " + QuoteIdentifier(key_name) + kind_word +
           (index->clustered ? "CLUSTERED" : "NONCLUSTERED") + " \r\n" + KeyColumnList(index->key_columns) + "\r\n";
  }
  return "ALTER TABLE " + table + " WITH NOCHECK ADD CONSTRAINT " + QuoteIdentifier(key_name) + kind_word +
         (key.clustered ? "CLUSTERED" : "NONCLUSTERED") + " \r\n(\r\n\t" + column_list + " " +
         (key.descending ? "DESC" : "ASC") + " \r\n)\r\n";
}

namespace {

constexpr std::uint32_t kTableTypeCode = 243;

// The CREATE TYPE ... AS TABLE of a table type of the model, without its
// line end; empty when `name` is no table type there.
std::string TableTypeScript(const api::DatabaseDefinition& structure, const std::string& name) {
  for (const api::TableTypeDefinition& type : structure.table_types) {
    if (type.table.name != name && type.Label() != name) continue;
    std::string statement = BuildTableTypeStatement(type);
    while (!statement.empty() && (statement.back() == '\n' || statement.back() == '\r')) statement.pop_back();
    return statement;
  }
  return {};
}

}  // namespace

std::string BuildUserTypeScript(api::Database& db, const std::string& type_name) {
  const bool is2000 = db.version_family() == api::VersionFamily::k2000;
  const std::optional<api::UserTypeDefinition> type = db.UserType(type_name);
  if (!type) return {};
  if (type->type_code == kTableTypeCode) return TableTypeScript(db.DescribeDatabase(), type_name);
  const std::string declaration =
      GetPlainTypeDecl(static_cast<std::uint8_t>(type->type_code), type->length, type->precision, type->scale);
  if (declaration.empty()) return {};
  if (is2000)
    return "EXEC sp_addtype " + QuoteLiteral(type_name, true) + ", " + QuoteLiteral(declaration) +
           (type->nullable ? "" : ", 'NOT NULL'");
  return "CREATE TYPE " + QuoteIdentifier(type_name) + " FROM " + declaration + (type->nullable ? "" : "NOT NULL");
}

ObjectScript BuildObjectScript(api::Database& db, std::int32_t id, const api::TreeEntry& entry,
                               const api::TableDefinition* owner, const api::DatabaseDefinition* structure) {
  ObjectScript script;
  const std::string& name = entry.label;
  const auto module_text = [&] { return db.ModuleText(static_cast<std::uint32_t>(id)); };
  switch (entry.kind) {
    case api::TreeKind::kPrimaryKey:
    case api::TreeKind::kUniqueKey:
      script.main_text = BuildKeyConstraint(db, name, entry.table, entry.kind, script.extra_text);
      break;
    case api::TreeKind::kCheck:
      if (const api::CheckDefinition* check = CheckIn(owner, id)) {
        script.main_text = BuildCheckStatement(static_cast<int>(db.version_family()), entry.table, *check);
        break;
      }
      script.main_text = BuildCheckConstraint(db, name, module_text(), entry.table);
      break;
    case api::TreeKind::kDefault:
      script.main_text = BuildDefaultConstraint(db, id, name, module_text(), entry.table);
      break;
    case api::TreeKind::kUserType:
      if (structure) script.main_text = TableTypeScript(*structure, name);
      if (script.main_text.empty()) script.main_text = BuildUserTypeScript(db, name);
      break;
    default:
      script.main_text = module_text();
      break;
  }
  return script;
}

std::string ObjectScriptText(api::Database& db, const api::TreeEntry& entry) {
  std::optional<api::TableDefinition> owner;
  if (entry.kind == api::TreeKind::kCheck)
    if (const std::int32_t table_id = FindObjectId(db, entry.table); table_id >= 0)
      if (auto table = db.DescribeTable(static_cast<std::uint32_t>(table_id)); table.ok()) owner = std::move(table).value();
  return BuildObjectScript(db, FindObjectId(db, entry.label), entry, owner ? &*owner : nullptr).main_text;
}

void SaveObjectScript(CWriterContext& context, std::int32_t id, const api::TreeEntry& entry) {
  // Already part of its table's CREATE TABLE, or created before it.
  if (entry.kind == api::TreeKind::kDefault && id >= 0 && context.InlineDefaults.count(static_cast<std::uint32_t>(id)))
    return;
  if (entry.kind == api::TreeKind::kUserType && context.CreatedTypes.count(entry.label)) return;
  const api::TableDefinition* owner = nullptr;
  if (entry.kind == api::TreeKind::kCheck)
    if (const std::int32_t table_id = FindObjectId(context.Db(), entry.table); table_id >= 0)
      owner = context.TableStructure(static_cast<std::uint32_t>(table_id));
  const ObjectScript script = BuildObjectScript(context.Db(), id, entry, owner,
                                                entry.kind == api::TreeKind::kUserType ? &context.Structure() : nullptr);
  const std::string& name = entry.label;
  std::string schema, bare;
  SplitLabel(name, schema, bare);
  if (name.find('.') == std::string::npos) schema.clear();
  // A table type is written under its own schema, which may hold nothing else.
  if (entry.kind == api::TreeKind::kUserType && context.VersionFamily() != 0)
    for (const api::TableTypeDefinition& type : context.Structure().table_types)
      if (type.table.name == name) schema = type.table.schema;
  const std::string schema_statement = BuildSchemaCreation(context.VersionFamily(), schema);
  if (context.BatchMode()) {
    if (!schema_statement.empty()) context.Append(schema_statement + "\r\nGO\r\n", CWriterContext::kObjectFile);
    if (!script.extra_text.empty()) context.Append(script.extra_text + "\r\nGO\r\n", CWriterContext::kObjectFile);
    context.Append(script.main_text + "\r\n--'\r\nGO\r\n", CWriterContext::kObjectFile);
    return;
  }
  if (context.Connection == nullptr) return;
  if (!schema_statement.empty()) context.Execute(schema_statement);
  if (!script.extra_text.empty()) context.Execute(script.extra_text);
  if (!script.main_text.empty() && !context.Execute(script.main_text)) context.Log(name, context.ConnectionError());
}

void SaveObject(CWriterContext& context, const api::TreeEntry& entry) {
  context.BeginObject();
  if (context.IsStopRequested()) return;
  context.CurrentLabel = entry.label;
  const std::int32_t id = FindObjectId(context.Db(), entry.label);
  if (entry.kind == api::TreeKind::kTable) {
    if (!context.ProcessTable) return;
    if (id < 0) {
      // A table the catalogue does not know has no columns to write.
      context.Log(entry.label, "No column is present there in the table.");
      return;
    }
    context.ProcessTable(entry.label, static_cast<std::uint32_t>(id));
  } else {
    SaveObjectScript(context, id, entry);
  }
}

}  // namespace vx
