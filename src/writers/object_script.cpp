#include "writers/object_script.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "catalog/system_row_reader.h"
#include "records/value_parts.h"
#include "support/code_page.h"
#include "support/text.h"
#include "writers/bulk_file.h"
#include "writers/schema_script.h"
#include "writers/sql_quote.h"
#include "writers/type_declarations.h"

namespace vx {
namespace {

TableStore* SystemTable(CQuorvelSQLParser& engine, std::string_view name) {
  return engine.VersionFamily == 0 ? engine.SysTables2000().Find(name) : engine.SysTables2008().Find(name);
}

// A name without its schema prefix (everything up to the first ".").
std::string WithoutSchema(const std::string& label) {
  const auto dot = label.find('.');
  return dot == std::string::npos ? label : label.substr(dot + 1);
}

// Module text from bytes: single-byte text unless that stops short of the
// stored length, then UTF-16.
std::string TextOfBytes(ByteSpan bytes) {
  const CodePageText single = DecodeAnsi(bytes);
  if (!single.stopped_at_zero && !single.failed) return single.text;
  return Utf16ToUtf8(bytes.first(bytes.size() & ~std::size_t{1}), true);
}

std::string TextOfFile(const std::string& path) {
  const auto data = ReadWholeFile(path);
  return data ? TextOfBytes(ByteSpan(*data)) : std::string();
}

std::string ModuleText2000(CQuorvelSQLParser& engine, std::int32_t id) {
  TableStore* comments = SystemTable(engine, "SysComments");
  std::string text;
  if (!comments) return text;
  WalkSystemRows(*comments, nullptr, [&](const SystemRow& row) {
    if (row.Int32("id") != id) return;
    text += row.Text("ctext", row.Int16("status") == 0);
  });
  return text;
}

std::string ModuleText2005(CQuorvelSQLParser& engine, std::int32_t id) {
  TableStore* values = SystemTable(engine, "SysObjValues");
  if (!values) return {};
  std::optional<ITEM> found;
  const bool last_wins = engine.ScanMode == 1;
  std::size_t k = 0;
  std::vector<std::size_t> matches;
  WalkSystemRows(*values, nullptr, [&](const SystemRow& row) {
    if (row.Int32("objid") == id && (last_wins || matches.empty())) matches.push_back(k);
    ++k;
  });
  if (matches.empty()) return {};
  WalkSelectedRows(*values, {matches.back()}, nullptr, [&](const SystemRow& row) { found = row.Item("imageval"); });
  if (!found) return {};
  ITEM value = std::move(*found);
  if (value.literal != 0 || value.IsNullMarker()) return {};
  if (!value.large_object) return TextOfBytes(ItemBytes(value));
  // Kept elsewhere: the large-value reader assembles it into a scratch file.
  if (!engine.LargeValue) return {};
  engine.LargeValue(value, 165);
  const std::string path = LargeValuePath(value);
  if (!IsLargeValueScratchPath(path)) return {};
  std::string text = TextOfFile(path);
  std::remove(path.c_str());
  return text;
}

// Column ids of a key: the index's key entries, its clustering and order.
struct KeyColumns {
  std::set<std::int32_t> ids;
  bool clustered = false;
  bool descending = false;
};

KeyColumns KeyColumns2000(CQuorvelSQLParser& engine, std::int32_t table_id, const std::string& key_name) {
  KeyColumns key;
  TableStore* indexes = SystemTable(engine, "SysIndexes");
  if (!indexes) return key;
  bool done = false;
  WalkSystemRows(*indexes, nullptr, [&](const SystemRow& row) {
    if (done || row.Int32("id") != table_id || row.Text("name", true) != key_name) return;
    done = true;
    const std::uint16_t count = row.Int16("keycnt");
    const auto keys = row.Item("keys");
    const ByteSpan bytes = keys ? ItemBytes(*keys) : ByteSpan();
    for (std::size_t i = 0; i < count && (i + 1) * 32 <= bytes.size(); ++i) {
      key.ids.insert(static_cast<std::int16_t>(U16(bytes, i * 32 + 16)));
      if (U16(bytes, i * 32 + 30) != 0) key.descending = true;
    }
    if (row.Int16("indid") == 1) key.clustered = true;
  });
  return key;
}

KeyColumns KeyColumns2005(CQuorvelSQLParser& engine, std::int32_t table_id, const std::string& key_name) {
  KeyColumns key;
  TableStore* stats = SystemTable(engine, "SysIdxStats");
  TableStore* columns = SystemTable(engine, "SysIsCols");
  if (!stats || !columns) return key;
  std::optional<std::int32_t> index_id;
  WalkSystemRows(*stats, nullptr, [&](const SystemRow& row) {
    if (index_id || row.Int32("id") != table_id || row.Text("name", true) != key_name) return;
    index_id = row.Int32("indid");
  });
  if (!index_id) return key;
  key.clustered = *index_id == 1;
  WalkSystemRows(*columns, nullptr, [&](const SystemRow& row) {
    if (row.Int32("idmajor") != table_id || row.Int32("idminor") != *index_id) return;
    key.ids.insert(row.Int32("intprop"));
    if (row.Int32("status") & 4) key.descending = true;
  });
  return key;
}

}  // namespace

std::int32_t FindObjectId(const CQuorvelSQLParser& engine, const std::string& label) {
  if (engine.IsStopRequested()) return -1;
  const std::size_t n = std::min({engine.m_lstObjectIds.size(), engine.m_arrObjectNames.size(),
                                  engine.m_lstOwnerIds.size()});
  for (std::size_t k = 0; k < n; ++k) {
    // Most names differ in length: no label is made for them.
    if (engine.m_arrObjectNames[k].size() >= label.size()) continue;
    if (engine.ObjectLabel(k) == label) return static_cast<std::int32_t>(engine.m_lstObjectIds[k]);
  }
  return -1;
}

std::string ReadModuleText(CWriterContext& context, std::int32_t id) {
  CQuorvelSQLParser& engine = context.Engine();
  std::string text = engine.VersionFamily == 0 ? ModuleText2000(engine, id) : ModuleText2005(engine, id);
  const auto first = text.find_first_not_of('\n');
  text.erase(0, first == std::string::npos ? text.size() : first);
  return text;
}

std::string BuildDefaultConstraint(CWriterContext& context, std::int32_t id, const std::string& name,
                                   const std::string& body, const std::string& table_label) {
  CQuorvelSQLParser& engine = context.Engine();
  const bool is2000 = engine.VersionFamily == 0;
  TableStore* columns = SystemTable(engine, is2000 ? "SysColumns" : "SysColPars");
  if (!columns) return {};
  std::optional<std::string> column;
  WalkSystemRows(*columns, nullptr, [&](const SystemRow& row) {
    if (row.Int32(is2000 ? "cdefault" : "dflt") == id) column = row.Text("name", true);
  });
  if (!column) return {};
  return "ALTER TABLE " + ScriptTableName(engine.VersionFamily, table_label) + " WITH NOCHECK ADD CONSTRAINT " +
         QuoteIdentifier(WithoutSchema(name)) + " default " + body + " FOR " + QuoteIdentifier(*column);
}

std::string BuildCheckConstraint(CWriterContext& context, const std::string& name, const std::string& body,
                                 const std::string& table_label) {
  return "ALTER TABLE " + ScriptTableName(context.Engine().VersionFamily, table_label) +
         " WITH NOCHECK ADD CONSTRAINT " + QuoteIdentifier(WithoutSchema(name)) + " CHECK " + body;
}

std::string BuildKeyConstraint(CWriterContext& context, const std::string& name, const std::string& table_label,
                               std::uint8_t kind, std::string& not_null) {
  CQuorvelSQLParser& engine = context.Engine();
  const bool is2000 = engine.VersionFamily == 0;
  const std::string key_name = WithoutSchema(name);
  const std::int32_t table_id = FindObjectId(engine, table_label);
  const std::string table = ScriptTableName(engine.VersionFamily, table_label);
  const KeyColumns key =
      is2000 ? KeyColumns2000(engine, table_id, key_name) : KeyColumns2005(engine, table_id, key_name);

  std::string column_list;
  TableStore* columns = SystemTable(engine, is2000 ? "SysColumns" : "SysColPars");
  if (columns && !key.ids.empty()) {
    WalkSystemRows(*columns, nullptr, [&](const SystemRow& row) {
      if (row.Int32("id") != table_id) return;
      const std::int32_t column_id = is2000 ? static_cast<std::int16_t>(row.Int16("colid")) : row.Int32("colid");
      if (!key.ids.count(column_id)) return;
      const std::string column = QuoteIdentifier(row.Text("name", true));
      column_list += column + ",";
      if (kind == kKindPrimaryKey) {
        const std::string declaration =
            GetColumnTypeDecl(row.Byte("xtype"), static_cast<std::int16_t>(row.Int16("length")),
                              row.Byte(is2000 ? "xprec" : "prec"), row.Byte(is2000 ? "xscale" : "scale"));
        not_null += "ALTER TABLE " + table + " ALTER COLUMN " + column + " " + declaration + "NOT NULL\r\n";
      }
    });
  }
  while (!column_list.empty() && column_list.back() == ',') column_list.pop_back();
  const char* kind_word = kind == kKindPrimaryKey ? " PRIMARY KEY " : " UNIQUE ";
  return "ALTER TABLE " + table + " WITH NOCHECK ADD CONSTRAINT " + QuoteIdentifier(key_name) + kind_word +
         (key.clustered ? "CLUSTERED" : "NONCLUSTERED") + " \r\n(\r\n\t" + column_list + " " +
         (key.descending ? "DESC" : "ASC") + " \r\n)\r\n";
}

std::string BuildUserTypeScript(CWriterContext& context, const std::string& type_name) {
  CQuorvelSQLParser& engine = context.Engine();
  const bool is2000 = engine.VersionFamily == 0;
  TableStore* types = SystemTable(engine, is2000 ? "SysTypes" : "SysScalarTypes");
  if (!types) return {};
  std::string declaration;
  WalkSystemRows(
      *types, [&]() { return context.IsStopRequested(); },
      [&](const SystemRow& row) {
        if (row.Text("name", true) != type_name) return;
        declaration = GetPlainTypeDecl(row.Byte("xtype"), static_cast<std::int16_t>(row.Int16("length")),
                                       row.Byte(is2000 ? "xprec" : "prec"), row.Byte(is2000 ? "xscale" : "scale"));
      });
  if (declaration.empty()) return {};
  if (is2000) return "EXEC sp_addtype " + QuoteLiteral(type_name, true) + ", " + QuoteLiteral(declaration);
  return "CREATE TYPE " + QuoteIdentifier(type_name) + " FROM " + declaration;
}

void BuildObjectScript(CWriterContext& context, std::int32_t id, std::uint8_t kind, const std::string& table_label,
                       std::string* script_view) {
  CQuorvelSQLParser& engine = context.Engine();
  const std::string& name = engine.CurrentObjectName;
  std::string main_text, extra_text;
  switch (kind) {
    case kKindPrimaryKey:
    case kKindUniqueKey:
      main_text = BuildKeyConstraint(context, name, table_label, kind, extra_text);
      break;
    case kKindCheck:
      main_text = BuildCheckConstraint(context, name, ReadModuleText(context, id), table_label);
      break;
    case kKindDefault:
      main_text = BuildDefaultConstraint(context, id, name, ReadModuleText(context, id), table_label);
      break;
    case kKindUserType:
      main_text = BuildUserTypeScript(context, name);
      break;
    default:
      main_text = ReadModuleText(context, id);
      break;
  }
  if (!engine.IsSaving) {
    if (script_view) *script_view = main_text;
    return;
  }
  std::string schema, bare;
  SplitLabel(name, schema, bare);
  if (name.find('.') == std::string::npos) schema.clear();
  const std::string schema_statement = BuildSchemaCreation(engine.VersionFamily, schema);
  if (context.BatchMode()) {
    if (!schema_statement.empty()) context.Append(schema_statement + "\r\nGO\r\n", CWriterContext::kObjectFile);
    if (!extra_text.empty()) context.Append(extra_text + "\r\nGO\r\n", CWriterContext::kObjectFile);
    context.Append(main_text + "\r\n--'\r\nGO\r\n", CWriterContext::kObjectFile);
    return;
  }
  if (context.Connection == nullptr) return;
  if (!schema_statement.empty()) context.Execute(schema_statement);
  if (!extra_text.empty()) context.Execute(extra_text);
  if (!main_text.empty() && !context.Execute(main_text)) context.Log(name, context.ConnectionError());
}

void ProcessObject(CWriterContext& context, const std::string& name, std::uint8_t kind,
                   const std::string& table_label, bool saving, CRecordGrid* grid, std::string* script_view) {
  CQuorvelSQLParser& engine = context.Engine();
  context.BeginObject();
  if (context.IsStopRequested()) return;
  engine.ObjectIdCheckArmed = false;
  engine.CurrentObjectName = name;
  engine.CurrentObjectId = FindObjectId(engine, name);
  engine.IsSaving = saving;
  if (kind == kKindTable) {
    if (context.ProcessTable) context.ProcessTable(name, grid, engine.CurrentObjectId);
  } else {
    BuildObjectScript(context, engine.CurrentObjectId, kind, table_label, script_view);
  }
  engine.IsSaving = false;
}

}  // namespace vx
