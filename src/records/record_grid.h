// The record grid as the table loader fills it: lines of display texts, 500
// to a grid page, with the paging state reported back. The command-line
// program and the desktop program each implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

inline constexpr std::size_t kGridPageRows = 500;

class CRecordGrid {
 public:
  virtual ~CRecordGrid() = default;

  // Lines the grid holds now.
  virtual std::size_t ItemCount() const = 0;
  // Appends one line: one display text per column, in column order.
  virtual void AddLine(std::vector<std::string>&& texts) = 0;
  // Removes every line (the columns stay).
  virtual void Clear() = 0;
  // Replaces the columns by these headings.
  virtual void SetColumns(const std::vector<std::string>& headings) = 0;
  // The grid page shown (1-based) and whether a next one exists.
  virtual void SetPaging(std::int32_t page_index, bool more_records) = 0;
  // A fill starts (true) or ends (false).
  virtual void SetRunning(bool running) { (void)running; }
};

// The record-count text under the grid: "%d (%d - %d) Records" with the
// lines shown and the numbers of the first and last of them.
std::string RecordCountText(std::int32_t page_index, std::size_t lines);

}  // namespace vx
