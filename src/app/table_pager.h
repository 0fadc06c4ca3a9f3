// Pages of one table for the record grid: 500 rows at a time in the order
// the pages were scanned, or — once the user sorts by a column and the
// table is small enough — every row read once, sorted by the column's type
// and paged from memory. Each cell keeps whether it was NULL, so the grid
// can show NULL apart from a text that reads "NULL".
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "api/database.h"
#include "api/row_cursor.h"
#include "app/display_target.h"

namespace vx::app {

class TablePager {
 public:
  // Tables up to this many rows are sorted over all their rows.
  static constexpr std::size_t kSortableRows = 200000;

  // Opens the table's rows; null without a column layout.
  static std::unique_ptr<TablePager> Open(api::Database& db, std::uint32_t object_id, api::Progress* progress);

  const api::TableSchema& schema() const { return cursor_->schema(); }
  // The catalogue's row count of the table, when it keeps one.
  std::optional<std::int64_t> total_rows;

  void ShowFirst(DisplayTarget& target);
  void Next(DisplayTarget& target);
  void Previous(DisplayTarget& target);
  void Refresh(DisplayTarget& target);

  // Sorts every row by `column` and shows the first page; false (nothing
  // changed) when the table is too large or the read was stopped.
  bool SortAll(int column, bool ascending, DisplayTarget& target);
  bool Sorted() const { return sorted_; }
  int PageIndex() const { return static_cast<int>(shown_) + 1; }

 private:
  explicit TablePager(std::unique_ptr<api::RowCursor> cursor) : cursor_(std::move(cursor)) {}
  std::vector<GridCell> Cells() const;
  void Fill(DisplayTarget& target);
  void Show(DisplayTarget& target);

  std::unique_ptr<api::RowCursor> cursor_;
  // Streaming: the first row of every page reached so far.
  std::vector<api::RowPosition> starts_;
  std::size_t shown_ = 0;
  bool more_ = false;
  // Sorted: every row, in the chosen order.
  bool sorted_ = false;
  std::vector<std::vector<GridCell>> rows_;
};

}  // namespace vx::app
