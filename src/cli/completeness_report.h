// The closing report of every verb that writes a database out (export,
// save, restore): a warning line per table that lost data, the summary,
// and the exit status that follows from them.
#pragma once

#include "api/completeness.h"

namespace vx::cli {

// Prints the warnings and the summary to stderr. Returns `status` when the
// verb already failed, otherwise kExitIncomplete when data was lost and
// kExitComplete when not.
int ReportCompleteness(const api::SetCompleteness& set, int status);

}  // namespace vx::cli
