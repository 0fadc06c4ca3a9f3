// Stops a long verb (save, export) cleanly on SIGINT or SIGTERM. The first
// signal asks the run to stop at the next row, so that the verb can remove
// its scratch folder and mark what it wrote as partial; a second signal
// ends the process at once.
#pragma once

#include <sys/types.h>

#include <string>

#include "api/options.h"
#include "writers/incomplete_mark.h"

namespace vx::cli {

// The mark of a partial output folder is shared with the desktop program.
using vx::ClearIncomplete;
using vx::kIncompleteFile;
using vx::MarkIncomplete;

// Installs the handlers while it lives (one at a time) and is the progress
// the verb hands to the engine and the writers.
class StopOnSignals : public api::Progress {
 public:
  StopOnSignals();
  ~StopOnSignals() override;
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  bool StopRequested() override;

  // 0, or the first signal received.
  int Signal() const;
  // The exit status of a run stopped by Signal(): 128 + its number.
  int ExitStatus() const;
  // "SIGINT" or "SIGTERM".
  std::string SignalName() const;

  // From here on the test hook counts stop checks: with
  // VEXMORA_TEST_SIGNAL=INT:N (or TERM:N; INT:N:2 for two signals) the run
  // sends itself the signal at the Nth check, as a user would at that row.
  void CountChecks();

  // Export processes of the run: the first signal is passed on to them, a
  // second one ends them with the run.
  static void AddHelperProcess(pid_t pid);
  static void ForgetHelperProcesses();
  // Called in a helper process right after fork: there every signal only
  // asks to stop; the process that started it decides when it ends.
  static void BecomeHelperProcess();
};

}  // namespace vx::cli
