// The save driver: a whole batch-file save into a script folder and a
// whole save into a live SQL Server, of entries in saving order.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/catalog.h"
#include "api/completeness.h"
#include "api/database.h"
#include "api/options.h"
#include "writers/ado_database.h"
#include "writers/side_by_side_save.h"

namespace vx {

struct SaveOptions {
  std::string chosen_folder;  // the folder the output folder is created in (batch saves)
  bool without_identity = false;
  std::time_t now = 0;
  // Asked between rows and objects whether to stop; may be null.
  api::Progress* progress = nullptr;
  // How tables are saved; empty: their schema and rows.
  std::function<void(const std::string& label, std::uint32_t id)> process_table;
  // Batch saves: the processes that make a large table's statements at
  // once (jobs 1: this process alone). The scripts are the same either way.
  SideBySideSave side_by_side;
};

struct SaveResult {
  bool started = false;       // false: the output folder could not be created
  std::string output_folder;  // with a trailing separator (batch-file saves)
  std::string log_text;       // what the "Process Completed" dialog shows
  // The saved tables against what the backup should hold of them; each
  // table that lost data has a line in the error log too.
  api::SetCompleteness completeness;
  // The rows read of every table saved, in saving order (a stopped save's
  // too; the last one may have been cut short).
  std::vector<std::pair<std::uint32_t, api::ReadTally>> tables_read;
  // A script could not be written (a full disk): the save ended there, and
  // why.
  bool aborted = false;
  std::string abort_reason;
};

// A whole batch-file save: deletes the previous error log, creates the
// output folder, saves the entries in order (see api::CollectSaveEntries)
// and writes the batch file.
SaveResult RunBatchSave(api::Database& db, const std::vector<api::TreeEntry>& entries, const SaveOptions& options);

// The connect request of the saving-mode dialog: opens `connection` with
// the dialog's fields. On failure `error` holds the driver's description
// (never the password) and the caller may correct the fields and ask again.
bool ConnectForSave(CADODatabase& connection, const ST_ConnectionParams& params, std::string& error);

// A whole save into a live database over the open `connection`: deletes the
// previous error log, runs every entry's statements in order and closes the
// connection at the end. (chosen_folder and now are not used.)
SaveResult RunLiveSave(api::Database& db, CADODatabase& connection, const std::vector<api::TreeEntry>& entries,
                       const SaveOptions& options);

}  // namespace vx
