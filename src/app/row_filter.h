// The grid's row filter: the rows whose cell in one column holds a text,
// or is exactly it, without regard to case.
#pragma once

#include <QString>
#include <vector>

#include "app/display_target.h"

namespace vx::app {

// No column: no filter. In equals mode "NULL" finds the NULL cells (a
// stored text never matches them).
struct RowFilter {
  int column = -1;
  QString text;
  bool equals = false;
  bool Active() const { return column >= 0; }
};

bool RowMatches(const RowFilter& filter, const std::vector<GridCell>& cells);

}  // namespace vx::app
