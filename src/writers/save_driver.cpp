#include "writers/save_driver.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

#include "support/log_manager.h"
#include "support/new_file.h"
#include "writers/data_script.h"
#include "writers/object_script.h"
#include "writers/output_folder.h"
#include "writers/table_definition_script.h"
#include "writers/writer_context.h"

namespace vx {
namespace {

// Writes (batch) or runs (live) one statement of the part after the data.
void SaveStatement(CWriterContext& context, const std::string& label, const std::string& statement) {
  if (statement.empty()) return;
  if (context.BatchMode()) {
    context.Append(statement + "GO\r\n", CWriterContext::kObjectFile);
    return;
  }
  if (context.Connection != nullptr && !context.Execute(statement)) context.Log(label, context.ConnectionError());
}

// What follows the data of the tables saved from their structure: their
// other indexes, then the foreign keys among them, then identity reseeds
// (so loading is fast and the tables' order does not matter). Tables saved
// after this point (none in saving order) get none of it.
void SaveStructureAfterData(CWriterContext& context) {
  if (context.SavedTables.empty() || context.IsStopRequested()) return;
  const std::set<std::uint32_t> saved(context.SavedTables.begin(), context.SavedTables.end());
  const api::DatabaseDefinition& db = context.Structure();
  const int family = context.VersionFamily();
  for (const api::TableDefinition& table : db.tables) {
    if (!saved.count(table.object_id)) continue;
    for (const api::IndexDefinition& index : table.indexes)
      if (!index.IsConstraint()) SaveStatement(context, table.Label(), BuildIndexStatement(family, table.Label(), index));
  }
  for (const api::TableDefinition& table : db.tables) {
    if (!saved.count(table.object_id)) continue;
    for (const api::ForeignKeyDefinition& key : table.foreign_keys)
      if (saved.count(key.referenced_table_id))
        SaveStatement(context, table.Label(), BuildForeignKeyStatement(family, table.Label(), key));
  }
  if (context.WithoutIdentity) return;
  for (const api::TableDefinition& table : db.tables)
    if (saved.count(table.object_id)) SaveStatement(context, table.Label(), BuildReseedStatement(family, table));
}

// The extended properties of what was saved, last: they may be on any of
// it. Those of the database itself come with any save.
void SaveExtendedProperties(CWriterContext& context, const std::vector<api::TreeEntry>& entries) {
  if (context.IsStopRequested() || context.VersionFamily() == 0) return;
  std::set<std::string> labels(context.CreatedTypes.begin(), context.CreatedTypes.end());
  std::set<std::string> schemas;
  for (const api::TreeEntry& entry : entries) {
    labels.insert(entry.label);
    if (const auto dot = entry.label.find('.'); dot != std::string::npos) schemas.insert(entry.label.substr(0, dot));
  }
  const api::DatabaseDefinition& db = context.Structure();
  const std::set<std::uint32_t> saved(context.SavedTables.begin(), context.SavedTables.end());
  for (const api::TableDefinition& table : db.tables)
    if (saved.count(table.object_id))
      for (const api::ExtendedProperty& property : table.extended_properties)
        SaveStatement(context, table.Label(), BuildExtendedPropertyStatement(property));
  for (const api::ExtendedProperty& property : db.extended_properties) {
    const auto& levels = property.levels;
    bool wanted = levels.empty();
    if (levels.size() == 1) wanted = schemas.count(levels[0].name) != 0;
    if (levels.size() >= 2)
      wanted = levels[1].type == "TYPE" ? labels.count(levels[1].name) != 0
                                         : labels.count(levels[0].name + "." + levels[1].name) != 0;
    if (wanted) SaveStatement(context, property.name, BuildExtendedPropertyStatement(property));
  }
}

// Hands every entry to the object entry point in saving order; the
// structure that follows the data goes after the tables and their keys,
// checks and defaults, before the first stored text (a view may need an
// index or a key in place).
void SaveEntries(CWriterContext& context, const std::vector<api::TreeEntry>& entries) {
  bool structure_saved = false;
  for (const api::TreeEntry& entry : entries) {
    if (!structure_saved && entry.kind == api::TreeKind::kStoredText) {
      SaveStructureAfterData(context);
      structure_saved = true;
    }
    SaveObject(context, entry);
  }
  if (!structure_saved) SaveStructureAfterData(context);
  SaveExtendedProperties(context, entries);
}

// The saved tables against what the backup should hold of them; a table
// that lost data gets a line in the error log.
api::SetCompleteness CheckSavedTables(api::Database& db, CWriterContext& context,
                                      const std::vector<api::TreeEntry>& entries) {
  std::vector<const api::CatalogObject*> tables;
  for (const api::TreeEntry& entry : entries) {
    if (entry.kind != api::TreeKind::kTable) continue;
    if (const api::CatalogObject* table = db.catalog().FindByLabel(entry.label)) tables.push_back(table);
  }
  api::SetCompleteness set;
  set.missing_parts = db.missing_parts();
  set.tables = api::CheckTablePages(db, tables);
  for (api::TableCompleteness& t : set.tables) {
    for (const auto& [id, tally] : context.TablesRead)
      if (id == t.object_id) api::AddRowsRead(t, tally);
    if (!t.Complete()) context.Log(t.label, "incomplete: " + t.Problems());
  }
  return set;
}

// Copies the error log byte for byte into a new file (never through a link).
void CopyErrorLog(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return;
  const int fd = CreateNewFile(to, false);
  if (fd < 0) return;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(::fdopen(fd, "wb"), &std::fclose);
  if (!out) {
    ::close(fd);
    return;
  }
  char buffer[8192];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(in.gcount()), out.get()) != static_cast<std::size_t>(in.gcount()))
      return;
}

}  // namespace

SaveResult RunBatchSave(api::Database& db, const std::vector<api::TreeEntry>& entries, const SaveOptions& options) {
  SaveResult result;
  const std::string log_path = CLogManager::ErrorLogPath();
  std::remove(log_path.c_str());
  result.output_folder = CreateOutputFolder(options.chosen_folder, db.source_path(), options.now);
  if (result.output_folder.empty()) return result;
  result.started = true;
  CWriterContext context(db, options.progress);
  context.LogPath = log_path;
  context.OutputFolder = result.output_folder;
  context.BatchFiles = true;
  context.WithoutIdentity = options.without_identity;
  context.SideBySide = &options.side_by_side;
  if (options.process_table) context.ProcessTable = options.process_table;
  SaveEntries(context, entries);
  if (!context.IsStopRequested()) result.completeness = CheckSavedTables(db, context, entries);
  result.tables_read = context.TablesRead;
  result.aborted = context.Aborted();
  result.abort_reason = context.LastError();
  WriteBatchFile(context.OutputFolder, static_cast<std::uint32_t>(context.DataScriptCounter));
  result.log_text = CLogManager::ReadForDisplay(log_path);
  // The saved folder keeps its own error log.
  if (!result.log_text.empty()) CopyErrorLog(log_path, context.OutputPath("ErrorLog.txt"));
  return result;
}

bool ConnectForSave(CADODatabase& connection, const ST_ConnectionParams& params, std::string& error) {
  error.clear();
  if (connection.Open(params)) return true;
  error = connection.GetLastErrorDescription();
  return false;
}

SaveResult RunLiveSave(api::Database& db, CADODatabase& connection, const std::vector<api::TreeEntry>& entries,
                       const SaveOptions& options) {
  SaveResult result;
  const std::string log_path = CLogManager::ErrorLogPath();
  std::remove(log_path.c_str());
  result.started = true;
  {
    CWriterContext context(db, options.progress);
    context.LogPath = log_path;
    context.Connection = &connection;
    context.BatchFiles = false;
    context.WithoutIdentity = options.without_identity;
    if (options.process_table) context.ProcessTable = options.process_table;
    SaveEntries(context, entries);
    if (!context.IsStopRequested()) result.completeness = CheckSavedTables(db, context, entries);
    result.tables_read = context.TablesRead;
    result.aborted = context.Aborted();
    result.abort_reason = context.LastError();
  }
  connection.Close();
  result.log_text = CLogManager::ReadForDisplay(log_path);
  return result;
}

}  // namespace vx
