// Runs one export from the grid on a worker thread while a progress dialog
// with a Stop button shows, so the window stays painted and Stop is
// answered at once. Stop ends the export at a whole row.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

#include "api/options.h"
#include "app/grid_export.h"

class QWidget;

namespace vx::app {

class EngineSession;

// The rows an export wrote and its Stop flag, shared by the worker thread
// (which reads and writes) and the window (which shows and stops).
class ExportProgress final : public api::Progress {
 public:
  void Step() override;
  bool StopRequested() override { return stop_.load(std::memory_order_relaxed); }
  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
  std::uint64_t Rows() const { return rows_.load(std::memory_order_relaxed); }

  // Told on the worker thread after every row written (the row count).
  std::function<void(ExportProgress&, std::uint64_t)> on_row;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> rows_{0};
};

// Runs `work` on a worker thread, in `session`'s scratch folder, while a
// window-modal dialog under `parent` counts the rows (out of `total` when
// known, else 0) and offers Stop. Returns what `work` returned.
GridExportResult RunExport(QWidget* parent, const QString& label, std::uint64_t total, const EngineSession& session,
                           ExportProgress& progress, const std::function<GridExportResult(api::Progress&)>& work);

}  // namespace vx::app
