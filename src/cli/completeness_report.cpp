#include "cli/completeness_report.h"

#include <fmt/format.h>

#include "cli/exit_status.h"
#include "cli/open_backup.h"

namespace vx::cli {

int ReportCompleteness(const api::SetCompleteness& set, int status) {
  for (const api::TableCompleteness& t : set.tables)
    if (!t.Complete()) PrintError("warning: " + api::IncompleteTableLine(t));
  fmt::print(stderr, "{}\n", api::CompletenessSummary(set));
  if (status != kExitComplete) return status;
  return set.Complete() ? kExitComplete : kExitIncomplete;
}

}  // namespace vx::cli
