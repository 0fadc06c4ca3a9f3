#include "app/row_filter.h"

namespace vx::app {

bool RowMatches(const RowFilter& filter, const std::vector<GridCell>& cells) {
  if (!filter.Active()) return true;
  if (static_cast<std::size_t>(filter.column) >= cells.size()) return false;
  const GridCell& cell = cells[static_cast<std::size_t>(filter.column)];
  if (cell.null) return filter.equals && filter.text.compare(QStringLiteral("NULL"), Qt::CaseInsensitive) == 0;
  if (filter.equals) return cell.text.compare(filter.text, Qt::CaseInsensitive) == 0;
  return cell.text.contains(filter.text, Qt::CaseInsensitive);
}

}  // namespace vx::app
