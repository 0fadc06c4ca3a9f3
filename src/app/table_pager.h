// Pages of one table for the record grid: 500 rows at a time in the order
// the pages were scanned, or — once the user sorts by a column or filters
// the rows and the table is small enough — every row read once, filtered,
// sorted by the column's type and paged from memory. Each cell keeps
// whether it was NULL, so the grid can show NULL apart from a text that
// reads "NULL"; each row keeps where it was read, so it can be read again
// whole.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "api/database.h"
#include "api/row_cursor.h"
#include "app/display_target.h"
#include "app/row_filter.h"

namespace vx::app {

class TablePager {
 public:
  // Tables up to this many rows are sorted and filtered over all their rows.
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
  bool Sorted() const { return sort_column_ >= 0; }
  int PageIndex() const { return static_cast<int>(shown_) + 1; }

  // Shows only the rows the filter keeps (an inactive one: every row),
  // from the first page; false (nothing changed) when the table is too
  // large or the read was stopped.
  bool Filter(const RowFilter& filter, DisplayTarget& target);
  const RowFilter& filter() const { return filter_; }

  // Reads the rows at `positions` again with every value whole (large
  // values included) and hands each to `use` in the order given. Fails
  // when a row is no longer where it was read.
  api::Status ReadRows(const std::vector<api::RowPosition>& positions,
                       const std::function<void(const api::Row&)>& use);
  api::Database& database() const { return db_; }
  std::uint32_t object_id() const { return object_id_; }

 private:
  struct Record {
    std::vector<GridCell> cells;
    api::RowPosition at;
  };

  TablePager(api::Database& db, std::unique_ptr<api::RowCursor> cursor) : db_(db), cursor_(std::move(cursor)) {}
  std::vector<GridCell> Cells() const;
  void Fill(DisplayTarget& target);
  void Show(DisplayTarget& target);
  // Reads every row into memory once; false when too many or stopped.
  bool LoadAll();
  // The shown order of the loaded rows: filtered, then sorted.
  void Arrange();
  bool InMemory() const { return Sorted() || filter_.Active(); }

  api::Database& db_;
  std::uint32_t object_id_ = 0;
  std::unique_ptr<api::RowCursor> cursor_;
  // Reads rows again whole; opened when first needed.
  std::unique_ptr<api::RowCursor> whole_rows_;
  // Streaming: the first row of every page reached so far.
  std::vector<api::RowPosition> starts_;
  std::size_t shown_ = 0;
  bool more_ = false;
  // Sorted or filtered: every row, and the shown ones in the shown order.
  bool loaded_ = false;
  std::vector<Record> all_;
  std::vector<std::size_t> view_;
  int sort_column_ = -1;
  bool ascending_ = true;
  RowFilter filter_;
};

}  // namespace vx::app
