// The one door from the desktop program to the engine: scanning a backup
// set, reading the object catalogue, showing an object, paging the grid and
// saving. Everything the windows need from the engine goes through here, so
// the windows never touch engine members directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/display_target.h"
#include "app/object_catalogue.h"
#include "backup/set_name.h"

namespace vx {
class CADODatabase;
class CQuorvelSQLParser;
struct ST_SaveObject;
}

namespace vx::app {

// Object kind codes handed with every object.
enum ObjectKind : std::uint8_t {
  kKindStoredText = 0,
  kKindPrimaryKey = 1,
  kKindUniqueKey = 2,
  kKindCheckConstraint = 3,
  kKindColumnDefault = 4,
  kKindTable = 6,
  kKindUserType = 7,
};

struct ScanRequest {
  std::string backup_path;
  std::string scratch_folder;  // base scratch folder, ends with '/'
  CSetName set;
  std::string display_name;  // the source label
  std::int32_t scan_mode = 0;  // 0 standard, 1 advanced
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

// One object to save: tree label, kind code and, for kinds 1 to 4, the
// owning table's label.
struct SaveEntry {
  std::string label;
  std::uint8_t kind = 0;
  std::string table;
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

  bool HasEngine() const { return engine_ != nullptr; }
  // Destroys the engine (the source file and the row files close with it).
  void Reset();

  // Creates and configures a new engine for the set and runs its scan.
  bool RunScan(const ScanRequest& request);
  std::string ErrorText() const;
  std::int32_t VersionFamily() const;
  bool HasObjects() const;
  ObjectCatalogue Catalogue() const;
  // The schema under which the tree found the system tables.
  void SetSystemTableSchema(const std::string& schema) { system_table_schema_ = schema; }
  const std::string& SystemTableSchema() const { return system_table_schema_; }
  // After a stopped scan: the half-built engine holds nothing worth
  // keeping, and dropping it closes the backup file.
  void CloseSource();

  // Shows one object: a table's first grid page or another object's script.
  void ProcessObject(const std::string& label, std::uint8_t kind, const std::string& table_label,
                     DisplayTarget& target);
  // The first system table of a fresh database ("sys.sysscalartypes", or
  // "dbo.systypes" for SQL Server 2000) in the grid.
  void ShowFirstTable(DisplayTarget& target);
  // Grid paging; each does nothing without a neighbouring grid page.
  void NextGridPage(DisplayTarget& target);
  void PreviousGridPage(DisplayTarget& target);
  void RefreshGridPage(DisplayTarget& target);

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
  };
  // A batch-file save into a new dated output folder inside `chosen_folder`.
  SaveOutcome SaveBatch(const std::vector<SaveEntry>& objects, const std::string& chosen_folder);
  // A save into the live database over the open connection.
  SaveOutcome SaveLive(const std::vector<SaveEntry>& objects);

 private:
  std::unique_ptr<CQuorvelSQLParser> engine_;
  std::unique_ptr<CADODatabase> connection_;
  std::string system_table_schema_;
  bool without_identity_ = false;
};

}  // namespace vx::app
