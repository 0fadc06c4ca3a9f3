// Opening a backup file for a verb: every refusal becomes one clear line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/set_name.h"

namespace vx::cli {

struct OpenedBackup {
  std::string path;
  std::vector<CSetName> sets;
};

// Inspects the file; on failure prints "vexmora: <reason>" to stderr and
// returns nothing.
std::optional<OpenedBackup> OpenBackup(const std::string& path);

// Prints "vexmora: <text>" to stderr.
void PrintError(const std::string& text);

}  // namespace vx::cli
