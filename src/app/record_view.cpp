#include "app/record_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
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

namespace vx::app {

static_assert(static_cast<std::size_t>(texts::kGridPageRows) == api::kGridPageRows,
              "the view's grid page is the engine's");

namespace {

constexpr int kNullRole = Qt::UserRole + 10;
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
  grid_ = new QTableWidget(tabs_);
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
  // Ctrl+C copies the selected rows, not the one current cell.
  grid_->installEventFilter(this);

  script_ = new QPlainTextEdit(stack_);
  script_->setObjectName(QStringLiteral("scriptView"));
  script_->setReadOnly(true);
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);
  script_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
  tabs_->addTab(grid_, Text(texts::kRowsTab));
  tabs_->addTab(structure_page, Text(texts::kStructureTab));
  stack_->addWidget(tabs_);
  stack_->addWidget(script_);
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
  stack_->setCurrentWidget(script_);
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
}

QString CQuorvelRightListView::SelectedRowsText(bool with_headings, bool csv) const {
  std::vector<int> rows;
  for (const QModelIndex& index : grid_->selectionModel()->selectedRows()) rows.push_back(index.row());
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
  menu->addSeparator();
  menu->addAction(Text(texts::kSelectAll), grid_, &QTableWidget::selectAll);
  for (QAction* a : {with, rows, csv}) a->setEnabled(any);
  return menu;
}

}  // namespace vx::app
