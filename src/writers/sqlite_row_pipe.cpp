#include "writers/sqlite_row_pipe.h"

namespace vx {

namespace {

// A batch goes to the thread at this many rows or bytes, whichever comes
// first; with kQueued batches waiting, one being filled and one being
// stepped, a table in flight holds a few MiB whatever its size.
constexpr std::size_t kRowsPerBatch = 4096;
constexpr std::size_t kBytesPerBatch = std::size_t{2} << 20;
constexpr std::size_t kQueued = 2;
// A batch grown past this (a row of large values) is freed, not reused.
constexpr std::size_t kKeptBatchBytes = std::size_t{16} << 20;

}  // namespace

SqliteRowPipe::SqliteRowPipe(sqlite3* db, sqlite3_stmt* insert, std::size_t columns)
    : db_(db), insert_(insert), columns_(columns), filling_(std::make_unique<SqliteCellBatch>(columns)) {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

SqliteRowPipe::~SqliteRowPipe() { Stop(); }

void SqliteRowPipe::RowAdded() {
  if (filling_->rows() >= kRowsPerBatch || filling_->bytes() >= kBytesPerBatch) HandOver();
}

void SqliteRowPipe::HandOver() {
  if (filling_->rows() == 0) return;
  std::unique_ptr<SqliteCellBatch> next;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return full_.size() < kQueued; });
    full_.push_back(std::move(filling_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  if (!next) next = std::make_unique<SqliteCellBatch>(columns_);
  next->Clear(columns_);
  filling_ = std::move(next);
}

SqliteRowPipe::Refusals SqliteRowPipe::Finish() {
  if (thread_.joinable()) {
    HandOver();
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  return refusals_;
}

void SqliteRowPipe::Abandon() { Stop(); }

void SqliteRowPipe::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
  full_.clear();
}

void SqliteRowPipe::Run(std::stop_token stop) {
  for (;;) {
    std::unique_ptr<SqliteCellBatch> batch;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [&] { return !full_.empty() || closed_; })) return;
      if (full_.empty()) return;  // closed and drained
      batch = std::move(full_.front());
      full_.pop_front();
    }
    changed_.notify_all();
    const std::size_t rows = batch->rows();
    for (std::size_t r = 0; r < rows; ++r) {
      if (stop.stop_requested()) return;
      batch->Bind(insert_, r);
      const int rc = sqlite3_step(insert_);
      sqlite3_reset(insert_);
      if (rc != SQLITE_DONE) {
        ++refusals_.rows;
        if (refusals_.first.empty()) refusals_.first = sqlite3_errmsg(db_);
      }
    }
    if (batch->capacity_bytes() <= kKeptBatchBytes) {
      const std::lock_guard lock(mutex_);
      spare_.push_back(std::move(batch));
    }
  }
}

}  // namespace vx
