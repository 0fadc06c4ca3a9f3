#include "writers/save_driver.h"

#include <cstdio>

#include "support/log_manager.h"
#include "writers/data_script.h"
#include "writers/object_script.h"
#include "writers/output_folder.h"
#include "writers/writer_context.h"

namespace vx {
namespace {

// Hands every entry to the object entry point in saving order.
void SaveEntries(CWriterContext& context, const std::vector<api::TreeEntry>& entries) {
  for (const api::TreeEntry& entry : entries) SaveObject(context, entry);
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
  if (options.process_table) context.ProcessTable = options.process_table;
  SaveEntries(context, entries);
  WriteBatchFile(context.OutputFolder, static_cast<std::uint32_t>(context.DataScriptCounter));
  result.log_text = CLogManager::ReadForDisplay(log_path);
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
  }
  connection.Close();
  result.log_text = CLogManager::ReadForDisplay(log_path);
  return result;
}

}  // namespace vx
