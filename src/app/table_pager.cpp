#include "app/table_pager.h"

#include <algorithm>

#include "api/record_pages.h"
#include "api/sql_type.h"
#include "api/value_format.h"
#include "app/app_texts.h"
#include "app/cell_order.h"
#include "app/qt_text.h"

namespace vx::app {

namespace {

CellKind KindOf(api::SqlType type) {
  using api::SqlType;
  switch (type) {
    case SqlType::kTinyInt: case SqlType::kSmallInt: case SqlType::kInt: case SqlType::kBigInt:
    case SqlType::kReal: case SqlType::kFloat: case SqlType::kDecimal: case SqlType::kNumeric:
    case SqlType::kMoney: case SqlType::kSmallMoney:
      return CellKind::kNumber;
    case SqlType::kDate: case SqlType::kTime: case SqlType::kDateTime2: case SqlType::kDateTimeOffset:
    case SqlType::kSmallDateTime: case SqlType::kDateTime:
      return CellKind::kDate;
    case SqlType::kBinary: case SqlType::kVarBinary: case SqlType::kImage: case SqlType::kTimestamp:
      return CellKind::kBinary;
    default: return CellKind::kText;
  }
}

constexpr std::size_t kPreviewBytes = 16;

QString BinaryPreview(const std::string& hex) {
  const std::size_t bytes = hex.size() / 2;
  QString text = QStringLiteral("%1 bytes  0x").arg(bytes);
  text += FromStd(hex.substr(0, kPreviewBytes * 2));
  if (bytes > kPreviewBytes) text += QStringLiteral("\u2026");
  return text;
}

// An off-row value as its glimpse shows it: the preview of an in-row value
// when the length is known, the plain label otherwise.
QString OffRowPreview(const api::LargeValueGlimpse& glimpse) {
  if (!glimpse.length) return Text(texts::kLargeBinary);
  if (glimpse.head.empty() || *glimpse.length == 0) return Text(texts::kLargeBinarySized).arg(*glimpse.length);
  const QByteArray head(reinterpret_cast<const char*>(glimpse.head.data()), static_cast<qsizetype>(glimpse.head.size()));
  QString text = QStringLiteral("%1 bytes  0x").arg(*glimpse.length) + QString::fromLatin1(head.toHex());
  if (*glimpse.length > glimpse.head.size()) text += QStringLiteral("\u2026");
  return text;
}

}  // namespace

std::unique_ptr<TablePager> TablePager::Open(api::Database& db, std::uint32_t object_id, api::Progress* progress) {
  api::ReadOptions options;
  options.large_values = api::LargeValues::kText;
  options.large_values_in_memory = false;
  auto cursor = db.OpenTable(object_id, options, progress);
  if (!cursor.ok()) return nullptr;
  std::unique_ptr<TablePager> pager(new TablePager(db, std::move(cursor).value()));
  pager->object_id_ = object_id;
  if (const api::CatalogObject* object = db.catalog().FindById(object_id)) pager->total_rows = object->row_count;
  return pager;
}

std::vector<GridCell> TablePager::Cells() const {
  const api::Row row = cursor_->row();
  const std::vector<api::Column>& columns = cursor_->schema().columns;
  std::vector<GridCell> cells;
  cells.reserve(row.size());
  ExportValue exact;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const api::Column column = i < columns.size() ? columns[i] : api::Column{};
    GridCell cell;
    // A stored empty string is not NULL; a computed column's marker shows
    // as the grid's text for it.
    cell.null = row[i].IsNull() && !row[i].IsEmpty() && !row[i].IsMarker();
    if (cell.null) {
      cell.text = QStringLiteral("NULL");
      cells.push_back(std::move(cell));
      continue;
    }
    const std::string shown = api::DisplayText(row[i], column);
    const CellKind kind = KindOf(column.type);
    if (kind == CellKind::kBinary && row[i].IsLargeValue() && shown == "<BINARY_DATA>") {
      // Stored off the row and not read for the grid (the viewer reads it):
      // its length and first bytes as its root or pointer give them.
      cell.text = OffRowPreview(cursor_->GlimpseLargeValue(i, kPreviewBytes));
    } else if (kind == CellKind::kText || shown == "<BINARY_DATA>") {
      cell.text = FromStd(shown);
    } else {
      // Numbers exact, dates in ISO form with every stored digit, binary as
      // hex: the export texts, which read the same in every locale.
      api::FormatExportText(row[i], column, exact);
      if (exact.IsNull()) {
        cell.text = FromStd(shown);
      } else if (kind == CellKind::kBinary) {
        cell.text = BinaryPreview(exact.text);
      } else {
        cell.text = FromStd(exact.text);
        if (kind == CellKind::kDate) cell.text.replace(QLatin1Char('T'), QLatin1Char(' '));
      }
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

void TablePager::Fill(DisplayTarget& target) {
  more_ = false;
  while (cursor_->Next()) {
    if (static_cast<std::size_t>(target.RowCount()) >= api::kGridPageRows) {
      // The row after a full page starts the next one.
      more_ = true;
      if (shown_ + 1 == starts_.size()) starts_.push_back(cursor_->Position());
      break;
    }
    target.AddRecord(Cells(), cursor_->Position());
  }
  // The rows hold their texts: the page's off-row values can go.
  cursor_->Seek(starts_[shown_]);
}

void TablePager::Show(DisplayTarget& target) {
  target.ClearRows();
  target.SetRunning(true);
  if (InMemory()) {
    const std::size_t first = shown_ * api::kGridPageRows;
    const std::size_t last = std::min(view_.size(), first + api::kGridPageRows);
    for (std::size_t r = first; r < last; ++r) target.AddRecord(all_[view_[r]].cells, all_[view_[r]].at);
    more_ = last < view_.size();
  } else {
    cursor_->Seek(starts_[shown_]);
    Fill(target);
  }
  target.SetPaging(PageIndex(), more_);
  target.SetRunning(false);
  target.UpdateRecordCount(false);
}

void TablePager::ShowFirst(DisplayTarget& target) {
  starts_.assign(1, api::RowPosition{});
  shown_ = 0;
  sort_column_ = -1;
  filter_ = RowFilter{};
  view_.clear();
  std::vector<CellKind> kinds;
  QStringList headings;
  for (const api::Column& c : cursor_->schema().columns) {
    headings.push_back(FromStd(c.name));
    kinds.push_back(KindOf(c.type));
  }
  target.SetColumns(headings);
  target.SetColumnKinds(kinds);
  target.SetTotalRows(total_rows);
  target.SetFilterState(false, 0);
  Show(target);
}

void TablePager::Next(DisplayTarget& target) {
  if (!more_) return;
  if (!InMemory() && shown_ + 1 >= starts_.size()) return;
  ++shown_;
  Show(target);
}

void TablePager::Previous(DisplayTarget& target) {
  if (shown_ == 0) return;
  --shown_;
  Show(target);
}

void TablePager::Refresh(DisplayTarget& target) { Show(target); }

bool TablePager::LoadAll() {
  if (loaded_) return true;
  if (total_rows && *total_rows > static_cast<std::int64_t>(kSortableRows)) return false;
  std::vector<Record> rows;
  cursor_->Seek(api::RowPosition{});
  while (cursor_->Next()) {
    if (rows.size() >= kSortableRows) break;
    rows.push_back(Record{Cells(), cursor_->Position()});
  }
  const bool complete = cursor_->status().ok() && rows.size() < kSortableRows;
  cursor_->Seek(starts_[std::min(shown_, starts_.size() - 1)]);
  if (!complete) return false;
  all_ = std::move(rows);
  loaded_ = true;
  return true;
}

void TablePager::Arrange() {
  view_.clear();
  for (std::size_t i = 0; i < all_.size(); ++i)
    if (RowMatches(filter_, all_[i].cells)) view_.push_back(i);
  if (sort_column_ < 0) return;
  const auto index = static_cast<std::size_t>(sort_column_);
  const CellKind kind = KindOf(cursor_->schema().columns[index].type);
  std::stable_sort(view_.begin(), view_.end(), [&](std::size_t x, std::size_t y) {
    const std::vector<GridCell>& a = all_[x].cells;
    const std::vector<GridCell>& b = all_[y].cells;
    if (index >= a.size() || index >= b.size()) return a.size() < b.size();
    return ascending_ ? CellBefore(kind, a[index], b[index]) : CellBefore(kind, b[index], a[index]);
  });
}

bool TablePager::SortAll(int column, bool ascending, DisplayTarget& target) {
  const std::vector<api::Column>& columns = cursor_->schema().columns;
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) return false;
  if (!LoadAll()) return false;
  sort_column_ = column;
  ascending_ = ascending;
  Arrange();
  shown_ = 0;
  Show(target);
  return true;
}

bool TablePager::Filter(const RowFilter& filter, DisplayTarget& target) {
  if (filter.Active() && static_cast<std::size_t>(filter.column) >= cursor_->schema().columns.size()) return false;
  if (filter.Active() && !LoadAll()) return false;
  filter_ = filter;
  shown_ = 0;
  if (InMemory()) Arrange();
  if (filter_.Active()) {
    target.SetTotalRows(static_cast<std::int64_t>(view_.size()));
    target.SetFilterState(true, static_cast<std::int64_t>(view_.size()));
  } else {
    target.SetTotalRows(total_rows);
    target.SetFilterState(false, 0);
  }
  Show(target);
  return true;
}

api::Status TablePager::ReadRows(const std::vector<api::RowPosition>& positions,
                                 const std::function<void(const api::Row&)>& use) {
  if (!whole_rows_) {
    api::ReadOptions options;
    options.large_values = api::LargeValues::kAll;
    options.large_values_in_memory = true;
    auto cursor = db_.OpenTable(object_id_, options, nullptr);
    if (!cursor.ok()) return cursor.status();
    whole_rows_ = std::move(cursor).value();
  }
  for (const api::RowPosition& at : positions) {
    whole_rows_->Seek(at);
    if (!whole_rows_->Next() || !(whole_rows_->Position() == at)) {
      if (!whole_rows_->status().ok()) return whole_rows_->status();
      return api::Status::NotFound("a row is no longer where it was read");
    }
    use(whole_rows_->row());
  }
  return api::Status::Ok();
}

}  // namespace vx::app
