#include "cli/open_backup.h"

#include <fmt/format.h>

#include <cstdio>

#include "backup/backup_check.h"
#include "backup/database_info.h"

namespace vx::cli {

void PrintError(const std::string& text) { fmt::print(stderr, "vexmora: {}\n", text); }

std::optional<OpenedBackup> OpenBackup(const std::string& path) {
  if (std::string problem = CheckBackupFileBeforeInspection(path); !problem.empty()) {
    PrintError(problem);
    return std::nullopt;
  }
  CDatabaseInfo info(path);
  OpenedBackup opened{path, info.TakeSets()};
  if (std::string problem = CheckInspectedSets(opened.sets, StartsWithTapeBlock(path)); !problem.empty()) {
    PrintError(fmt::format("{}: {}", path, problem));
    return std::nullopt;
  }
  return opened;
}

}  // namespace vx::cli
