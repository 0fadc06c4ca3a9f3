#include "writers/save_driver.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <set>

#include "support/log_manager.h"
#include "writers/data_script.h"
#include "writers/object_script.h"
#include "writers/output_folder.h"
#include "writers/schema_script.h"

namespace vx {
namespace {

// Adds the label unless the folder already holds it.
bool InsertIfNew(std::vector<std::string>& folder, const std::string& label) {
  if (std::find(folder.begin(), folder.end(), label) != folder.end()) return false;
  folder.push_back(label);
  return true;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The tree's order: case-insensitive, then case-sensitive.
bool LabelBefore(const std::string& a, const std::string& b) {
  const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                 [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
  const bool more = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                 [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
  if (less != more) return less;
  return a < b;
}

void SortLabels(std::vector<std::string>& labels) { std::stable_sort(labels.begin(), labels.end(), LabelBefore); }

}  // namespace

ST_ObjectTree BuildObjectTree(const CQuorvelSQLParser& engine) {
  ST_ObjectTree tree;
  const std::size_t n = std::min({engine.m_lstObjectIds.size(), engine.m_arrObjectNames.size(),
                                  engine.m_arrObjectTypes.size(), engine.m_lstOwnerIds.size(),
                                  engine.m_lstParentIds.size()});
  int unnamed = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (engine.IsStopRequested()) break;
    const std::string& type = engine.m_arrObjectTypes[k];
    if (engine.m_lstParentIds[k] != 0 && type != "TR") continue;
    static const std::set<std::string> kShown = {"C ", "D ", "P ", "RF", "S ", "TR", "U ",
                                                 "UQ", "V ", "X ", "FN", "IF", "TF", "R "};
    if (!kShown.count(type)) continue;
    std::string name = engine.m_arrObjectNames[k];
    if (name == "dtproperties") continue;
    if (name.empty()) name = fmt::format("Rec_Table##{}", unnamed++);
    const std::string label = engine.ObjectSchema(k) + "." + name;
    if (type == "C " || type == "UQ" || type == "R ") {
      InsertIfNew(tree.rules, label);
    } else if (type == "D ") {
      InsertIfNew(tree.defaults, label);
    } else if (type == "P " || type == "RF" || type == "X ") {
      InsertIfNew(tree.procedures, label);
    } else if (type == "S ") {
      InsertIfNew(tree.system_tables, label);
    } else if (type == "TR") {
      InsertIfNew(tree.triggers, label);
    } else if (type == "U ") {
      if (label == "sys.trace_xe_action_map" || label == "sys.trace_xe_event_map" ||
          label == "dbo.trace_xe_action_map" || label == "dbo.trace_xe_event_map")
        continue;
      const bool known = std::any_of(tree.tables.begin(), tree.tables.end(),
                                     [&](const ST_TreeTable& t) { return t.label == label; });
      if (!known) tree.tables.push_back(ST_TreeTable{label, engine.m_lstObjectIds[k], {}, {}, {}, {}});
    } else if (type == "V ") {
      InsertIfNew(tree.views, label);
    } else {
      InsertIfNew(tree.functions, label);
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& type = engine.m_arrObjectTypes[k];
    if (engine.m_lstParentIds[k] == 0) continue;
    if (type != "C " && type != "D " && type != "PK" && type != "UQ" && type != "R ") continue;
    const auto table = std::find_if(tree.tables.begin(), tree.tables.end(),
                                    [&](const ST_TreeTable& t) { return t.id == engine.m_lstParentIds[k]; });
    if (table == tree.tables.end()) continue;
    const std::string label = engine.ObjectLabel(k);
    if (type == "PK") InsertIfNew(table->primary_keys, label);
    else if (type == "UQ") InsertIfNew(table->unique_keys, label);
    else if (type == "D ") InsertIfNew(table->defaults, label);
    else InsertIfNew(table->constraints, label);
  }
  for (const std::string& name : engine.m_arrUserTypeNames) InsertIfNew(tree.user_types, name);
  std::stable_sort(tree.tables.begin(), tree.tables.end(),
                   [](const ST_TreeTable& a, const ST_TreeTable& b) { return LabelBefore(a.label, b.label); });
  for (auto* folder : {&tree.rules, &tree.defaults, &tree.procedures, &tree.system_tables, &tree.triggers,
                       &tree.functions})
    SortLabels(*folder);
  return tree;
}

std::vector<ST_SaveObject> CollectSaveObjects(const ST_ObjectTree& tree, const std::vector<std::string>* names) {
  auto named = [&](const std::string& label) {
    return names == nullptr || std::find(names->begin(), names->end(), label) != names->end();
  };
  std::vector<ST_SaveObject> order;
  std::vector<ST_TABLE_DEP_OBJECTS> dependents;
  for (const ST_TreeTable& table : tree.tables) {
    const bool table_ticked = named(table.label);
    if (table_ticked) order.push_back({table.label, 6, {}});
    const std::pair<const std::vector<std::string>*, std::uint8_t> folders[] = {
        {&table.primary_keys, 1}, {&table.unique_keys, 2}, {&table.constraints, 3}, {&table.defaults, 4}};
    for (const auto& [entries, kind] : folders)
      for (const std::string& entry : *entries)
        if (table_ticked || named(entry)) dependents.push_back({entry, kind, table.label});
  }
  for (const std::string& type : tree.user_types)
    if (named(type)) order.push_back({type, 7, {}});
  for (const ST_TABLE_DEP_OBJECTS& d : dependents) order.push_back({d.object_name, d.kind, d.table_name});
  for (const auto* folder : {&tree.views, &tree.procedures, &tree.defaults, &tree.rules, &tree.triggers,
                             &tree.functions})
    for (const std::string& label : *folder)
      if (named(label)) order.push_back({label, 0, {}});
  return order;
}

ST_TreeEntry FindTreeEntry(const ST_ObjectTree& tree, const std::string& label) {
  auto in = [&](const std::vector<std::string>& folder) {
    return std::find(folder.begin(), folder.end(), label) != folder.end();
  };
  for (const ST_TreeTable& table : tree.tables) {
    if (table.label == label) return {true, 6, {}};
    if (in(table.primary_keys)) return {true, 1, table.label};
    if (in(table.unique_keys)) return {true, 2, table.label};
    if (in(table.constraints)) return {true, 3, table.label};
    if (in(table.defaults)) return {true, 4, table.label};
  }
  if (in(tree.system_tables)) return {true, 6, {}};
  if (in(tree.user_types)) return {true, 7, {}};
  for (const auto* folder : {&tree.views, &tree.procedures, &tree.defaults, &tree.rules, &tree.triggers,
                             &tree.functions})
    if (in(*folder)) return {true, 0, {}};
  return {};
}

namespace {

// Hands every object to the entry point in saving order, the engine set
// up for the save's mode.
void SaveObjects(CQuorvelSQLParser& engine, CADODatabase* connection,
                        const std::vector<ST_SaveObject>& objects, const ST_SaveOptions& options,
                        const std::string& log_path) {
  engine.SaveWithoutIdentity = options.without_identity ? 1 : 0;
  {
    CWriterContext context(engine);
    context.LogPath = log_path;
    context.Connection = connection;
    if (options.process_table) context.ProcessTable = options.process_table;
    engine.SaveRow = [&context](std::vector<ITEM>&& row, TableStore& table) {
      return BuildInsertStatement(context, row, table);
    };
    for (const ST_SaveObject& object : objects)
      ProcessObject(context, object.label, object.kind, object.table, true, nullptr, nullptr);
    engine.SaveRow = {};
  }
}

}  // namespace

ST_SaveResult RunBatchSave(CQuorvelSQLParser& engine, const std::vector<ST_SaveObject>& objects,
                           const ST_SaveOptions& options) {
  ST_SaveResult result;
  const std::string log_path = CLogManager::ErrorLogPath();
  std::remove(log_path.c_str());
  result.output_folder = CreateOutputFolder(options.chosen_folder, engine.SourcePath, options.now);
  if (result.output_folder.empty()) return result;
  result.started = true;
  engine.OutputFolder = result.output_folder;
  engine.DataScriptCounter = 0;
  engine.BatchFileMode = 1;
  // Every reader of large values in batch mode takes them from memory as
  // well as from their scratch files (the live target streams from files).
  const bool kept_in_memory = engine.KeepLargeValuesInMemory;
  engine.KeepLargeValuesInMemory = true;
  SaveObjects(engine, nullptr, objects, options, log_path);
  engine.KeepLargeValuesInMemory = kept_in_memory;
  WriteBatchFile(engine.OutputFolder, static_cast<std::uint32_t>(engine.DataScriptCounter));
  result.log_text = CLogManager::ReadForDisplay(log_path);
  return result;
}

bool ConnectForSave(CADODatabase& connection, const ST_ConnectionParams& params, std::string& error) {
  error.clear();
  if (connection.Open(params)) return true;
  error = connection.GetLastErrorDescription();
  return false;
}

ST_SaveResult RunLiveSave(CQuorvelSQLParser& engine, CADODatabase& connection,
                          const std::vector<ST_SaveObject>& objects, const ST_SaveOptions& options) {
  ST_SaveResult result;
  const std::string log_path = CLogManager::ErrorLogPath();
  std::remove(log_path.c_str());
  result.started = true;
  engine.BatchFileMode = 0;
  SaveObjects(engine, &connection, objects, options, log_path);
  connection.Close();
  result.log_text = CLogManager::ReadForDisplay(log_path);
  return result;
}

}  // namespace vx
