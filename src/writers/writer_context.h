// What the script writers share while objects are saved: the database,
// the live connection (when there is one), the output folder and its data
// script counter, the error log, the stop flag a full disk raises, and the
// object being saved.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/database.h"
#include "api/row_cursor.h"
#include "api/options.h"

namespace vx {

class CADODatabase;
struct ST_StatementParam;
struct InsertStatementParts;
struct SideBySideSave;

// Takes the data script appends of a save in place of the scripts, in
// order (a process making a run of a table's statements keeps them so for
// the process that writes the scripts).
class DataScriptRecorder {
 public:
  virtual ~DataScriptRecorder() = default;
  // A text for the current script, or a row's statement (with the text
  // that follows it in the statement's own script, possibly empty); false
  // when it could not be kept.
  virtual bool Record(const std::string& text) = 0;
  virtual bool RecordStatement(const std::string& statement, const std::string& after) = 0;
  // Why the last record failed.
  virtual std::string Error() const = 0;
};

// Saves one table (label, object id): its schema and rows unless replaced.
using TableProcessor = std::function<void(const std::string& label, std::uint32_t id)>;

class CWriterContext {
 public:
  static constexpr const char* kSchemaFile = "Schema.sql";
  static constexpr const char* kObjectFile = "Object.sql";
  static constexpr const char* kAbortedText = "Process aborted.";

  // `progress` (may be null) is asked whether the user wants to stop.
  CWriterContext(api::Database& db, api::Progress* progress);
  ~CWriterContext();
  CWriterContext(const CWriterContext&) = delete;
  CWriterContext& operator=(const CWriterContext&) = delete;

  api::Database& Db() const { return db_; }
  int VersionFamily() const { return static_cast<int>(db_.version_family()); }

  // Live target; none means nothing is executed in live mode.
  CADODatabase* Connection = nullptr;
  // The error log the save appends to.
  std::string LogPath;
  // Saves tables; their schema and rows unless replaced.
  TableProcessor ProcessTable;
  // The output folder of a batch-file save (scripts are written nowhere
  // without one), and the number of the data script being written.
  std::string OutputFolder;
  std::int32_t DataScriptCounter = 0;
  // true: script files; false: statements run on the live connection.
  bool BatchFiles = true;
  bool WithoutIdentity = false;
  // Tables whose CREATE TABLE was made from their structure (their keys,
  // indexes and foreign keys follow all data), and the default constraints
  // that statement already holds.
  std::vector<std::uint32_t> SavedTables;
  std::set<std::uint32_t> InlineDefaults;
  // The user types already created (bare names): a table's CREATE TABLE
  // creates those its columns are declared with first.
  std::set<std::string> CreatedTypes;
  // The label of the object being saved.
  std::string CurrentLabel;
  // What the cursor of each table read to its end met, by object id.
  std::vector<std::pair<std::uint32_t, api::ReadTally>> TablesRead;

  bool BatchMode() const { return BatchFiles; }
  // The caller's stop request, a stop raised by a full disk, or the
  // current object given up because the connection was lost.
  bool IsStopRequested() const;
  bool Aborted() const { return aborted_; }
  // Raises the stop flag and logs "Process aborted." (once).
  void Abort();
  // The same after logging "label:  reason", which becomes the last error.
  void AbortWith(const std::string& label, const std::string& reason);

  // Appends "label:  text" to the error log.
  void Log(const std::string& label, const std::string& text) const;

  // The path of a file of the output folder.
  std::string OutputPath(std::string_view file_name) const;
  // The current data script, "Data%d.sql" with the counter.
  std::string DataScriptName() const;

  // Appends text to a file of the output folder. A full disk (-1) aborts
  // the save; other write failures leave their text as the last error.
  // Without an output folder nothing is written (0).
  std::int64_t Append(const std::string& text, std::string_view file_name);
  const std::string& LastError() const { return last_error_; }
  // The same for text already in UTF-16LE.
  std::int64_t AppendUtf16(std::string_view bytes, std::string_view file_name);

  // The data scripts. AppendToDataScript appends to the current script;
  // AppendStatement appends a row's statement, then `after` (may be empty)
  // to the same script, and begins the next script once this one is past
  // its limit. Both answer as Append (AppendStatement the size after the
  // statement). While a recorder is set they go to it instead (1 when
  // kept, -1 when not).
  std::int64_t AppendToDataScript(const std::string& text);
  std::int64_t AppendStatement(const std::string& statement, const std::string& after);
  DataScriptRecorder* Recorder = nullptr;
  // Batch saves: how large tables' statements are made by several
  // processes (none: by this one alone).
  const SideBySideSave* SideBySide = nullptr;

  // Live mode: runs the statement on the connection; false without one.
  bool Execute(const std::string& statement) const;
  // Runs a statement whose '?' markers take the parameters, large values
  // streamed from their files.
  bool ExecuteWithParams(const std::string& statement, const std::vector<ST_StatementParam>& params) const;
  // The connection's description of its last failure.
  std::string ConnectionError() const;
  // True when the last failure came from a connection that is gone.
  bool ConnectionLost() const;

  // A lost connection ends the object being saved: it is logged once
  // ("label:  description") and every stop check answers true until the
  // next object begins.
  void GiveUpObject(const std::string& label);
  void BeginObject() { object_given_up_ = false; }

  // What the INSERT statements of the table being saved share (see
  // BuildInsertStatement).
  InsertStatementParts& InsertParts();
  // The structure of the database's tables and modules, read once per
  // save; and one table's from it (null when it is not a user table).
  const api::DatabaseDefinition& Structure();
  const api::TableDefinition* TableStructure(std::uint32_t table_id);

 private:
  api::Database& db_;
  api::Progress* progress_;
  bool aborted_ = false;
  bool object_given_up_ = false;
  std::string last_error_;
  std::unique_ptr<InsertStatementParts> insert_parts_;
  std::unique_ptr<api::DatabaseDefinition> structure_;
  // The last file appended to, by folder, name and path: a table's rows go
  // to the same script thousands of times in a row.
  std::string appended_folder_;
  std::string appended_name_;
  std::string appended_path_;
  // The name of the data script numbered data_script_number_.
  std::string data_script_name_;
  std::int32_t data_script_number_ = -1;
  const std::string& CurrentDataScript();
  std::int64_t Recorded(bool kept);
  // Append's path and error handling around one way of writing.
  template <typename Write>
  std::int64_t AppendThrough(std::string_view file_name, Write write);
};

}  // namespace vx
