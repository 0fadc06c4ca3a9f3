// Steps one table's INSERT on a thread of its own, so reading and decoding
// the backup overlaps SQLite's work. The caller fills batches of rows;
// full batches wait in a short queue (so memory stays bounded at any table
// size) for the thread, which binds and steps their rows and counts the rows
// SQLite refuses. While the pipe runs, only its thread uses the connection.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "writers/sqlite_cell_batch.h"

namespace vx {

class SqliteRowPipe {
 public:
  // Rows SQLite refused: how many, and the first one's reason.
  struct Refusals {
    std::uint64_t rows = 0;
    std::string first;
  };

  // `insert` is a prepared statement of `columns` parameters on `db`; neither
  // may be used by anyone else until Finish or Abandon has returned.
  SqliteRowPipe(sqlite3* db, sqlite3_stmt* insert, std::size_t columns);
  // Drops the rows not yet stepped and waits for the thread.
  ~SqliteRowPipe();
  SqliteRowPipe(const SqliteRowPipe&) = delete;
  SqliteRowPipe& operator=(const SqliteRowPipe&) = delete;

  // The batch to add the next row's cells to, one per column; RowAdded
  // after each row.
  SqliteCellBatch& Filling() { return *filling_; }
  void RowAdded();

  // Steps every row handed in, waits for the thread and says which rows
  // SQLite refused.
  Refusals Finish();
  // Drops the rows not yet stepped and waits for the thread.
  void Abandon();

 private:
  void Run(std::stop_token stop);
  void HandOver();
  void Stop();

  sqlite3* db_;
  sqlite3_stmt* insert_;
  std::size_t columns_;
  std::unique_ptr<SqliteCellBatch> filling_;

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::unique_ptr<SqliteCellBatch>> full_;   // waiting for the thread
  std::vector<std::unique_ptr<SqliteCellBatch>> spare_;  // stepped, to fill again
  bool closed_ = false;                                 // no more batches come
  Refusals refusals_;                                   // written by the thread only

  // Last, so it is joined before anything it uses goes away.
  std::jthread thread_;
};

}  // namespace vx
