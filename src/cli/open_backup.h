// What every verb does before its own work: a scratch folder for the run,
// the backup file opened and one of its sets scanned, each refusal turned
// into one clear line; and the tree label of a catalogued object.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/backup_file.h"
#include "api/database.h"

namespace vx::cli {

// Inspects the file; on failure prints "vexmora: <reason>" to stderr and
// returns nothing.
std::optional<api::BackupFile> OpenBackup(const std::string& path);

// Opens the file, picks set `set_number` (1 = first) and scans it in the
// standard or advanced mode; on failure prints one line and returns nothing
// (nothing is printed for a scan `progress` stopped). A set whose data runs
// past the end of its file is named on stderr and `truncated` (may be null)
// set.
std::unique_ptr<api::Database> ScanBackupSet(const std::string& file, std::size_t set_number, bool advanced,
                                             api::Progress* progress = nullptr, bool* truncated = nullptr);

// A fresh scratch folder for one run of a verb (descriptor files, row
// files, large values) in the system's temporary folder, made the current
// one; removed with its content when the verb ends.
class RunScratch {
 public:
  // `tag` names the verb family in the folder's name.
  explicit RunScratch(std::string_view tag);
  ~RunScratch();
  RunScratch(const RunScratch&) = delete;
  RunScratch& operator=(const RunScratch&) = delete;

 private:
  std::filesystem::path root_;
};

// The user table a TABLE argument names (see api::Catalog::FindTable); when
// there is none, prints which there are and returns nothing.
const api::CatalogObject* FindUserTableOrComplain(const api::Database& db, const std::string& wanted);

// A cell or name for one line of tab-separated output: tabs, line breaks
// and backslashes written as escapes, so that one row stays one line.
std::string Escaped(std::string_view text);

// Prints "vexmora: <text>" to stderr.
void PrintError(const std::string& text);

}  // namespace vx::cli
