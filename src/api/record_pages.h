// A table shown as a record grid: pages of 500 rows, reached from the
// first with Next, Previous and Refresh as a grid reaches them. The grid
// itself (lines of display texts) is the caller's; the command-line
// program and the desktop program each have one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/row_cursor.h"
#include "api/status.h"

namespace vx::api {

inline constexpr std::size_t kGridPageRows = 500;

class RecordGrid {
 public:
  virtual ~RecordGrid() = default;

  // Lines the grid holds now.
  virtual std::size_t ItemCount() const = 0;
  // Appends one line: one display text per column, in column order.
  virtual void AddLine(std::vector<std::string>&& texts) = 0;
  // Removes every line (the columns stay).
  virtual void Clear() = 0;
  // Replaces the columns by these headings.
  virtual void SetColumns(const std::vector<std::string>& headings) = 0;
  // The grid page shown (1-based) and whether a next one exists.
  virtual void SetPaging(std::int32_t page_index, bool more_records) = 0;
  // A fill starts (true) or ends (false).
  virtual void SetRunning(bool running) { (void)running; }
};

class RecordPages {
 public:
  // Opens the table's rows for the grid; NotFound without a column layout.
  // `include_deleted`: deleted rows too, behind a marker column (ReadOptions).
  static Result<std::unique_ptr<RecordPages>> Open(Database& db, std::uint32_t object_id, Progress* progress,
                                                   bool include_deleted = false);

  const TableSchema& schema() const { return cursor_->schema(); }
  // Fills the grid with the first grid page (with the column headings
  // when `add_columns`).
  void ShowFirst(RecordGrid& grid, bool add_columns);
  // Each does nothing without a neighbouring grid page.
  void Next(RecordGrid& grid);
  void Previous(RecordGrid& grid);
  void Refresh(RecordGrid& grid);

  std::int32_t PageIndex() const { return page_index_; }
  bool More() const { return more_; }

 private:
  explicit RecordPages(std::unique_ptr<RowCursor> cursor) : cursor_(std::move(cursor)) {}
  void Fill(RecordGrid& grid);

  std::unique_ptr<RowCursor> cursor_;
  // The first row of every grid page reached so far, and the shown one.
  std::vector<RowPosition> starts_;
  std::size_t shown_ = 0;
  std::int32_t page_index_ = 1;
  bool more_ = false;
};

// The record-count text under the grid: "%d (%d - %d) Records" with the
// lines shown and the numbers of the first and last of them.
std::string RecordCountText(std::int32_t page_index, std::size_t lines);

}  // namespace vx::api
