#include "cli/open_backup.h"

#include <fmt/format.h>

#include <cstdio>

#include "backup/backup_check.h"
#include "backup/database_info.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"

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

std::unique_ptr<CQuorvelSQLParser> ScanBackupSet(const std::string& file, std::size_t set_number, bool advanced) {
  auto opened = OpenBackup(file);
  if (!opened) return nullptr;
  if (set_number < 1 || set_number > opened->sets.size()) {
    PrintError(fmt::format("{}: there is no backup set {} (the file holds {})", file, set_number,
                           opened->sets.size()));
    return nullptr;
  }
  auto engine = std::make_unique<CQuorvelSQLParser>();
  engine->ConfigureForSet(opened->sets[set_number - 1]);
  engine->ScanMode = advanced ? 1 : 0;
  if (!engine->RunScan(file)) {
    PrintError(fmt::format("{}: {}", file, engine->GetErrorText().empty() ? "the scan did not complete"
                                                                         : engine->GetErrorText()));
    return nullptr;
  }
  return engine;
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

std::string SchemaOf(const CQuorvelSQLParser& engine, std::size_t k) { return engine.ObjectSchema(k); }

std::string LabelOf(const CQuorvelSQLParser& engine, std::size_t k) { return engine.ObjectLabel(k); }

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
