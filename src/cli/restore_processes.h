// A restore whose tables are written over several connections at once, in
// processes made after the scan: a PostgreSQL server loads one table per
// connection on one processor, so tables side by side use them all.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/database.h"
#include "writers/restore_driver.h"
#include "writers/restore_plan.h"

namespace vx::cli {

// Makes a target of its own for one process (a new connection); the
// reason when it cannot.
using TargetMaker = std::function<api::Result<std::unique_ptr<RestoreTarget>>()>;

// Begins the restore on `target`, writes the tables of `plan` in up to
// `jobs` processes (the largest tables first), each with a target from
// `make_target`, then finishes on `target`. The report lists the tables in
// the plan's order, as RunRestore's does. Nothing when no process could be
// started (nothing was written then; RunRestore may do it all).
std::optional<RestoreReport> RestoreInProcesses(api::Database& db, const RestorePlan& plan, RestoreTarget& target,
                                                const TargetMaker& make_target, unsigned jobs,
                                                RestoreObserver& observer);

}  // namespace vx::cli
