#include "writers/restore_plan.h"

#include <algorithm>
#include <cctype>

#include "api/catalog.h"
#include "api/database_schema.h"
#include "support/text.h"

namespace vx {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// True when the parenthesis at 0 closes at the very end.
bool WhollyParenthesised(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0 && i + 1 != text.size()) return false;
  }
  return depth == 0;
}

bool IsNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false, dot = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      digits = true;
    } else if (text[i] == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digits;
}

// The text of a whole 'string' or N'string' literal, quotes undoubled.
std::optional<std::string> StringLiteral(std::string_view text) {
  if (!text.empty() && (text.front() == 'N' || text.front() == 'n')) text.remove_prefix(1);
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      if (i + 1 >= text.size() || text[i + 1] != '\'') return std::nullopt;
      ++i;
    }
    out.push_back(text[i]);
  }
  return out;
}

const char* StoredTextType(api::ObjectType type) {
  switch (type) {
    case api::ObjectType::kView: return "view";
    case api::ObjectType::kProcedure: return "procedure";
    case api::ObjectType::kScalarFunction:
    case api::ObjectType::kInlineFunction:
    case api::ObjectType::kTableFunction: return "function";
    case api::ObjectType::kTrigger: return "trigger";
    case api::ObjectType::kRule: return "rule";
    case api::ObjectType::kDefault: return "default";
    case api::ObjectType::kCheck: return "check";
    default: return "object";
  }
}

std::optional<RestoreKey> KeyOf(api::Database& db, std::uint32_t table_id, const api::CatalogObject& key_object) {
  const api::KeyDefinition key = db.Key(table_id, key_object.name);
  if (key.columns.empty()) return std::nullopt;
  RestoreKey out;
  out.name = key_object.name;
  for (const api::Column& c : key.columns) out.columns.push_back(c.name);
  return out;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

const char* ActionText(api::ReferentialAction action) {
  switch (action) {
    case api::ReferentialAction::kCascade: return "CASCADE";
    case api::ReferentialAction::kSetNull: return "SET NULL";
    case api::ReferentialAction::kSetDefault: return "SET DEFAULT";
    case api::ReferentialAction::kNoAction: break;
  }
  return "";
}

// Keys, indexes, foreign keys, defaults, NOT NULL and the identity's last
// value from the table's recovered structure.
void TakeStructure(const api::TableDefinition& definition, RestoreTable& table, RestorePlan& plan) {
  const std::string label = definition.Label();
  for (const api::ColumnDefinition& c : definition.columns) {
    if (!c.nullable) table.not_null.push_back(c.name);
    if (c.identity && c.identity_last) table.identity_last = c.identity_last;
    if (!c.default_value) continue;
    if (auto simple = ParseSimpleDefault(c.default_value->expression)) {
      table.defaults.push_back({c.name, std::move(*simple)});
    } else {
      plan.objects.push_back({definition.schema, c.default_value->name, "default", label, c.default_value->expression});
    }
  }
  for (const api::IndexDefinition& index : definition.indexes) {
    RestoreKey key{index.name, {}, index.unique};
    for (const api::IndexColumn& c : index.key_columns) key.columns.push_back(c.name);
    if (key.columns.empty()) continue;
    if (!index.filter.empty()) {
      plan.notes.push_back(label + ": filtered index " + index.name + " left out (WHERE " + index.filter + ")");
      continue;
    }
    switch (index.kind) {
      case api::IndexKind::kPrimaryKey: table.primary_key = std::move(key); break;
      case api::IndexKind::kUniqueConstraint: table.unique_keys.push_back(std::move(key)); break;
      case api::IndexKind::kIndex: table.indexes.push_back(std::move(key)); break;
    }
  }
  for (const api::ForeignKeyDefinition& fk : definition.foreign_keys) {
    RestoreForeignKey out;
    out.name = fk.name;
    out.columns = fk.columns;
    const auto dot = fk.referenced_table.find('.');
    out.referenced_schema = dot == std::string::npos ? definition.schema : fk.referenced_table.substr(0, dot);
    out.referenced_table = dot == std::string::npos ? fk.referenced_table : fk.referenced_table.substr(dot + 1);
    out.referenced_columns = fk.referenced_columns;
    out.on_delete = ActionText(fk.on_delete);
    out.on_update = ActionText(fk.on_update);
    out.trusted = !fk.disabled && !fk.not_trusted;
    table.foreign_keys.push_back(std::move(out));
  }
  for (const api::CheckDefinition& check : definition.checks)
    plan.objects.push_back({definition.schema, check.name, "check", label, check.expression});
}

}  // namespace

std::optional<SimpleDefault> ParseSimpleDefault(std::string_view tsql) {
  std::string_view text = Trim(tsql);
  while (WhollyParenthesised(text)) text = Trim(text.substr(1, text.size() - 2));
  if (IsNumber(text)) return SimpleDefault{SimpleDefault::Kind::kNumber, std::string(text)};
  if (auto literal = StringLiteral(text)) return SimpleDefault{SimpleDefault::Kind::kText, std::move(*literal)};
  const std::string lower = AsciiLower(text);
  if (lower == "getdate()" || lower == "current_timestamp" || lower == "sysdatetime()")
    return SimpleDefault{SimpleDefault::Kind::kNow, {}};
  return std::nullopt;
}

RestorePlan BuildRestorePlan(api::Database& db, const std::vector<std::string>* labels,
                             std::vector<std::string>* unknown) {
  RestorePlan plan;
  plan.database_name = db.set().database_name;
  const api::Catalog& catalog = db.catalog();
  const api::ObjectTree tree = api::BuildObjectTree(catalog);
  if (labels && unknown)
    for (const std::string& label : *labels)
      if (!api::FindTreeEntry(tree, label)) unknown->push_back(label);
  auto chosen = [&](const std::string& label) { return labels == nullptr || Contains(*labels, label); };
  // One read of the system tables serves every table of the restore.
  const api::DatabaseDefinition structure = db.DescribeDatabase();
  auto definition_of = [&](std::uint32_t id) -> const api::TableDefinition* {
    for (const api::TableDefinition& t : structure.tables)
      if (t.object_id == id) return &t;
    return nullptr;
  };

  for (const api::TreeTable& entry : tree.tables) {
    if (!chosen(entry.label)) continue;
    const api::CatalogObject* object = catalog.FindById(entry.id);
    if (!object) continue;
    auto schema = db.Schema(entry.id);
    if (!schema.ok() || schema->columns.empty()) {
      plan.notes.push_back(entry.label + ": no column layout was recovered; the table is left out");
      plan.left_out.push_back(entry.id);
      continue;
    }
    RestoreTable table;
    table.id = entry.id;
    table.schema = object->schema;
    table.name = object->name;
    table.columns = std::move(schema).value();
    if (const api::TableDefinition* definition = definition_of(entry.id)) {
      TakeStructure(*definition, table, plan);
      plan.tables.push_back(std::move(table));
      continue;
    }
    for (const std::string& label : entry.primary_keys) {
      const api::CatalogObject* key = catalog.FindByLabel(label);
      if (key && !table.primary_key) table.primary_key = KeyOf(db, entry.id, *key);
    }
    for (const std::string& label : entry.unique_keys) {
      const api::CatalogObject* key = catalog.FindByLabel(label);
      if (!key) continue;
      if (auto unique = KeyOf(db, entry.id, *key)) table.unique_keys.push_back(std::move(*unique));
    }
    for (const std::string& label : entry.defaults) {
      const api::CatalogObject* def = catalog.FindByLabel(label);
      if (!def) continue;
      const std::string text = db.ModuleText(def->id);
      const std::optional<std::string> column = db.DefaultColumn(def->id);
      std::optional<SimpleDefault> simple = ParseSimpleDefault(text);
      if (column && simple) {
        table.defaults.push_back({*column, std::move(*simple)});
      } else {
        plan.objects.push_back({def->schema, def->name, "default", entry.label, text});
      }
    }
    for (const std::string& label : entry.constraints) {
      const api::CatalogObject* check = catalog.FindByLabel(label);
      if (check) plan.objects.push_back({check->schema, check->name, "check", entry.label, db.ModuleText(check->id)});
    }
    plan.tables.push_back(std::move(table));
  }

  for (const auto* folder : {&tree.views, &tree.procedures, &tree.functions, &tree.triggers, &tree.rules,
                             &tree.defaults}) {
    for (const std::string& label : *folder) {
      if (!chosen(label)) continue;
      const api::CatalogObject* object = catalog.FindByLabel(label);
      if (!object) continue;
      RestoreObject kept{object->schema, object->name, StoredTextType(object->type), {}, db.ModuleText(object->id)};
      if (const api::CatalogObject* parent = catalog.FindById(object->parent_id); parent && object->parent_id != 0)
        kept.table = parent->Label();
      plan.objects.push_back(std::move(kept));
    }
  }
  return plan;
}

}  // namespace vx
