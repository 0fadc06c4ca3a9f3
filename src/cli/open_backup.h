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

#include "backup/set_name.h"
#include "engine/quorvel_sql_parser.h"

namespace vx::cli {

struct OpenedBackup {
  std::string path;
  std::vector<CSetName> sets;
};

// Inspects the file; on failure prints "vexmora: <reason>" to stderr and
// returns nothing.
std::optional<OpenedBackup> OpenBackup(const std::string& path);

// Opens the file, picks set `set_number` (1 = first) and scans it in the
// standard or advanced mode; on failure prints one line and returns nothing.
std::unique_ptr<CQuorvelSQLParser> ScanBackupSet(const std::string& file, std::size_t set_number, bool advanced);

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

// The schema of catalogue entry k: its owner's name, "dbo" when unknown.
std::string SchemaOf(const CQuorvelSQLParser& engine, std::size_t k);
// The tree label of catalogue entry k: schema + "." + name.
std::string LabelOf(const CQuorvelSQLParser& engine, std::size_t k);

// A cell or name for one line of tab-separated output: tabs, line breaks
// and backslashes written as escapes, so that one row stays one line.
std::string Escaped(std::string_view text);

// Prints "vexmora: <text>" to stderr.
void PrintError(const std::string& text);

}  // namespace vx::cli
