// The right pane: one grid page of a table's records (at most 500 rows) or
// the script of another object, with the paging buttons and the
// record-count and page texts in a band at the bottom. Cells are shown by
// their column's kind (numbers right-aligned, NULL greyed); rows can be
// copied with or without their headings, filtered by a column's text, and
// each remembers where it was read so the engine can read it again whole.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/display_target.h"
#include "app/row_filter.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

namespace vx::app {

class ScriptPane;

class CQuorvelRightListView : public QWidget, public DisplayTarget {
  Q_OBJECT
 public:
  explicit CQuorvelRightListView(QWidget* parent = nullptr);

  QTableWidget* Grid() const { return grid_; }
  QPlainTextEdit* ScriptView() const { return script_; }
  ScriptPane* Script() const { return script_pane_; }
  QComboBox* FilterColumn() const { return filter_column_; }
  QComboBox* FilterMode() const { return filter_mode_; }
  QLineEdit* FilterField() const { return filter_text_; }
  QPushButton* ClearFilterButton() const { return filter_clear_; }
  // What the filter bar says of an active filter (empty without one).
  QString FilterStateText() const;
  QTabWidget* Tabs() const { return tabs_; }
  QTableWidget* StructureGrid() const { return structure_; }
  QPlainTextEdit* CreateStatementView() const { return create_; }
  QPushButton* PreviousButton() const { return previous_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* StopButton() const { return stop_; }
  QPushButton* RefreshButton() const { return refresh_; }
  const QString& RecordCountText() const { return count_text_; }
  // What the band shows: the record count, with the table's total when known.
  QString CountLabelText() const;
  const QString& PageText() const { return page_text_; }
  int PageNumber() const { return page_number_; }

  // Before every Open and object display: empty texts, buttons off.
  void ResetPaging();
  // Empties the grid (rows and columns) and the script view.
  void ClearAll();

  // DisplayTarget
  void ShowGrid() override;
  void ShowScript(const QString& text) override;
  void SetColumns(const QStringList& headings) override;
  void SetColumnKinds(const std::vector<CellKind>& kinds) override;
  bool AddRow(const QStringList& cells) override;
  bool AddCells(const std::vector<GridCell>& cells) override;
  bool AddRecord(const std::vector<GridCell>& cells, const api::RowPosition& at) override;
  void SetFilterState(bool active, std::int64_t matches) override;
  void ClearRows() override;
  int RowCount() const override;
  void SetPaging(int page, bool more) override;
  void SetRunning(bool running) override;
  void UpdateRecordCount(bool clear) override;
  void SetTotalRows(std::optional<std::int64_t> total) override;
  void SetStructure(const TableStructure& structure) override;

  // Sorts the rows of the page by one column, by the column's kind.
  void SortByColumn(int column, Qt::SortOrder order = Qt::AscendingOrder);
  // Shows the sort arrow on a column (-1: none).
  void SetSortIndicator(int column, Qt::SortOrder order);

  // The selected rows (every column, in row order) as tab-separated lines,
  // headings first when asked; CSV fields when `csv`.
  QString SelectedRowsText(bool with_headings, bool csv = false) const;
  void CopySelectedRows(bool with_headings, bool csv = false) const;
  // Where the selected rows (shown ones, in row order) were read; rows
  // added without a position are left out.
  std::vector<api::RowPosition> SelectedPositions() const;
  std::optional<api::RowPosition> PositionOfRow(int row) const;
  // The column's kind (text when never said).
  CellKind KindOfColumn(int column) const;

  // The filter the bar describes (inactive when its text is empty).
  RowFilter CurrentFilter() const;
  // Applies the bar's filter: asks for it over the whole table, or
  // filters the page when nobody answers.
  void ApplyFilter();
  void ClearFilter();
  // Hides the page's rows the filter does not keep (the table is too
  // large to filter whole).
  void FilterPage(const RowFilter& filter);
  // The grid's context menu (built fresh each time; shown by a right click).
  std::unique_ptr<QMenu> ContextMenu();

 signals:
  void nextPageRequested();
  void previousPageRequested();
  void refreshRequested();
  void stopRequested();
  // A heading was clicked: sort by this column in this order.
  void sortRequested(int column, Qt::SortOrder order);
  // The filter bar changed: CurrentFilter() over the whole table.
  void filterRequested();
  void copyInsertRequested();
  void exportSelectionRequested();
  void exportTableRequested();
  // A cell's whole value is wanted (double click, View Value).
  void valueRequested(int row, int column);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnNext();
  void OnPrevious();
  void OnStop();
  void OnRefresh();
  void OnHeadingClicked(int column);
  void NumberRows();

  QLabel* header_;
  QStackedWidget* stack_;
  QTabWidget* tabs_;
  QTableWidget* grid_;
  QTableWidget* structure_;
  QPlainTextEdit* create_;
  ScriptPane* script_pane_;
  QPlainTextEdit* script_;
  QComboBox* filter_column_;
  QComboBox* filter_mode_;
  QLineEdit* filter_text_;
  QPushButton* filter_clear_;
  QLabel* filter_state_;
  RowFilter page_filter_;
  QWidget* band_;
  QLabel* count_label_;
  QLabel* page_label_;
  QPushButton* previous_;
  QPushButton* next_;
  QPushButton* stop_;
  QPushButton* refresh_;
  QString count_text_;
  QString page_text_;
  int page_number_ = 1;
  std::vector<CellKind> kinds_;
  std::optional<std::int64_t> total_rows_;
  bool columns_sized_ = false;
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

}  // namespace vx::app
