// Exports from the grid: the shown table, or the rows selected in it, into
// a CSV, JSON Lines or SQLite file through the writers the command line
// uses. A file is made new and never through a symbolic link; one that
// exists is replaced only when the caller says so (the person agreed).
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "api/options.h"
#include "api/row_cursor.h"

namespace vx::app {

class TablePager;

enum class GridExportFormat : std::uint8_t { kCsv, kJsonLines, kSqlite };

// The format a file name asks for by its extension (.jsonl, .sqlite and
// .db; CSV otherwise).
GridExportFormat ExportFormatOf(const QString& path);

struct GridExportResult {
  bool ok = false;
  // Ended by Stop: the file holds the rows written before it, whole.
  bool stopped = false;
  bool marked = false;  // a stopped export's file was marked incomplete
  std::uint64_t rows = 0;
  QString message;  // why it failed, or what a finished SQLite export noted
};

// Every row of the pager's table (whatever the grid filters or sorts). The
// progress is asked before every row and told of each one written.
GridExportResult ExportTable(TablePager& pager, const std::string& path, GridExportFormat format, bool replace,
                             api::Progress* progress);

// The rows at `positions`, in that order, as CSV or JSON Lines.
GridExportResult ExportRows(TablePager& pager, const std::vector<api::RowPosition>& positions,
                            const std::string& path, GridExportFormat format, bool replace,
                            api::Progress* progress = nullptr);

}  // namespace vx::app
