// What the engine side of the program fills when an object is shown: the
// record grid with its paging display, or the script view.
#pragma once

#include <QString>
#include <QStringList>

namespace vx::app {

class DisplayTarget {
 public:
  virtual ~DisplayTarget() = default;

  // Grid visible; script view hidden and emptied.
  virtual void ShowGrid() = 0;
  // Script view visible with this text; grid hidden.
  virtual void ShowScript(const QString& text) = 0;
  virtual void SetColumns(const QStringList& headings) = 0;
  // Appends one row; false once the grid page is full.
  virtual bool AddRow(const QStringList& cells) = 0;
  virtual void ClearRows() = 0;
  // Rows the grid page holds now.
  virtual int RowCount() const = 0;
  // Page number (0: none) and whether a next page exists.
  virtual void SetPaging(int page, bool more) = 0;
  // Whether a fill is running (Stop enabled).
  virtual void SetRunning(bool running) = 0;
  // Recomputes the record-count text (clear: empty it).
  virtual void UpdateRecordCount(bool clear) = 0;
};

}  // namespace vx::app
