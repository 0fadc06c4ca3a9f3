// A large table's rows saved into the data scripts by several processes at
// once. Each process makes the statements of runs of the table's pages, as
// the data scripts would take them, into a scratch file of its own; this
// process adds the runs to the scripts in order and begins each next
// script where one process would, so the scripts are the same whatever the
// number of processes. The runs handed out are bounded by how far the
// adding has come, so the scratch files stay small.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "api/row_cursor.h"

namespace vx {

class CWriterContext;

struct SideBySideSave {
  unsigned jobs = 1;  // processes making statements; below 2 nothing is done side by side
  // In each process, right after it began; in this one, for each process
  // begun and once they have all ended.
  std::function<void()> in_helper;
  std::function<void(pid_t)> helper_started;
  std::function<void()> helpers_ended;
};

// Saves the rows of table `id` (whose CREATE TABLE is written) side by side
// when it is large enough to gain from it: true when the rows were handled
// here (saved, or stopped or failed as a save by one process would be,
// with TablesRead filled as it fills it); false when the caller is to save
// them itself (nothing was written then). `rows` is the table's cursor,
// not read yet. No BufferedAppends scope may be open: processes begin here.
bool SaveRowsSideBySide(CWriterContext& context, api::RowCursor& rows, std::uint32_t id,
                        const SideBySideSave& how);

}  // namespace vx
