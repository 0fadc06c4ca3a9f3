#include "api/backup_file.h"

#include <fmt/format.h>

#include "api/database.h"
#include "backup/backup_check.h"
#include "backup/backup_plan.h"
#include "backup/database_info.h"
#include "support/random_access_file.h"

namespace vx::api {

std::string DatabaseVersionLabel(std::uint16_t version) { return VersionLabel(version); }

Result<BackupFile> BackupFile::Open(const std::string& path) {
  if (std::string problem = CheckBackupFileBeforeInspection(path); !problem.empty())
    return Status::Corrupt(std::move(problem));
  CDatabaseInfo info(path);
  BackupFile file;
  file.path_ = path;
  file.sets_ = info.TakeSets();
  if (std::string problem = CheckInspectedSets(file.sets_, StartsWithTapeBlock(path)); !problem.empty())
    return Status::Unsupported(fmt::format("{}: {}", path, problem));
  return file;
}

std::string BackupFile::TruncationWarning(std::size_t number) const {
  // The size of the tape-format stream: a compressed backup's is larger than the file.
  RandomAccessFile file;
  if (!file.OpenBackup(path_) || number < 1 || number > sets_.size()) return {};
  return DescribeTruncatedSet(sets_[number - 1], file.Size(), number);
}

Result<std::unique_ptr<Database>> BackupFile::OpenDatabase(std::size_t number, const OpenOptions& options,
                                                           Progress* progress) const {
  if (number < 1 || number > sets_.size())
    return Status::NotFound(
        fmt::format("{}: there is no backup set {} (the file holds {})", path_, number, sets_.size()));
  // A differential alone, or one stripe of several, is not a database.
  const PlanOutcome outcome = PlanBackup({FileSets{path_, sets_}}, number, options.allow_missing_stripes);
  if (!outcome.plan) return Status::Incomplete(outcome.refusal);
  auto db = api::OpenDatabase(path_, sets_[number - 1], options, progress);
  if (db.ok()) (*db)->missing_parts_ = outcome.plan->missing;
  return db;
}

}  // namespace vx::api
