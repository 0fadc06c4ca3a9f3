#include "cli/open_backup.h"

#include <fmt/format.h>

#include <cstdio>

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
                                             api::Progress* progress) {
  auto opened = OpenBackup(file);
  if (!opened) return nullptr;
  api::OpenOptions options;
  options.scan_mode = advanced ? api::ScanMode::kAdvanced : api::ScanMode::kStandard;
  auto db = opened->OpenDatabase(set_number, options, progress);
  if (!db.ok()) {
    if (db.status().IsStopped()) return nullptr;
    if (db.status().IsNotFound())
      PrintError(db.status().message());
    else
      PrintError(fmt::format("{}: {}", file, db.status().message()));
    return nullptr;
  }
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
