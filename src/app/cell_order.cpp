#include "app/cell_order.h"

namespace vx::app {

bool CellBefore(CellKind kind, const GridCell& a, const GridCell& b) {
  if (a.null != b.null) return a.null;
  if (a.null) return false;
  if (kind == CellKind::kNumber) {
    bool a_ok = false;
    bool b_ok = false;
    const double x = a.text.toDouble(&a_ok);
    const double y = b.text.toDouble(&b_ok);
    if (a_ok && b_ok) return x < y;
    if (a_ok != b_ok) return a_ok;
  }
  const int folded = a.text.compare(b.text, Qt::CaseInsensitive);
  return folded != 0 ? folded < 0 : a.text < b.text;
}

}  // namespace vx::app
