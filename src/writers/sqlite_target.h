// Restoring into one SQLite database file. Tables are named "schema.table";
// every column gets the type affinity that keeps its values as they were
// (see SqliteColumnType). The file is built under a temporary name in the
// target's folder and renamed over the target only when it is complete, so
// a run that dies never leaves a half-written database under that name.
// Rows are converted on the caller's thread and stepped by a row pipe.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "api/status.h"
#include "api/value_format.h"
#include "writers/restore_driver.h"
#include "writers/restore_values.h"
#include "writers/sqlite_row_pipe.h"

namespace vx {

// The declared type of a column: INTEGER, REAL, TEXT or BLOB (exact
// decimals are TEXT: a NUMERIC affinity would turn them into floats).
const char* SqliteColumnType(const api::Column& column);

// The CREATE TABLE statement of a planned table.
std::string SqliteCreateTable(const RestoreTable& table);

class SqliteTarget final : public RestoreTarget {
 public:
  // Refuses an existing `path` unless `replace`, and a folder it cannot
  // write in; nothing is created then.
  static api::Result<std::unique_ptr<SqliteTarget>> Create(const std::string& path, bool replace);
  ~SqliteTarget() override;

  api::Status Begin(const RestorePlan& plan) override;
  api::Status BeginTable(const RestoreTable& table) override;
  bool WriteRow(const api::Row& row) override;
  const std::string& RowError() const override { return row_error_; }
  Refusals LateRefusals() const override { return late_; }
  api::Status EndTable(const RestoreTable& table, std::uint64_t rows_sent, std::uint64_t& rows_written,
                       std::vector<std::string>& notes) override;
  void AbandonTable() override;
  api::Status Finish(const RestorePlan& plan, std::vector<std::string>& notes) override;

  const std::string& path() const { return path_; }

 private:
  struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };

  SqliteTarget(std::string path, std::string temp_path, bool replace);
  api::Status Exec(const std::string& sql);
  std::string Error() const;
  api::Status Publish();

  std::string path_;
  std::string temp_path_;
  bool replace_ = false;
  bool published_ = false;
  bool keep_temp_ = false;
  std::unique_ptr<sqlite3, CloseDb> db_;
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> insert_;
  const api::TableSchema* columns_ = nullptr;
  std::vector<ValueClass> classes_;
  std::vector<ExportValue> texts_;
  // A binary value's bytes from its hex text, copied into the batch at once.
  std::vector<std::uint8_t> hex_bytes_;
  std::string row_error_;
  // Steps the rows of the table being written; goes before `insert_`.
  std::unique_ptr<SqliteRowPipe> pipe_;
  Refusals late_;
};

}  // namespace vx
