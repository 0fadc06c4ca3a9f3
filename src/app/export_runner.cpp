#include "app/export_runner.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <thread>

#include "app/app_texts.h"
#include "app/engine_session.h"
#include "app/qt_text.h"

namespace vx::app {

void ExportProgress::Step() {
  const std::uint64_t rows = rows_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (on_row) on_row(*this, rows);
}

GridExportResult RunExport(QWidget* parent, const QString& label, std::uint64_t total, const EngineSession& session,
                           ExportProgress& progress, const std::function<GridExportResult(api::Progress&)>& work) {
  QProgressDialog dialog(parent);
  dialog.setWindowTitle(Text(texts::kExporting));
  dialog.setLabelText(label);
  dialog.setCancelButtonText(Text(texts::kStopExport));
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setMinimumDuration(0);
  dialog.setWindowModality(Qt::WindowModal);
  // A catalogue count the table outgrew must not stall the bar at its end.
  const int maximum = total > 0 && total < 1'000'000'000 ? static_cast<int>(total) : 0;
  dialog.setRange(0, maximum);
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&progress, &dialog] {
    progress.RequestStop();
    dialog.setLabelText(Text(texts::kStoppingExport));
  });

  QEventLoop loop;
  QTimer tick;
  tick.setInterval(100);
  QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
    const std::uint64_t rows = progress.Rows();
    if (maximum > 0) dialog.setValue(static_cast<int>(std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(maximum))));
    if (!progress.StopRequested()) dialog.setLabelText(label + QStringLiteral("\n") + Text(texts::kRowsSoFar).arg(rows));
  });

  GridExportResult result;
  std::thread worker([&] {
    // The scratch folder is the calling thread's: this backup's, here too.
    const auto scope = session.EnterScratch();
    try {
      result = work(progress);
    } catch (const std::exception& e) {
      result = GridExportResult{};
      result.message = FromStd(e.what());
    }
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  dialog.show();
  tick.start();
  loop.exec();
  worker.join();
  tick.stop();
  dialog.hide();
  return result;
}

}  // namespace vx::app
