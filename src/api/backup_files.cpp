#include "api/backup_files.h"

#include "api/database.h"

namespace vx::api {

Result<BackupFiles> BackupFiles::Open(const std::vector<std::string>& paths) {
  if (paths.empty()) return Status::InvalidArgument("no backup file was given");
  BackupFiles out;
  for (const std::string& path : paths) {
    auto file = BackupFile::Open(path);
    if (!file.ok()) return file.status();
    out.headers_.push_back({path, file->sets()});
    out.files_.push_back(std::move(file).value());
  }
  out.fits_ = vx::FitSets(out.headers_);
  return out;
}

std::string BackupFiles::DescribeFit(SetRef ref) const {
  if (ref.file >= fits_.size() || ref.set >= fits_[ref.file].size()) return {};
  return vx::DescribeFit(headers_, ref, fits_[ref.file][ref.set]);
}

Result<BackupPlan> BackupFiles::Plan(std::size_t number, bool allow_missing_stripes) const {
  vx::PlanOutcome outcome = vx::PlanBackup(headers_, number, allow_missing_stripes);
  if (!outcome.plan) {
    if (number < 1 || number > headers_.front().sets.size()) return Status::NotFound(std::move(outcome.refusal));
    return Status::Incomplete(std::move(outcome.refusal));
  }
  return std::move(*outcome.plan);
}

Result<std::unique_ptr<Database>> BackupFiles::OpenDatabase(std::size_t number, const OpenOptions& options,
                                                            Progress* progress) const {
  auto plan = Plan(number, options.allow_missing_stripes);
  if (!plan.ok()) return plan.status();
  std::vector<std::string> paths;
  for (const BackupFile& f : files_) paths.push_back(f.path());
  // The set asked for names the database; its pages are the plan's.
  BackupSet set = headers_[plan->chosen.file].sets[plan->chosen.set];
  set.streams = plan->streams;
  if (!set.streams.empty()) {
    set.data_offset = set.streams.front().offset;
    set.data_length = set.streams.front().length;
  }
  auto db = api::OpenDatabase(paths, set, options, progress);
  if (!db.ok()) return db.status();
  (*db)->missing_parts_ = plan->missing;
  return db;
}

}  // namespace vx::api
