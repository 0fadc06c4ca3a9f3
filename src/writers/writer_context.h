// What the script writers share while one object is shown or saved: the
// engine, the live connection (when there is one), the error log, the stop
// flag a full disk raises, and the file names of the output folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/quorvel_sql_parser.h"

namespace vx {

class CADODatabase;
struct ST_StatementParam;
struct InsertStatementParts;

// Shows or saves one table (label, record grid, object id): the record
// loader's entry point, which writes the table's schema and rows while the
// engine's IsSaving is set.
using TableProcessor = std::function<void(const std::string& label, CRecordGrid* grid, std::int32_t id)>;

class CWriterContext {
 public:
  static constexpr const char* kSchemaFile = "Schema.sql";
  static constexpr const char* kObjectFile = "Object.sql";
  static constexpr const char* kAbortedText = "Process aborted.";

  // Routes the engine's stop checks through this context (a full disk
  // stops the save) and the schema of saved tables to the schema writer,
  // until the context is destroyed.
  explicit CWriterContext(CQuorvelSQLParser& engine);
  ~CWriterContext();
  CWriterContext(const CWriterContext&) = delete;
  CWriterContext& operator=(const CWriterContext&) = delete;

  CQuorvelSQLParser& Engine() const { return engine_; }

  // Live target; none means nothing is executed in live mode.
  CADODatabase* Connection = nullptr;
  // The error log the save appends to.
  std::string LogPath;
  // Shows or saves tables (kind 6 of the object entry point); the engine's
  // table loader unless replaced.
  TableProcessor ProcessTable;

  bool BatchMode() const { return engine_.BatchFileMode != 0; }
  // The engine's progress callback, a stop raised by a full disk, or the
  // current object given up because the connection was lost.
  bool IsStopRequested() const;
  bool Aborted() const { return aborted_; }
  // Raises the stop flag and logs "Process aborted." (once).
  void Abort();

  // Appends "label:  text" to the error log.
  void Log(const std::string& label, const std::string& text) const;

  // The path of a file of the output folder.
  std::string OutputPath(std::string_view file_name) const;
  // The current data script, "Data%d.sql" with the engine's counter.
  std::string DataScriptName() const;

  // Appends text to a file of the output folder. A full disk (-1) aborts
  // the save; other write failures leave their text as the last error.
  // Without an output folder nothing is written (0).
  std::int64_t Append(const std::string& text, std::string_view file_name);
  const std::string& LastError() const { return last_error_; }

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

 private:
  CQuorvelSQLParser& engine_;
  std::function<bool()> previous_callback_;
  std::function<bool(const std::string&, TableStore&)> previous_schema_hook_;
  bool aborted_ = false;
  bool object_given_up_ = false;
  std::string last_error_;
  std::unique_ptr<InsertStatementParts> insert_parts_;
};

}  // namespace vx
