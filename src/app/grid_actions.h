// What the grid's context menu and double click do with the engine: copy
// the selected rows as INSERT statements, show a cell's whole value, and
// export the selected rows or the whole shown table into a file.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/export_runner.h"
#include "app/grid_export.h"

class QDialog;
class QWidget;

namespace vx::app {

class CQuorvelRightListView;
class EngineSession;
class ValueViewer;

class GridActions : public QObject {
  Q_OBJECT
 public:
  // `shown_session` names the session whose table the grid shows (null: none).
  GridActions(CQuorvelRightListView& view, std::function<EngineSession*()> shown_session, QWidget* window);

  // Runs a dialog (the frame's, which tests replace).
  std::function<int(QDialog&)> run_modal;
  // Asks where an export goes (a file dialog; tests replace it): the
  // caption, the type filters, and the suggested name.
  std::function<QString(const QString&, const QString&, const QString&)> ask_save_path;
  // A line for the status bar.
  std::function<void(const QString&)> show_status;
  // Told on the export's worker thread after every row it wrote (tests stop
  // an export at a known row).
  std::function<void(ExportProgress&, std::uint64_t)> on_export_row;

  // The INSERT statements of the selected rows (empty: none, or they could
  // not be read; the reason was shown).
  QString SelectionAsInsert();
  void CopySelectionAsInsert();
  // The window for one cell's whole value; null without a readable row.
  std::unique_ptr<ValueViewer> ViewerFor(int row, int column);
  void ViewValue(int row, int column);

  // Each runs off the window's thread with a progress dialog and Stop; a
  // stopped export leaves its file marked incomplete (a file beside it).
  GridExportResult ExportTableTo(const QString& path, bool replace);
  GridExportResult ExportSelectionTo(const QString& path, bool replace);
  // Ask for a file, export, and say how it went.
  void ExportTable();
  void ExportSelection();

 private:
  void Report(const GridExportResult& result, const QString& path);
  GridExportResult RunOffThread(const QString& path, std::uint64_t total,
                                const std::function<GridExportResult(api::Progress&)>& work);
  EngineSession* Session() const { return shown_session_ ? shown_session_() : nullptr; }
  TablePager* Pager() const;
  QString AskPath(const QString& caption, const QString& filters);

  CQuorvelRightListView& view_;
  std::function<EngineSession*()> shown_session_;
  QWidget* window_;
};

}  // namespace vx::app
