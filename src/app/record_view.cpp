#include "app/record_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "api/record_pages.h"
#include "app/app_texts.h"
#include "app/qt_text.h"

namespace vx::app {

static_assert(static_cast<std::size_t>(texts::kGridPageRows) == api::kGridPageRows,
              "the view's grid page is the engine's");

namespace {
constexpr int kHeaderHeight = 20;
constexpr int kBandHeight = 30;
}  // namespace

CQuorvelRightListView::CQuorvelRightListView(QWidget* parent) : QWidget(parent) {
  header_ = new QLabel(Text(texts::kScriptCaption), this);
  header_->setStyleSheet(QStringLiteral("background-color: rgb(249, 249, 249); padding-left: 4px;"));

  grid_ = new QTableWidget(this);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setShowGrid(true);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->verticalHeader()->hide();
  // One line per record, as a report list shows it.
  grid_->setWordWrap(false);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->setSortingEnabled(false);
  grid_->horizontalHeader()->setSectionsClickable(true);
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CQuorvelRightListView::SortByColumn);

  script_ = new QPlainTextEdit(this);
  script_->setReadOnly(true);
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);
  script_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  script_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  script_->setStyleSheet(QStringLiteral("background-color: white;"));
  script_->hide();
  header_->hide();

  band_ = new QWidget(this);
  band_->setAutoFillBackground(true);
  QPalette p = band_->palette();
  p.setColor(QPalette::Window, QColor(249, 249, 249));
  band_->setPalette(p);
  count_label_ = new QLabel(band_);
  page_label_ = new QLabel(band_);
  page_label_->setAlignment(Qt::AlignCenter);

  previous_ = new QPushButton(Text(texts::kPreviousRecords), this);
  next_ = new QPushButton(Text(texts::kNextRecords), this);
  stop_ = new QPushButton(Text(texts::kStop), this);
  refresh_ = new QPushButton(Text(texts::kRefresh), this);
  for (QPushButton* b : {previous_, next_, stop_, refresh_}) b->setEnabled(false);

  connect(next_, &QPushButton::clicked, this, &CQuorvelRightListView::OnNext);
  connect(previous_, &QPushButton::clicked, this, &CQuorvelRightListView::OnPrevious);
  connect(stop_, &QPushButton::clicked, this, &CQuorvelRightListView::OnStop);
  connect(refresh_, &QPushButton::clicked, this, &CQuorvelRightListView::OnRefresh);
  Relayout();
}

void CQuorvelRightListView::Relayout() {
  const int w = width();
  const int h = height();
  header_->setGeometry(0, 0, w, kHeaderHeight);
  grid_->setGeometry(0, 0, w, std::max(0, h - kBandHeight));
  script_->setGeometry(0, kHeaderHeight, w, std::max(0, h - kHeaderHeight));
  band_->setGeometry(0, std::max(0, h - kBandHeight), w, kBandHeight);
  count_label_->setGeometry(5, 10, 240, 16);
  page_label_->setGeometry(350, 10, 100, 16);
  const int top = h - 22;
  previous_->setGeometry(250, top, 100, 20);
  next_->setGeometry(450, top, 100, 20);
  stop_->setGeometry(600, top, 50, 20);
  refresh_->setGeometry(680, top, 50, 20);
  for (QWidget* wdg : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(next_),
                       static_cast<QWidget*>(stop_), static_cast<QWidget*>(refresh_)})
    wdg->raise();
}

void CQuorvelRightListView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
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
}

void CQuorvelRightListView::ShowGrid() {
  script_->clear();
  script_->hide();
  header_->hide();
  grid_->show();
  band_->show();
  for (QPushButton* b : {previous_, next_, stop_, refresh_}) b->show();
}

void CQuorvelRightListView::ShowScript(const QString& text) {
  grid_->hide();
  band_->hide();
  for (QPushButton* b : {previous_, next_, stop_, refresh_}) b->hide();
  header_->show();
  script_->show();
  script_->setPlainText(ForDisplay(text));
}

void CQuorvelRightListView::SetColumns(const QStringList& headings) {
  grid_->clear();
  grid_->setRowCount(0);
  grid_->setColumnCount(static_cast<int>(headings.size()));
  grid_->setHorizontalHeaderLabels(headings);
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnWidth(c, 100);
}

bool CQuorvelRightListView::AddRow(const QStringList& cells) {
  if (grid_->rowCount() >= texts::kGridPageRows) return false;
  const int r = grid_->rowCount();
  grid_->insertRow(r);
  const int n = std::min(static_cast<int>(cells.size()), grid_->columnCount());
  for (int c = 0; c < n; ++c) grid_->setItem(r, c, new QTableWidgetItem(cells[c]));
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
}

void CQuorvelRightListView::UpdateRecordCount(bool clear) {
  if (!clear && grid_->isVisibleTo(this)) {
    count_text_ = FromStd(api::RecordCountText(page_number_, static_cast<std::size_t>(grid_->rowCount())));
  } else {
    count_text_.clear();
  }
  count_label_->setText(count_text_);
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

void CQuorvelRightListView::SortByColumn(int column) {
  const int rows = grid_->rowCount();
  const int cols = grid_->columnCount();
  if (column < 0 || column >= cols || rows < 2) return;
  std::vector<QList<QTableWidgetItem*>> taken(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) taken[static_cast<std::size_t>(r)].push_back(grid_->takeItem(r, c));
  std::stable_sort(taken.begin(), taken.end(), [column](const QList<QTableWidgetItem*>& a, const QList<QTableWidgetItem*>& b) {
    const QString ta = a[column] ? a[column]->text() : QString();
    const QString tb = b[column] ? b[column]->text() : QString();
    return QString::compare(ta, tb, Qt::CaseSensitive) < 0;
  });
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) grid_->setItem(r, c, taken[static_cast<std::size_t>(r)][c]);
}

}  // namespace vx::app
