#include "api/record_pages.h"

#include <fmt/format.h>

#include "api/value_format.h"

namespace vx::api {

std::string RecordCountText(std::int32_t page_index, std::size_t lines) {
  const std::int64_t before = (static_cast<std::int64_t>(page_index) - 1) * static_cast<std::int64_t>(kGridPageRows);
  const auto n = static_cast<std::int64_t>(lines);
  return fmt::format("{} ({} - {}) Records", n, before + (n > 0 ? 1 : 0), before + n);
}

Result<std::unique_ptr<RecordPages>> RecordPages::Open(Database& db, std::uint32_t object_id, Progress* progress,
                                                      bool include_deleted) {
  ReadOptions options;
  options.include_deleted = include_deleted;
  options.large_values = LargeValues::kText;
  options.large_values_in_memory = false;
  auto cursor = db.OpenTable(object_id, options, progress);
  if (!cursor.ok()) return cursor.status();
  return std::unique_ptr<RecordPages>(new RecordPages(std::move(cursor).value()));
}

void RecordPages::Fill(RecordGrid& grid) {
  more_ = false;
  const TableSchema& schema = cursor_->schema();
  while (cursor_->Next()) {
    if (grid.ItemCount() >= kGridPageRows) {
      // The row after a full grid page starts the next one.
      more_ = true;
      if (shown_ + 1 == starts_.size()) starts_.push_back(cursor_->Position());
      break;
    }
    const Row row = cursor_->row();
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i)
      texts.push_back(DisplayText(row[i], i < schema.columns.size() ? schema.columns[i] : Column{}));
    grid.AddLine(std::move(texts));
  }
  // The lines hold their texts: the page's off-row values can go.
  cursor_->Seek(starts_[shown_]);
  grid.SetPaging(page_index_, more_);
}

void RecordPages::ShowFirst(RecordGrid& grid, bool add_columns) {
  starts_.assign(1, RowPosition{});
  shown_ = 0;
  page_index_ = 1;
  more_ = false;
  grid.SetRunning(true);
  if (add_columns) {
    std::vector<std::string> headings;
    for (const Column& c : cursor_->schema().columns) headings.push_back(c.name);
    grid.SetColumns(headings);
  }
  grid.SetPaging(page_index_, more_);
  cursor_->Seek(starts_[0]);
  Fill(grid);
  grid.SetRunning(false);
}

void RecordPages::Next(RecordGrid& grid) {
  if (shown_ + 1 >= starts_.size()) return;
  ++shown_;
  ++page_index_;
  Refresh(grid);
}

void RecordPages::Previous(RecordGrid& grid) {
  if (shown_ == 0 || shown_ >= starts_.size()) return;
  --shown_;
  --page_index_;
  Refresh(grid);
}

void RecordPages::Refresh(RecordGrid& grid) {
  if (shown_ >= starts_.size()) return;
  grid.Clear();
  grid.SetRunning(true);
  cursor_->Seek(starts_[shown_]);
  Fill(grid);
  grid.SetRunning(false);
}

}  // namespace vx::api
