// What the engine side of the program fills when an object is shown: the
// record grid with its paging display, or the script view.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "api/row_cursor.h"

namespace vx::app {

// How a column's values are shown and sorted.
enum class CellKind : std::uint8_t {
  kText,    // as the text compares
  kNumber,  // right-aligned, by value
  kDate,    // ISO text, which sorts as the time does
  kBinary,  // size and the first bytes
};

struct GridCell {
  QString text;
  bool null = false;  // shown apart from a text that reads "NULL"
};

// A table's structure: one line per column (name, type, identity,
// computed definition) and its CREATE TABLE statement.
struct TableStructure {
  QList<QStringList> columns;
  QString create_statement;
};

class DisplayTarget {
 public:
  virtual ~DisplayTarget() = default;

  // Grid visible; script view hidden and emptied.
  virtual void ShowGrid() = 0;
  // Script view visible with this text; grid hidden.
  virtual void ShowScript(const QString& text) = 0;
  virtual void SetColumns(const QStringList& headings) = 0;
  // How each column (in order) is shown; text when never said.
  virtual void SetColumnKinds(const std::vector<CellKind>& kinds) { (void)kinds; }
  // Appends one row; false once the grid page is full.
  virtual bool AddRow(const QStringList& cells) = 0;
  virtual bool AddCells(const std::vector<GridCell>& cells) {
    QStringList texts;
    for (const GridCell& c : cells) texts.push_back(c.text);
    return AddRow(texts);
  }
  // Appends one row read at `at`, so that it can be read again whole
  // (viewers, INSERT statements, exports of a selection).
  virtual bool AddRecord(const std::vector<GridCell>& cells, const api::RowPosition& at) {
    (void)at;
    return AddCells(cells);
  }
  virtual void ClearRows() = 0;
  // Rows the grid page holds now.
  virtual int RowCount() const = 0;
  // Page number (0: none) and whether a next page exists.
  virtual void SetPaging(int page, bool more) = 0;
  // Whether a fill is running (Stop enabled).
  virtual void SetRunning(bool running) = 0;
  // Recomputes the record-count text (clear: empty it).
  virtual void UpdateRecordCount(bool clear) = 0;
  // The table's row count as the catalogue keeps it (none: unknown).
  virtual void SetTotalRows(std::optional<std::int64_t> total) { (void)total; }
  // A row filter is applied (over the whole table) and this many rows match;
  // not active: every row is shown.
  virtual void SetFilterState(bool active, std::int64_t matches) { (void)active, (void)matches; }
  // The structure of the table whose rows are shown.
  virtual void SetStructure(const TableStructure& structure) { (void)structure; }
};

}  // namespace vx::app
