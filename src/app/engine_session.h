// The one door from the desktop program to the engine: opening a backup
// set's database, reading its catalogue, showing an object, paging the grid
// and saving. Everything the windows need from the engine goes through here,
// so the windows never hold engine objects themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/backup_file.h"
#include "api/backup_files.h"
#include "api/catalog.h"
#include "api/completeness.h"
#include "api/options.h"
#include "api/status.h"
#include "app/display_target.h"
#include "support/scratch_folder.h"

namespace vx {
class CADODatabase;
}

namespace vx::api {
class Database;
}

namespace vx::app {

class TablePager;

struct ScanRequest {
  std::string backup_path;
  // Every file of the backup (the first is backup_path); the plan of the
  // chosen set says which of their pieces are read. Empty: backup_path alone.
  std::vector<std::string> backup_paths;
  // A stripe read without its companions, for what it holds.
  bool allow_missing_stripes = false;
  // The headers the wizard already read for those files; when given, the
  // scan plans from them instead of searching every file again.
  std::shared_ptr<const api::BackupFiles> files;
  std::string scratch_folder;  // base scratch folder, ends with '/'
  api::BackupSet set;
  // Every set of the file and the chosen one's number (1 = first), so that a
  // differential is read on its full backup, or refused without it.
  std::vector<api::BackupSet> file_sets;
  std::size_t set_number = 0;
  std::string display_name;  // the source label
  api::ScanMode scan_mode = api::ScanMode::kStandard;
  // The catalogue layout chosen in the wizard; kDetect follows the set.
  api::VersionFamily version_family = api::VersionFamily::kDetect;
  bool all_pages_corrupted = true;
};

// The fields of the saving-mode dialog that a live connection needs.
struct ConnectionFields {
  std::string server;  // "host", "host\instance", "host,port" or "(local)"
  std::string database;
  std::string user;
  std::string password;
  bool windows_auth = false;
};

class EngineSession {
 public:
  EngineSession();
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Pumps pending work and returns the stop flag.
  std::function<bool()> progress;
  // Start of a scan phase (range low .. high) and one step of it.
  std::function<void(std::int64_t, std::int64_t)> phase_start;
  std::function<void()> phase_step;

  // This backup's own scratch folder (ends with '/'). Every call below
  // reads and writes scratch files there, whatever another open backup uses.
  void SetScratchFolder(const std::string& folder) { scratch_folder_ = folder; }
  const std::string& ScratchFolderPath() const { return scratch_folder_; }
  // Makes this backup's scratch folder the calling thread's while it lives:
  // for work that reaches the engine past this class (the shown pager, the
  // error log, an export on another thread).
  [[nodiscard]] ScratchFolder::Scope EnterScratch() const { return ScratchFolder::Scope(scratch_folder_); }

  bool HasDatabase() const { return db_ != nullptr; }
  // Drops the database (the source file and the row files close with it).
  void Reset();

  // Scans the set and keeps its database. A failure leaves no database;
  // a user stop fails with kStopped.
  api::Status RunScan(const ScanRequest& request);
  bool HasObjects() const;
  // Pieces of the backup that were not at hand (a stripe read alone).
  std::vector<std::string> MissingParts() const;
  // The page facts of every user table; the rows of a table without an
  // allocation page in the backup are counted against the catalogue.
  std::vector<api::TableCompleteness> CheckTables();
  // The opened database's catalogue (empty without one).
  const api::Catalog& Catalog() const;
  // The schema under which the tree found the system tables.
  void SetSystemTableSchema(const std::string& schema) { system_table_schema_ = schema; }
  const std::string& SystemTableSchema() const { return system_table_schema_; }
  // After a stopped scan: nothing is worth keeping, and dropping it all
  // closes the backup file.
  void CloseSource();

  // Shows one object: a table's first grid page or another object's script.
  void ShowObject(const api::TreeEntry& entry, DisplayTarget& target);
  // Grid paging; each does nothing without a neighbouring grid page.
  void NextGridPage(DisplayTarget& target);
  void PreviousGridPage(DisplayTarget& target);
  void RefreshGridPage(DisplayTarget& target);
  // Sorts every row of the shown table by a column; false when the table
  // is too large to sort whole (the page alone is then sorted by the grid).
  bool SortGrid(int column, bool ascending, DisplayTarget& target);
  // Whether the shown table's pages follow a sort of all its rows.
  bool GridSorted() const;
  // The shown table's label (empty when the grid shows none).
  std::string ShownTable() const;
  // The shown table's pages (null when the grid shows none): its filter,
  // and its rows read again whole for viewers, copies and exports.
  TablePager* ShownPager() const { return pages_.get(); }
  // Lets the shown table's rows go (the grid shows another backup's).
  void ForgetShown();

  // --- Saving ---
  // Starts a save command: a fresh live connection object, the identity
  // option.
  void BeginSave(bool without_identity);
  // Opens the live connection; on failure `error` holds the driver's
  // description (never the password).
  bool Connect(const ConnectionFields& fields, std::string& error);
  bool IsConnected() const;
  // Ends a save command: closes the connection and forgets it.
  void EndSave();

  struct SaveOutcome {
    bool started = false;       // false: nothing could be saved (no output folder, no connection)
    std::string output_folder;  // batch-file saves
    std::string log_text;       // the error log as "Process Completed" shows it
    std::size_t tables = 0;     // tables whose rows were read
    std::uint64_t rows = 0;
    std::vector<std::string> incomplete;  // one line per table that lost data
  };
  // A batch-file save into a new dated output folder inside `chosen_folder`.
  SaveOutcome SaveBatch(const std::vector<api::TreeEntry>& entries, const std::string& chosen_folder);
  // A save into the live database over the open connection.
  SaveOutcome SaveLive(const std::vector<api::TreeEntry>& entries);

 private:
  // The engine's progress calls, answered by the callbacks above.
  class Progress final : public api::Progress {
   public:
    explicit Progress(EngineSession& session) : session_(session) {}
    void BeginPhase(std::int64_t low, std::int64_t high) override;
    void Step() override;
    bool StopRequested() override;

   private:
    EngineSession& session_;
  };

  void ShowTable(std::uint32_t object_id, DisplayTarget& target);

  // Declared first: the database's cursors ask it until they are gone.
  Progress progress_{*this};
  std::unique_ptr<api::Database> db_;
  // The table the grid shows; its cursor reads from db_.
  std::unique_ptr<TablePager> pages_;
  std::unique_ptr<CADODatabase> connection_;
  std::string system_table_schema_;
  std::string scratch_folder_;
  bool without_identity_ = false;
};

}  // namespace vx::app
