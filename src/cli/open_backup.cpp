#include "cli/open_backup.h"

#include <fmt/format.h>

#include <cstdio>

#include "api/backup_files.h"
#include "cli/input_files.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"

namespace vx::cli {

void PrintError(const std::string& text) { fmt::print(stderr, "vexmora: {}\n", text); }

std::optional<api::BackupFile> OpenBackup(const std::string& path) {
  auto file = api::BackupFile::Open(path);
  if (!file.ok()) {
    PrintError(file.status().message());
    return std::nullopt;
  }
  return std::move(file).value();
}

std::unique_ptr<api::Database> ScanBackupSet(const std::string& file, std::size_t set_number, bool advanced,
                                             api::Progress* progress, bool* truncated) {
  auto opened = api::BackupFiles::Open(AllInputFiles(file));
  if (!opened.ok()) {
    PrintError(opened.status().message());
    return nullptr;
  }
  const InputFiles& input = ChosenInputFiles();
  api::OpenOptions options;
  options.scan_mode = advanced ? api::ScanMode::kAdvanced : api::ScanMode::kStandard;
  options.allow_missing_stripes = input.partial;
  auto plan = opened->Plan(set_number, options.allow_missing_stripes);
  if (!plan.ok()) {
    std::string line = plan.status().message();
    if (plan.status().code() == api::StatusCode::kIncomplete)
      line += line.find("stripe") != std::string::npos
                  ? " (give the other stripes with --with, or read what this file holds with --partial)"
                  : " (give it with --with)";
    PrintError(line);
    return nullptr;
  }
  for (const std::string& line : plan->unused) PrintError("warning: " + line);
  // Which pieces make the database, when it takes more than one.
  const auto& files = opened->files();
  auto stripes_of = [&](const api::SetRef& r) { return opened->fits()[r.file][r.set].stripe_files.size(); };
  if (plan->differential || stripes_of(plan->base) > 1) {
    std::string line = fmt::format("reading {} set {}", files[plan->base.file].path(), plan->base.set + 1);
    if (stripes_of(plan->base) > 1) line += fmt::format(" ({} stripes)", stripes_of(plan->base));
    if (plan->differential)
      line += fmt::format(" with the differential {} set {}", files[plan->differential->file].path(),
                          plan->differential->set + 1);
    PrintError(line);
  }
  // A set whose data runs past the end of its file has lost what was cut.
  std::vector<api::SetRef> pieces = {plan->base};
  if (plan->differential) pieces.push_back(*plan->differential);
  bool cut = false;
  for (const api::SetRef& r : pieces) {
    const std::string warning = files[r.file].TruncationWarning(r.set + 1);
    if (!warning.empty()) PrintError(warning);
    cut = cut || !warning.empty();
  }
  if (truncated) *truncated = cut;
  auto db = opened->OpenDatabase(set_number, options, progress);
  if (!db.ok()) {
    if (db.status().IsStopped()) return nullptr;
    if (db.status().IsNotFound() || db.status().code() == api::StatusCode::kIncomplete)
      PrintError(db.status().message());
    else
      PrintError(fmt::format("{}: {}", file, db.status().message()));
    return nullptr;
  }
  for (const std::string& line : (*db)->missing_parts()) PrintError("warning: " + line);
  return std::move(db).value();
}

RunScratch::RunScratch(std::string_view tag) {
  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  root_ = (ec ? std::filesystem::path("/tmp") : tmp) /
          ("vexmora-" + std::string(tag) + "-" + CFileManager::NewGuidName());
  std::filesystem::create_directories(root_, ec);
  ScratchFolder::Set(ScratchFolder::BaseFor(root_.string()));
}

RunScratch::~RunScratch() { CFileManager().DeleteFolderTree(root_.string()); }

const api::CatalogObject* FindUserTableOrComplain(const api::Database& db, const std::string& wanted) {
  const api::CatalogObject* table = db.catalog().FindTable(wanted);
  if (!table) {
    std::string names;
    for (const std::string& label : db.catalog().UserTableLabels()) names += (names.empty() ? "" : ", ") + label;
    PrintError(fmt::format("no user table \"{}\" in this database; there are: {}", wanted,
                           names.empty() ? "none" : names));
  }
  return table;
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vx::cli
