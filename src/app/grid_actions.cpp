#include "app/grid_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QTableWidget>

#include "api/database.h"
#include "api/value_format.h"
#include "app/app_texts.h"
#include "app/engine_session.h"
#include "app/insert_text.h"
#include "app/prompts.h"
#include "app/qt_text.h"
#include "app/record_view.h"
#include "app/table_pager.h"
#include "app/value_viewer.h"
#include "writers/incomplete_mark.h"
#include "writers/table_export.h"

namespace vx::app {

GridActions::GridActions(CQuorvelRightListView& view, std::function<EngineSession*()> shown_session,
                         QWidget* window)
    : QObject(window), view_(view), shown_session_(std::move(shown_session)), window_(window) {
  connect(&view_, &CQuorvelRightListView::copyInsertRequested, this, &GridActions::CopySelectionAsInsert);
  connect(&view_, &CQuorvelRightListView::valueRequested, this, &GridActions::ViewValue);
  connect(&view_, &CQuorvelRightListView::exportTableRequested, this, &GridActions::ExportTable);
  connect(&view_, &CQuorvelRightListView::exportSelectionRequested, this, &GridActions::ExportSelection);
}

TablePager* GridActions::Pager() const {
  EngineSession* session = Session();
  return session ? session->ShownPager() : nullptr;
}

QString GridActions::SelectionAsInsert() {
  TablePager* pager = Pager();
  const std::vector<api::RowPosition> positions = view_.SelectedPositions();
  if (!pager || positions.empty()) return {};
  const auto scope = Session()->EnterScratch();
  InsertText statements(pager->schema(), static_cast<int>(pager->database().version_family()));
  const api::Status read = pager->ReadRows(positions, [&](const api::Row& row) { statements.Add(row); });
  if (!read.ok()) {
    Prompts::Inform(window_, Text(texts::kRowsUnread).arg(FromStd(read.message())), Prompts::Icon::Error);
    return {};
  }
  return FromStd(statements.Text());
}

void GridActions::CopySelectionAsInsert() {
  const QString text = SelectionAsInsert();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

std::unique_ptr<ValueViewer> GridActions::ViewerFor(int row, int column) {
  TablePager* pager = Pager();
  const auto at = view_.PositionOfRow(row);
  if (!pager || !at || column < 0 || static_cast<std::size_t>(column) >= pager->schema().columns.size())
    return nullptr;
  const api::Column& shown = pager->schema().columns[static_cast<std::size_t>(column)];
  const auto scope = Session()->EnterScratch();
  CellValue value;
  value.binary = view_.KindOfColumn(column) == CellKind::kBinary;
  const api::Status read = pager->ReadRows({*at}, [&](const api::Row& row) {
    ExportValue exact;
    api::FormatExportText(row[static_cast<std::size_t>(column)], shown, exact);
    if (exact.IsNull()) {
      value.binary = false;
      value.text = QStringLiteral("NULL");
    } else if (value.binary) {
      value.bytes = QByteArray::fromHex(QByteArray::fromStdString(exact.text));
    } else {
      value.text = FromStd(exact.text);
    }
  });
  if (!read.ok()) {
    Prompts::Inform(window_, Text(texts::kRowsUnread).arg(FromStd(read.message())), Prompts::Icon::Error);
    return nullptr;
  }
  const QString title = FromStd(pager->schema().label) + QStringLiteral(" \u2014 ") + FromStd(shown.name);
  return std::make_unique<ValueViewer>(title, value, window_);
}

void GridActions::ViewValue(int row, int column) {
  std::unique_ptr<ValueViewer> viewer = ViewerFor(row, column);
  if (!viewer) return;
  if (run_modal)
    run_modal(*viewer);
  else
    viewer->exec();
}

GridExportResult GridActions::RunOffThread(const QString& path, std::uint64_t total,
                                          const std::function<GridExportResult(api::Progress&)>& work) {
  EngineSession* session = Session();
  TablePager* pager = Pager();
  if (!session || !pager) return {};
  // A mark an earlier stopped export left would speak of this file.
  ClearIncompleteFile(ToStd(path));
  ExportProgress progress;
  progress.on_row = on_export_row;
  const QString label = Text(texts::kExportingTable).arg(FromStd(pager->schema().label), QFileInfo(path).fileName());
  GridExportResult result = RunExport(window_, label, total, *session, progress, work);
  if (result.stopped) {
    result.ok = false;
    result.marked = MarkIncompleteFile(ToStd(path), texts::kStoppedBy);
  }
  return result;
}

GridExportResult GridActions::ExportTableTo(const QString& path, bool replace) {
  TablePager* pager = Pager();
  if (!pager) return {};
  const std::uint64_t total = pager->total_rows.value_or(0) > 0 ? static_cast<std::uint64_t>(*pager->total_rows) : 0;
  return RunOffThread(path, total, [pager, path, replace](api::Progress& progress) {
    return vx::app::ExportTable(*pager, ToStd(path), ExportFormatOf(path), replace, &progress);
  });
}

GridExportResult GridActions::ExportSelectionTo(const QString& path, bool replace) {
  TablePager* pager = Pager();
  if (!pager) return {};
  const std::vector<api::RowPosition> positions = view_.SelectedPositions();
  return RunOffThread(path, positions.size(), [pager, positions, path, replace](api::Progress& progress) {
    return ExportRows(*pager, positions, ToStd(path), ExportFormatOf(path), replace, &progress);
  });
}

QString GridActions::AskPath(const QString& caption, const QString& filters) {
  TablePager* pager = Pager();
  const QString suggested = pager ? FromStd(SafeFileName(pager->schema().label)) + QStringLiteral(".csv") : QString();
  if (ask_save_path) return ask_save_path(caption, filters, suggested);
  // The file dialog asks before an existing file is replaced.
  QString chosen_filter;
  QString path = QFileDialog::getSaveFileName(window_, caption, suggested, filters, &chosen_filter);
  if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
    if (chosen_filter.contains(QStringLiteral("*.jsonl"))) path += QStringLiteral(".jsonl");
    else if (chosen_filter.contains(QStringLiteral("*.sqlite"))) path += QStringLiteral(".sqlite");
    else path += QStringLiteral(".csv");
  }
  return path;
}

void GridActions::Report(const GridExportResult& result, const QString& path) {
  TablePager* pager = Pager();
  const QString table = pager ? FromStd(pager->schema().label) : QString();
  if (result.stopped) {
    const QString mark = QFileInfo(FromStd(IncompleteMarkOf(ToStd(path)))).fileName();
    Prompts::Inform(window_, Text(result.marked ? texts::kExportStopped : texts::kExportStoppedUnmarked)
                                 .arg(table)
                                 .arg(result.rows)
                                 .arg(path, mark));
    return;
  }
  if (!result.ok) {
    Prompts::Inform(window_, Text(texts::kExportFailed).arg(table, result.message), Prompts::Icon::Error);
    return;
  }
  if (show_status) show_status(Text(texts::kExported).arg(table).arg(result.rows).arg(path));
}

void GridActions::ExportTable() {
  if (!Pager()) return;
  const QString path = AskPath(Text(texts::kExportTable).remove(QChar(0x2026)), Text(texts::kExportTableFilter));
  if (path.isEmpty()) return;
  // Only a name the person agreed to replace is replaced.
  const bool replace = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
  Report(ExportTableTo(path, replace), path);
}

void GridActions::ExportSelection() {
  if (!Pager() || view_.SelectedPositions().empty()) return;
  const QString path = AskPath(Text(texts::kExportSelection).remove(QChar(0x2026)), Text(texts::kExportRowsFilter));
  if (path.isEmpty()) return;
  const bool replace = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
  Report(ExportSelectionTo(path, replace), path);
}

}  // namespace vx::app
