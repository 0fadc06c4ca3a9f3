// Restoring a database into another database engine: the interface every
// target implements, and the loop that reads each planned table through a
// row cursor and hands its rows to the target, one table at a time, with a
// report per table (rows read, rows written, errors, seconds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/status.h"
#include "api/value.h"
#include "writers/restore_plan.h"

namespace vx {

// A database the rows are written into. A failed table must leave the
// target able to take the next one; a target that can take nothing more
// (its connection gone) says so through Lost().
class RestoreTarget {
 public:
  virtual ~RestoreTarget() = default;

  // What the tables need before the first one (schemas, pragmas).
  virtual api::Status Begin(const RestorePlan& plan) = 0;
  // Creates the table and opens its transaction.
  virtual api::Status BeginTable(const RestoreTable& table) = 0;
  // One row in column order; false when this row was refused (the reason
  // in RowError()). Rows before and after it still count.
  virtual bool WriteRow(const api::Row& row) = 0;
  virtual const std::string& RowError() const = 0;
  // Rows WriteRow took that the target refused later (a target that writes
  // on a thread of its own learns of them only then): how many, and the
  // first one's reason. Known once EndTable has returned.
  struct Refusals {
    std::uint64_t rows = 0;
    std::string first;
  };
  virtual Refusals LateRefusals() const { return {}; }
  // Ends the table: commits its rows (`rows_sent` of them were accepted by
  // WriteRow) and creates its keys and indexes. `rows_written` is what the
  // target holds afterwards (late refusals left out); problems that cost no
  // rows go to `notes`.
  virtual api::Status EndTable(const RestoreTable& table, std::uint64_t rows_sent, std::uint64_t& rows_written,
                               std::vector<std::string>& notes) = 0;
  // Gives up the table being written (its rows are not kept).
  virtual void AbandonTable() = 0;
  // After the last table: foreign keys, the kept objects, and making the
  // result visible. Problems that cost no rows go to `notes`.
  virtual api::Status Finish(const RestorePlan& plan, std::vector<std::string>& notes) = 0;
  // The target can take nothing more (its connection is gone).
  virtual bool Lost() const { return false; }
};

struct TableReport {
  std::uint32_t id = 0;
  std::string table;  // schema.name
  std::uint64_t rows_read = 0;
  std::uint64_t rows_written = 0;
  std::uint64_t errors = 0;
  double seconds = 0;
  std::string message;  // the first error, when there was one
  // What the cursor met, when it read the table to its end.
  std::optional<api::ReadTally> tally;
  // Problems that cost no rows (a key or index not created), each also
  // counted in `errors`.
  std::vector<std::string> notes;
};

struct RestoreReport {
  std::vector<TableReport> tables;
  std::vector<std::string> notes;
  // Finish failed or was not reached: the reason.
  std::string failure;
  bool stopped = false;

  bool Clean() const;
};

// Told how the restore goes, for a progress line.
class RestoreObserver {
 public:
  virtual ~RestoreObserver() = default;
  virtual void TableStarted(std::size_t index, std::size_t count, const std::string& table) {
    (void)index, (void)count, (void)table;
  }
  // Called every few hundred rows and at the end of each table.
  virtual void RowsDone(std::uint64_t rows, std::uint64_t bytes) { (void)rows, (void)bytes; }
  virtual void TableDone(const TableReport& report) { (void)report; }
  // True ends the restore after the current row; what was written stays.
  virtual bool StopRequested() { return false; }
};

// Writes every table of `plan` into `target` and finishes it.
RestoreReport RunRestore(api::Database& db, const RestorePlan& plan, RestoreTarget& target,
                         RestoreObserver* observer = nullptr);

// The parts of RunRestore, for restores that write their tables elsewhere
// (over several connections): one table into a target that has begun
// (`stopped` when the observer asked to stop during it), and the end of
// the restore once every table is written (the notes of the tables are
// already in `report`).
TableReport RestoreOneTable(api::Database& db, const RestoreTable& table, RestoreTarget& target,
                            RestoreObserver* observer, bool& stopped);
RestoreReport FinishRestore(const RestorePlan& plan, RestoreTarget& target, RestoreReport report);

}  // namespace vx
