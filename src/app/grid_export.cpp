#include "app/grid_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include "api/database.h"
#include "app/qt_text.h"
#include "app/table_pager.h"
#include "support/new_file.h"
#include "writers/restore_driver.h"
#include "writers/restore_plan.h"
#include "writers/sqlite_target.h"
#include "writers/table_export.h"

namespace vx::app {

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A new file for the export, or null with the reason in `message`.
FilePtr CreateOutput(const std::string& path, bool replace, QString& message) {
  const int fd = CreateNewFile(path, replace);
  FilePtr out(fd < 0 ? nullptr : ::fdopen(fd, "wb"), &std::fclose);
  if (!out) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    message = QStringLiteral("%1 cannot be written: %2")
                  .arg(FromStd(path), error == EEXIST ? QStringLiteral("it exists already")
                                                      : FromStd(std::strerror(error)));
  }
  return out;
}

bool Close(FilePtr& out) {
  bool ok = std::fflush(out.get()) == 0;
  if (std::fclose(out.release()) != 0) ok = false;
  return ok;
}

ExportFormat TextFormat(GridExportFormat format) {
  return format == GridExportFormat::kJsonLines ? ExportFormat::kJsonLines : ExportFormat::kCsv;
}

// Stop and the row count of a SQLite export, through the progress.
class RestoreProgress final : public RestoreObserver {
 public:
  explicit RestoreProgress(api::Progress* progress) : progress_(progress) {}
  void RowsDone(std::uint64_t rows, std::uint64_t) override {
    for (; progress_ && told_ < rows; ++told_) progress_->Step();
  }
  bool StopRequested() override { return progress_ && progress_->StopRequested(); }

 private:
  api::Progress* progress_;
  std::uint64_t told_ = 0;
};

GridExportResult ExportToSqlite(TablePager& pager, const std::string& path, bool replace, api::Progress* progress) {
  GridExportResult result;
  api::Database& db = pager.database();
  const std::vector<std::string> labels{pager.schema().label};
  const RestorePlan plan = BuildRestorePlan(db, &labels);
  if (plan.tables.empty()) {
    result.message = QStringLiteral("%1: the column layout of this table is not known").arg(FromStd(labels[0]));
    return result;
  }
  auto created = SqliteTarget::Create(path, replace);
  if (!created.ok()) {
    result.message = FromStd(created.status().message());
    return result;
  }
  std::unique_ptr<SqliteTarget> target = std::move(created).value();
  RestoreProgress observer(progress);
  const RestoreReport report = RunRestore(db, plan, *target, &observer);
  target.reset();
  for (const TableReport& t : report.tables) result.rows += t.rows_written;
  result.stopped = report.stopped;
  result.ok = report.Clean() && !report.stopped;
  QStringList notes;
  if (!report.failure.empty()) notes << FromStd(report.failure);
  for (const TableReport& t : report.tables)
    if (!t.message.empty()) notes << FromStd(t.table + ": " + t.message);
  for (const std::string& n : report.notes) notes << FromStd(n);
  result.message = notes.join(QLatin1Char('\n'));
  return result;
}

}  // namespace

GridExportFormat ExportFormatOf(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(QStringLiteral(".jsonl"))) return GridExportFormat::kJsonLines;
  if (lower.endsWith(QStringLiteral(".sqlite")) || lower.endsWith(QStringLiteral(".db")))
    return GridExportFormat::kSqlite;
  return GridExportFormat::kCsv;
}

GridExportResult ExportTable(TablePager& pager, const std::string& path, GridExportFormat format, bool replace,
                             api::Progress* progress) {
  if (format == GridExportFormat::kSqlite) return ExportToSqlite(pager, path, replace, progress);
  GridExportResult result;
  // The exporter reads large values through the value readers: they may stay in memory.
  api::ReadOptions options;
  options.large_values_in_memory = true;
  auto cursor = pager.database().OpenTable(pager.object_id(), options, progress);
  if (!cursor.ok()) {
    result.message = FromStd(cursor.status().message());
    return result;
  }
  FilePtr out = CreateOutput(path, replace, result.message);
  if (!out) return result;
  api::RowCursor& rows = **cursor;
  CTableExporter exporter(out.get(), TextFormat(format));
  exporter.Begin(rows.schema());
  while (exporter.Ok() && rows.Next()) {
    exporter.WriteRow(rows.row());
    if (progress) progress->Step();
  }
  exporter.Finish();
  const bool closed = Close(out);
  result.rows = exporter.RowsWritten();
  result.stopped = rows.status().IsStopped();
  if (result.stopped) {
    result.message = QStringLiteral("stopped after %1 rows").arg(result.rows);
  } else if (!rows.status().ok()) {
    result.message = FromStd(rows.status().message());
  } else if (!exporter.Ok() || !closed) {
    result.message = QStringLiteral("%1 could not be written whole").arg(FromStd(path));
  } else {
    result.ok = true;
  }
  return result;
}

GridExportResult ExportRows(TablePager& pager, const std::vector<api::RowPosition>& positions,
                            const std::string& path, GridExportFormat format, bool replace, api::Progress* progress) {
  GridExportResult result;
  if (format == GridExportFormat::kSqlite) {
    result.message = QStringLiteral("Selected rows are exported as CSV or JSON Lines");
    return result;
  }
  FilePtr out = CreateOutput(path, replace, result.message);
  if (!out) return result;
  CTableExporter exporter(out.get(), TextFormat(format));
  exporter.Begin(pager.schema());
  // Read a few rows at a time, so that Stop is answered between them.
  constexpr std::size_t kChunk = 64;
  api::Status read = api::Status::Ok();
  for (std::size_t from = 0; from < positions.size() && read.ok() && exporter.Ok() && !result.stopped; from += kChunk) {
    if (progress && progress->StopRequested()) {
      result.stopped = true;
      break;
    }
    const std::vector<api::RowPosition> chunk(positions.begin() + static_cast<std::ptrdiff_t>(from),
                                              positions.begin() + static_cast<std::ptrdiff_t>(std::min(from + kChunk, positions.size())));
    read = pager.ReadRows(chunk, [&](const api::Row& row) {
      if (!exporter.Ok() || result.stopped) return;
      // Not one row past a Stop, though the chunk is read to its end.
      if (progress && progress->StopRequested()) {
        result.stopped = true;
        return;
      }
      exporter.WriteRow(row);
      if (progress) progress->Step();
    });
  }
  exporter.Finish();
  const bool closed = Close(out);
  result.rows = exporter.RowsWritten();
  if (result.stopped) {
    result.message = QStringLiteral("stopped after %1 rows").arg(result.rows);
  } else if (!read.ok()) {
    result.message = FromStd(read.message());
  } else if (!exporter.Ok() || !closed) {
    result.message = QStringLiteral("%1 could not be written whole").arg(FromStd(path));
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace vx::app
