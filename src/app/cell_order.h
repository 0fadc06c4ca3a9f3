// The order of grid cells when a column is sorted: NULL first, numbers by
// value, everything else as text without regard to case (then with it).
#pragma once

#include "app/display_target.h"

namespace vx::app {

bool CellBefore(CellKind kind, const GridCell& a, const GridCell& b);

}  // namespace vx::app
