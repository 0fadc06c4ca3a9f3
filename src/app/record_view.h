// The right pane: one grid page of a table's records (at most 500 rows) or
// the script of another object, with the paging buttons and the
// record-count and page texts in a band at the bottom.
#pragma once

#include <QWidget>

#include "app/display_target.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vx::app {

class CQuorvelRightListView : public QWidget, public DisplayTarget {
  Q_OBJECT
 public:
  explicit CQuorvelRightListView(QWidget* parent = nullptr);

  QTableWidget* Grid() const { return grid_; }
  QPlainTextEdit* ScriptView() const { return script_; }
  QPushButton* PreviousButton() const { return previous_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* StopButton() const { return stop_; }
  QPushButton* RefreshButton() const { return refresh_; }
  const QString& RecordCountText() const { return count_text_; }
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
  bool AddRow(const QStringList& cells) override;
  void ClearRows() override;
  int RowCount() const override;
  void SetPaging(int page, bool more) override;
  void SetRunning(bool running) override;
  void UpdateRecordCount(bool clear) override;

  // Sorts the rows of the page by one column, code unit by code unit.
  void SortByColumn(int column);

 signals:
  void nextPageRequested();
  void previousPageRequested();
  void refreshRequested();
  void stopRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnNext();
  void OnPrevious();
  void OnStop();
  void OnRefresh();
  void Relayout();

  QLabel* header_;
  QTableWidget* grid_;
  QPlainTextEdit* script_;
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
};

}  // namespace vx::app
