// Several backup files read as one backup: the stripes of a striped media
// set, and a full backup with its differential backups. Which file is what
// comes from the headers, never from the names or the order of the files.
//
//   auto files = BackupFiles::Open({"full.bak", "diff.bak"});
//   auto db = files->OpenDatabase(1, OpenOptions{}, nullptr);  // the full with the latest differential
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "api/backup_file.h"
#include "backup/backup_plan.h"

namespace vx::api {

// Where a set's pieces are: see backup/backup_plan.h.
using SetFit = vx::SetFit;
using SetRef = vx::SetRef;
using BackupPlan = vx::BackupPlan;

class BackupFiles {
 public:
  // Reads the headers of every file; the first one's sets are the ones
  // `number` counts. Any file that cannot be read refuses the lot.
  static Result<BackupFiles> Open(const std::vector<std::string>& paths);

  const std::vector<BackupFile>& files() const { return files_; }
  const BackupFile& first() const { return files_.front(); }

  // How every set of every file fits with the others: fits()[file][set].
  const std::vector<std::vector<SetFit>>& fits() const { return fits_; }
  // One line on how a set fits ("differential of full.bak set 1", ...).
  std::string DescribeFit(SetRef ref) const;

  // What reading set `number` (1 = first) of the first file takes; refused
  // (Incomplete, NotFound) with one line that says what is missing.
  Result<BackupPlan> Plan(std::size_t number, bool allow_missing_stripes) const;

  // Scans set `number` of the first file with what the other files add.
  Result<std::unique_ptr<Database>> OpenDatabase(std::size_t number, const OpenOptions& options,
                                                 Progress* progress) const;

 private:
  std::vector<BackupFile> files_;
  std::vector<vx::FileSets> headers_;
  std::vector<std::vector<SetFit>> fits_;
};

}  // namespace vx::api
