#include "app/record_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "api/record_pages.h"
#include "app/app_texts.h"
#include "app/cell_order.h"
#include "app/qt_text.h"
#include "app/script_pane.h"
#include "app/sql_highlighter.h"

namespace vx::app {

static_assert(static_cast<std::size_t>(texts::kGridPageRows) == api::kGridPageRows,
              "the view's grid page is the engine's");

namespace {

constexpr int kNullRole = Qt::UserRole + 10;
// Where a row was read, on its first cell.
constexpr int kPageRole = Qt::UserRole + 11;
constexpr int kSlotRole = Qt::UserRole + 12;
constexpr int kMaxFittedColumnWidth = 320;

GridCell CellOf(const QTableWidgetItem* item) {
  if (!item) return {};
  return GridCell{item->text(), item->data(kNullRole).toBool()};
}

QString CsvEscaped(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A cell's text on one clipboard line: tabs and line ends would split it.
QString TabField(const QString& text) {
  QString flat = text;
  flat.replace(QLatin1Char('\t'), QLatin1Char(' '));
  flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return flat;
}

}  // namespace

CQuorvelRightListView::CQuorvelRightListView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  header_ = new QLabel(Text(texts::kScriptCaption), this);
  header_->setContentsMargins(4, 2, 4, 2);
  header_->hide();
  layout->addWidget(header_);

  stack_ = new QStackedWidget(this);
  tabs_ = new QTabWidget(stack_);
  tabs_->setDocumentMode(true);
  auto* rows_page = new QWidget(tabs_);
  auto* rows_layout = new QVBoxLayout(rows_page);
  rows_layout->setContentsMargins(0, 0, 0, 0);
  rows_layout->setSpacing(0);
  auto* filter_bar = new QWidget(rows_page);
  filter_bar->setObjectName(QStringLiteral("filterBar"));
  auto* filter_layout = new QHBoxLayout(filter_bar);
  filter_layout->setContentsMargins(4, 2, 4, 2);
  filter_column_ = new QComboBox(filter_bar);
  filter_column_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  filter_mode_ = new QComboBox(filter_bar);
  filter_mode_->addItems({Text(texts::kFilterContains), Text(texts::kFilterEquals)});
  filter_text_ = new QLineEdit(filter_bar);
  filter_text_->setObjectName(QStringLiteral("rowFilter"));
  filter_text_->setPlaceholderText(Text(texts::kRowFilterPlaceholder));
  filter_clear_ = new QPushButton(Text(texts::kFilterClear), filter_bar);
  filter_clear_->setAutoDefault(false);
  filter_clear_->setEnabled(false);
  filter_state_ = new QLabel(filter_bar);
  filter_state_->setObjectName(QStringLiteral("filterState"));
  QFont strong = filter_state_->font();
  strong.setBold(true);
  filter_state_->setFont(strong);
  filter_layout->addWidget(new QLabel(Text(texts::kFilterLabel), filter_bar));
  filter_layout->addWidget(filter_column_);
  filter_layout->addWidget(filter_mode_);
  filter_layout->addWidget(filter_text_, 1);
  filter_layout->addWidget(filter_clear_);
  filter_layout->addWidget(filter_state_);
  rows_layout->addWidget(filter_bar);
  connect(filter_text_, &QLineEdit::returnPressed, this, &CQuorvelRightListView::ApplyFilter);
  connect(filter_clear_, &QPushButton::clicked, this, &CQuorvelRightListView::ClearFilter);
  grid_ = new QTableWidget(rows_page);
  rows_layout->addWidget(grid_, 1);
  grid_->setObjectName(QStringLiteral("recordGrid"));
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setShowGrid(true);
  grid_->setAlternatingRowColors(true);
  // One line per record, as a report list shows it; rows are numbered.
  grid_->setWordWrap(false);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->setSortingEnabled(false);
  grid_->horizontalHeader()->setSectionsClickable(true);
  grid_->horizontalHeader()->setSortIndicatorShown(false);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CQuorvelRightListView::OnHeadingClicked);
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    std::unique_ptr<QMenu> menu = ContextMenu();
    menu->exec(grid_->viewport()->mapToGlobal(pos));
  });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, &CQuorvelRightListView::valueRequested);
  // Ctrl+C copies the selected rows, not the one current cell.
  grid_->installEventFilter(this);

  script_pane_ = new ScriptPane(stack_);
  script_ = script_pane_->Editor();
  // A table's columns and CREATE TABLE statement beside its rows.
  auto* structure_page = new QSplitter(Qt::Vertical, tabs_);
  structure_ = new QTableWidget(0, 5, structure_page);
  structure_->setObjectName(QStringLiteral("structureGrid"));
  structure_->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Column"), QStringLiteral("Type"),
                                         QStringLiteral("Identity"), QStringLiteral("Computed")});
  structure_->verticalHeader()->hide();
  structure_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  structure_->setSelectionBehavior(QAbstractItemView::SelectRows);
  structure_->horizontalHeader()->setStretchLastSection(true);
  create_ = new QPlainTextEdit(structure_page);
  create_->setObjectName(QStringLiteral("createStatement"));
  create_->setReadOnly(true);
  create_->setLineWrapMode(QPlainTextEdit::NoWrap);
  create_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  new SqlHighlighter(create_->document());
  tabs_->addTab(rows_page, Text(texts::kRowsTab));
  tabs_->addTab(structure_page, Text(texts::kStructureTab));
  stack_->addWidget(tabs_);
  stack_->addWidget(script_pane_);
  layout->addWidget(stack_, 1);

  band_ = new QWidget(this);
  band_->setObjectName(QStringLiteral("pagingBand"));
  auto* band = new QHBoxLayout(band_);
  band->setContentsMargins(6, 3, 6, 3);
  count_label_ = new QLabel(band_);
  count_label_->setObjectName(QStringLiteral("recordCount"));
  page_label_ = new QLabel(band_);
  page_label_->setAlignment(Qt::AlignCenter);
  previous_ = new QPushButton(Text(texts::kPreviousRecords), band_);
  next_ = new QPushButton(Text(texts::kNextRecords), band_);
  stop_ = new QPushButton(Text(texts::kStop), band_);
  refresh_ = new QPushButton(Text(texts::kRefresh), band_);
  band->addWidget(count_label_);
  band->addStretch(1);
  band->addWidget(previous_);
  band->addWidget(page_label_);
  band->addWidget(next_);
  band->addSpacing(12);
  band->addWidget(stop_);
  band->addWidget(refresh_);
  layout->addWidget(band_);
  for (QPushButton* b : {previous_, next_, stop_, refresh_}) {
    b->setEnabled(false);
    b->setAutoDefault(false);
  }
  // "Page 9999" never moves the buttons.
  page_label_->setMinimumWidth(page_label_->fontMetrics().horizontalAdvance(QStringLiteral("Page 99999")));

  connect(next_, &QPushButton::clicked, this, &CQuorvelRightListView::OnNext);
  connect(previous_, &QPushButton::clicked, this, &CQuorvelRightListView::OnPrevious);
  connect(stop_, &QPushButton::clicked, this, &CQuorvelRightListView::OnStop);
  connect(refresh_, &QPushButton::clicked, this, &CQuorvelRightListView::OnRefresh);
}

bool CQuorvelRightListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
      if (event->type() == QEvent::KeyPress) CopySelectedRows(true);
      event->accept();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CQuorvelRightListView::ResetPaging() {
  UpdateRecordCount(true);
  SetPaging(0, false);
  SetRunning(false);
}

void CQuorvelRightListView::ClearAll() {
  grid_->clear();
  grid_->setRowCount(0);
  grid_->setColumnCount(0);
  script_->clear();
  structure_->setRowCount(0);
  create_->clear();
  kinds_.clear();
  total_rows_.reset();
  SetSortIndicator(-1, Qt::AscendingOrder);
}

void CQuorvelRightListView::ShowGrid() {
  script_->clear();
  header_->hide();
  stack_->setCurrentWidget(tabs_);
  band_->show();
}

void CQuorvelRightListView::ShowScript(const QString& text) {
  band_->hide();
  header_->show();
  stack_->setCurrentWidget(script_pane_);
  script_->setPlainText(ForDisplay(text));
}

void CQuorvelRightListView::SetColumns(const QStringList& headings) {
  grid_->clear();
  grid_->setRowCount(0);
  grid_->setColumnCount(static_cast<int>(headings.size()));
  grid_->setHorizontalHeaderLabels(headings);
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnWidth(c, 100);
  kinds_.assign(static_cast<std::size_t>(headings.size()), CellKind::kText);
  columns_sized_ = false;
  // A new table starts unfiltered; the bar offers its columns.
  const QString chosen = filter_column_->currentText();
  filter_column_->clear();
  filter_column_->addItems(headings);
  if (headings.contains(chosen)) filter_column_->setCurrentText(chosen);
  filter_text_->clear();
  SetFilterState(false, 0);
  SetSortIndicator(-1, Qt::AscendingOrder);
}

void CQuorvelRightListView::SetColumnKinds(const std::vector<CellKind>& kinds) {
  kinds_ = kinds;
  kinds_.resize(static_cast<std::size_t>(grid_->columnCount()), CellKind::kText);
}

bool CQuorvelRightListView::AddRow(const QStringList& cells) {
  std::vector<GridCell> typed;
  for (const QString& c : cells) typed.push_back(GridCell{c, false});
  return AddCells(typed);
}

bool CQuorvelRightListView::AddRecord(const std::vector<GridCell>& cells, const api::RowPosition& at) {
  if (!AddCells(cells)) return false;
  if (QTableWidgetItem* first = grid_->item(grid_->rowCount() - 1, 0)) {
    first->setData(kPageRole, QVariant::fromValue<qulonglong>(at.page));
    first->setData(kSlotRole, at.slot);
  }
  return true;
}

std::optional<api::RowPosition> CQuorvelRightListView::PositionOfRow(int row) const {
  const QTableWidgetItem* first = grid_->item(row, 0);
  if (!first || !first->data(kPageRole).isValid()) return std::nullopt;
  return api::RowPosition{first->data(kPageRole).toULongLong(), first->data(kSlotRole).toInt()};
}

std::vector<api::RowPosition> CQuorvelRightListView::SelectedPositions() const {
  std::vector<int> rows;
  for (const QModelIndex& index : grid_->selectionModel()->selectedRows())
    if (!grid_->isRowHidden(index.row())) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  std::vector<api::RowPosition> out;
  for (int r : rows)
    if (const auto at = PositionOfRow(r)) out.push_back(*at);
  return out;
}

CellKind CQuorvelRightListView::KindOfColumn(int column) const {
  return column >= 0 && static_cast<std::size_t>(column) < kinds_.size() ? kinds_[static_cast<std::size_t>(column)]
                                                                         : CellKind::kText;
}

RowFilter CQuorvelRightListView::CurrentFilter() const {
  RowFilter filter;
  if (filter_text_->text().isEmpty() || filter_column_->currentIndex() < 0) return filter;
  filter.column = filter_column_->currentIndex();
  filter.text = filter_text_->text();
  filter.equals = filter_mode_->currentIndex() == 1;
  return filter;
}

void CQuorvelRightListView::ApplyFilter() {
  if (receivers(SIGNAL(filterRequested())) > 0)
    emit filterRequested();
  else
    FilterPage(CurrentFilter());
}

void CQuorvelRightListView::ClearFilter() {
  filter_text_->clear();
  ApplyFilter();
}

void CQuorvelRightListView::FilterPage(const RowFilter& filter) {
  int shown = 0;
  for (int r = 0; r < grid_->rowCount(); ++r) {
    std::vector<GridCell> cells;
    for (int c = 0; c < grid_->columnCount(); ++c) cells.push_back(CellOf(grid_->item(r, c)));
    const bool keep = RowMatches(filter, cells);
    grid_->setRowHidden(r, !keep);
    shown += keep ? 1 : 0;
  }
  if (filter.Active()) {
    filter_state_->setText(Text(texts::kFilterPageOnly).arg(shown));
    filter_clear_->setEnabled(true);
    page_filter_ = filter;
  } else {
    SetFilterState(false, 0);
  }
}

void CQuorvelRightListView::SetFilterState(bool active, std::int64_t matches) {
  filter_state_->setText(active ? Text(texts::kFilterActive).arg(matches) : QString());
  filter_clear_->setEnabled(active);
  page_filter_ = RowFilter{};
}

QString CQuorvelRightListView::FilterStateText() const { return filter_state_->text(); }

bool CQuorvelRightListView::AddCells(const std::vector<GridCell>& cells) {
  if (grid_->rowCount() >= texts::kGridPageRows) return false;
  const int r = grid_->rowCount();
  grid_->insertRow(r);
  const int n = std::min(static_cast<int>(cells.size()), grid_->columnCount());
  const QColor null_colour = palette().color(QPalette::Disabled, QPalette::Text);
  for (int c = 0; c < n; ++c) {
    const GridCell& cell = cells[static_cast<std::size_t>(c)];
    auto* item = new QTableWidgetItem(cell.text);
    const CellKind kind = static_cast<std::size_t>(c) < kinds_.size() ? kinds_[static_cast<std::size_t>(c)] : CellKind::kText;
    if (kind == CellKind::kNumber) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (cell.null) {
      item->setData(kNullRole, true);
      item->setForeground(null_colour);
      QFont italic = item->font();
      italic.setItalic(true);
      item->setFont(italic);
    }
    if (cell.text.size() > 60) item->setToolTip(cell.text.left(2000));
    grid_->setItem(r, c, item);
  }
  return true;
}

void CQuorvelRightListView::ClearRows() { grid_->setRowCount(0); }

int CQuorvelRightListView::RowCount() const { return grid_->rowCount(); }

void CQuorvelRightListView::SetPaging(int page, bool more) {
  next_->setEnabled(more);
  previous_->setEnabled(page > 1);
  if (page != 0) {
    page_number_ = page;
    page_text_ = Text(texts::kPage).arg(page);
  } else {
    page_text_.clear();
  }
  page_label_->setText(page_text_);
}

void CQuorvelRightListView::SetRunning(bool running) {
  stop_->setEnabled(running);
  if (!running) refresh_->setEnabled(false);
  if (!running && !columns_sized_ && grid_->rowCount() > 0) {
    // Columns fit their first page once, within reason; the user's widths
    // are kept from then on.
    columns_sized_ = true;
    grid_->resizeColumnsToContents();
    for (int c = 0; c < grid_->columnCount(); ++c)
      grid_->setColumnWidth(c, std::clamp(grid_->columnWidth(c), 40, kMaxFittedColumnWidth));
  }
  if (!running) NumberRows();
  // Each page of a table too large to filter whole is filtered as shown.
  if (!running && page_filter_.Active()) FilterPage(page_filter_);
}

void CQuorvelRightListView::NumberRows() {
  const int first = (std::max(1, page_number_) - 1) * texts::kGridPageRows;
  QStringList numbers;
  for (int r = 0; r < grid_->rowCount(); ++r) numbers.push_back(QString::number(first + r + 1));
  grid_->setVerticalHeaderLabels(numbers);
}

void CQuorvelRightListView::SetStructure(const TableStructure& structure) {
  structure_->setRowCount(0);
  structure_->setRowCount(static_cast<int>(structure.columns.size()));
  for (int r = 0; r < structure_->rowCount(); ++r) {
    const QStringList& line = structure.columns[r];
    for (int c = 0; c < std::min<int>(static_cast<int>(line.size()), structure_->columnCount()); ++c)
      structure_->setItem(r, c, new QTableWidgetItem(line[c]));
  }
  structure_->resizeColumnsToContents();
  create_->setPlainText(ForDisplay(structure.create_statement));
}

void CQuorvelRightListView::SetTotalRows(std::optional<std::int64_t> total) {
  total_rows_ = total;
  count_label_->setText(CountLabelText());
}

QString CQuorvelRightListView::CountLabelText() const {
  if (count_text_.isEmpty()) return {};
  const qint64 first = static_cast<qint64>(page_number_ - 1) * texts::kGridPageRows;
  const qint64 last = first + grid_->rowCount();
  if (total_rows_ && *total_rows_ >= last && grid_->rowCount() > 0)
    return Text(texts::kRowsOfTotal).arg(first + 1).arg(last).arg(*total_rows_);
  return count_text_;
}

void CQuorvelRightListView::UpdateRecordCount(bool clear) {
  if (!clear && stack_->currentWidget() == tabs_ && band_->isVisibleTo(this)) {
    count_text_ = FromStd(api::RecordCountText(page_number_, static_cast<std::size_t>(grid_->rowCount())));
  } else {
    count_text_.clear();
  }
  count_label_->setText(CountLabelText());
}

void CQuorvelRightListView::OnNext() {
  next_->setEnabled(false);
  previous_->setEnabled(false);
  ++page_number_;
  page_text_ = Text(texts::kPage).arg(page_number_);
  page_label_->setText(page_text_);
  emit nextPageRequested();
}

void CQuorvelRightListView::OnPrevious() {
  next_->setEnabled(false);
  previous_->setEnabled(false);
  page_number_ = std::max(1, page_number_ - 1);
  page_text_ = Text(texts::kPage).arg(page_number_);
  page_label_->setText(page_text_);
  emit previousPageRequested();
}

void CQuorvelRightListView::OnStop() {
  next_->setEnabled(false);
  previous_->setEnabled(false);
  stop_->setEnabled(false);
  refresh_->setEnabled(true);
  emit stopRequested();
}

void CQuorvelRightListView::OnRefresh() {
  refresh_->setEnabled(false);
  emit refreshRequested();
}

void CQuorvelRightListView::OnHeadingClicked(int column) {
  const Qt::SortOrder order =
      column == sort_column_ && sort_order_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  if (receivers(SIGNAL(sortRequested(int, Qt::SortOrder))) > 0) {
    emit sortRequested(column, order);
  } else {
    SortByColumn(column, order);
    SetSortIndicator(column, order);
  }
}

void CQuorvelRightListView::SetSortIndicator(int column, Qt::SortOrder order) {
  sort_column_ = column;
  sort_order_ = order;
  QHeaderView* heading = grid_->horizontalHeader();
  heading->setSortIndicatorShown(column >= 0);
  if (column >= 0) heading->setSortIndicator(column, order);
}

void CQuorvelRightListView::SortByColumn(int column, Qt::SortOrder order) {
  const int rows = grid_->rowCount();
  const int cols = grid_->columnCount();
  if (column < 0 || column >= cols || rows < 2) return;
  const CellKind kind =
      static_cast<std::size_t>(column) < kinds_.size() ? kinds_[static_cast<std::size_t>(column)] : CellKind::kText;
  std::vector<QList<QTableWidgetItem*>> taken(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) taken[static_cast<std::size_t>(r)].push_back(grid_->takeItem(r, c));
  std::stable_sort(taken.begin(), taken.end(),
                   [column, kind, order](const QList<QTableWidgetItem*>& a, const QList<QTableWidgetItem*>& b) {
                     const GridCell x = CellOf(a[column]);
                     const GridCell y = CellOf(b[column]);
                     return order == Qt::AscendingOrder ? CellBefore(kind, x, y) : CellBefore(kind, y, x);
                   });
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) grid_->setItem(r, c, taken[static_cast<std::size_t>(r)][c]);
  // Hidden rows stay with their place, not their row: filter again.
  if (page_filter_.Active()) FilterPage(page_filter_);
}

QString CQuorvelRightListView::SelectedRowsText(bool with_headings, bool csv) const {
  std::vector<int> rows;
  for (const QModelIndex& index : grid_->selectionModel()->selectedRows())
    if (!grid_->isRowHidden(index.row())) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  const int cols = grid_->columnCount();
  auto field = [csv](const QString& text) { return csv ? CsvEscaped(text) : TabField(text); };
  const QString separator = csv ? QStringLiteral(",") : QStringLiteral("\t");
  QStringList lines;
  if (with_headings && !rows.empty()) {
    QStringList headings;
    for (int c = 0; c < cols; ++c) {
      const QTableWidgetItem* h = grid_->horizontalHeaderItem(c);
      headings.push_back(field(h ? h->text() : QString()));
    }
    lines.push_back(headings.join(separator));
  }
  for (int r : rows) {
    QStringList cells;
    for (int c = 0; c < cols; ++c) {
      const GridCell cell = CellOf(grid_->item(r, c));
      // NULL is an empty field in CSV, as the exports write it.
      cells.push_back(csv && cell.null ? QString() : field(cell.text));
    }
    lines.push_back(cells.join(separator));
  }
  return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void CQuorvelRightListView::CopySelectedRows(bool with_headings, bool csv) const {
  const QString text = SelectedRowsText(with_headings, csv);
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

std::unique_ptr<QMenu> CQuorvelRightListView::ContextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  const bool any = grid_->selectionModel() && grid_->selectionModel()->hasSelection();
  QAction* with = menu->addAction(Text(texts::kCopyWithHeadings), this, [this] { CopySelectedRows(true); });
  with->setShortcut(QKeySequence::Copy);
  QAction* rows = menu->addAction(Text(texts::kCopyRows), this, [this] { CopySelectedRows(false); });
  QAction* csv = menu->addAction(Text(texts::kCopyCsv), this, [this] { CopySelectedRows(true, true); });
  QAction* insert = menu->addAction(Text(texts::kCopyInsert), this, [this] { emit copyInsertRequested(); });
  menu->addSeparator();
  const int row = grid_->currentRow();
  const int column = grid_->currentColumn();
  QAction* view = menu->addAction(Text(texts::kViewValue), this, [this, row, column] { emit valueRequested(row, column); });
  view->setEnabled(row >= 0 && column >= 0 && grid_->item(row, column) != nullptr);
  menu->addSeparator();
  QAction* selection =
      menu->addAction(Text(texts::kExportSelection), this, [this] { emit exportSelectionRequested(); });
  QAction* table = menu->addAction(Text(texts::kExportTable), this, [this] { emit exportTableRequested(); });
  table->setEnabled(grid_->columnCount() > 0);
  menu->addSeparator();
  menu->addAction(Text(texts::kSelectAll), grid_, &QTableWidget::selectAll);
  for (QAction* a : {with, rows, csv, insert, selection}) a->setEnabled(any);
  return menu;
}

}  // namespace vx::app
