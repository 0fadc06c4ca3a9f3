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
#include "writers/table_export.h"

namespace vx::app {

GridActions::GridActions(CQuorvelRightListView& view, EngineSession& session, QWidget* window)
    : QObject(window), view_(view), session_(session), window_(window) {
  connect(&view_, &CQuorvelRightListView::copyInsertRequested, this, &GridActions::CopySelectionAsInsert);
  connect(&view_, &CQuorvelRightListView::valueRequested, this, &GridActions::ViewValue);
  connect(&view_, &CQuorvelRightListView::exportTableRequested, this, &GridActions::ExportTable);
  connect(&view_, &CQuorvelRightListView::exportSelectionRequested, this, &GridActions::ExportSelection);
}

QString GridActions::SelectionAsInsert() {
  TablePager* pager = session_.ShownPager();
  const std::vector<api::RowPosition> positions = view_.SelectedPositions();
  if (!pager || positions.empty()) return {};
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
  TablePager* pager = session_.ShownPager();
  const auto at = view_.PositionOfRow(row);
  if (!pager || !at || column < 0 || static_cast<std::size_t>(column) >= pager->schema().columns.size())
    return nullptr;
  const api::Column& shown = pager->schema().columns[static_cast<std::size_t>(column)];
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

GridExportResult GridActions::ExportTableTo(const QString& path, bool replace) {
  TablePager* pager = session_.ShownPager();
  if (!pager) return {};
  return vx::app::ExportTable(*pager, ToStd(path), ExportFormatOf(path), replace, nullptr);
}

GridExportResult GridActions::ExportSelectionTo(const QString& path, bool replace) {
  TablePager* pager = session_.ShownPager();
  if (!pager) return {};
  return ExportRows(*pager, view_.SelectedPositions(), ToStd(path), ExportFormatOf(path), replace);
}

QString GridActions::AskPath(const QString& caption, const QString& filters) {
  TablePager* pager = session_.ShownPager();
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
  TablePager* pager = session_.ShownPager();
  const QString table = pager ? FromStd(pager->schema().label) : QString();
  if (!result.ok) {
    Prompts::Inform(window_, Text(texts::kExportFailed).arg(table, result.message), Prompts::Icon::Error);
    return;
  }
  if (show_status) show_status(Text(texts::kExported).arg(table).arg(result.rows).arg(path));
}

void GridActions::ExportTable() {
  if (!session_.ShownPager()) return;
  const QString path = AskPath(Text(texts::kExportTable).remove(QChar(0x2026)), Text(texts::kExportTableFilter));
  if (path.isEmpty()) return;
  // Only a name the person agreed to replace is replaced.
  const bool replace = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
  Report(ExportTableTo(path, replace), path);
}

void GridActions::ExportSelection() {
  if (!session_.ShownPager() || view_.SelectedPositions().empty()) return;
  const QString path = AskPath(Text(texts::kExportSelection).remove(QChar(0x2026)), Text(texts::kExportRowsFilter));
  if (path.isEmpty()) return;
  const bool replace = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
  Report(ExportSelectionTo(path, replace), path);
}

}  // namespace vx::app
