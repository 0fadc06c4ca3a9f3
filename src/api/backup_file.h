// A backup file opened for reading: the backup sets it holds, and the door
// to the database of one of them.
//
//   auto file = BackupFile::Open("nw.bak");
//   if (!file.ok()) Fail(file.status().message());
//   auto db = file->OpenDatabase(1, OpenOptions{}, nullptr);
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "api/options.h"
#include "api/status.h"
#include "backup/set_name.h"

namespace vx::api {

class Database;

// One backup set as its headers describe it (kind, date, name, database
// version and name, and where its data streams lie).
using BackupSet = vx::CSetName;

// "(SQL Server 2008)" and the like for a database version number.
std::string DatabaseVersionLabel(std::uint16_t version);

class BackupFile {
 public:
  // Reads the file's headers. A missing, empty, truncated, compressed,
  // encrypted or foreign file is refused with a status that says which.
  static Result<BackupFile> Open(const std::string& path);

  const std::string& path() const { return path_; }
  // Every set in file order; a set's number is its position + 1.
  const std::vector<BackupSet>& sets() const { return sets_; }
  // A warning for set `number` whose data runs past the end of the file
  // (empty when it does not).
  std::string TruncationWarning(std::size_t number) const;

  // Scans set `number` (1 = first) and rebuilds its catalogue.
  Result<std::unique_ptr<Database>> OpenDatabase(std::size_t number, const OpenOptions& options,
                                                 Progress* progress) const;

 private:
  std::string path_;
  std::vector<BackupSet> sets_;
};

// Scans one set of the backup at `path` without reading the file's
// headers again (the set as BackupFile::Open listed it).
Result<std::unique_ptr<Database>> OpenDatabase(const std::string& path, const BackupSet& set,
                                               const OpenOptions& options, Progress* progress);
// The same over several files: the set's data streams name their file by
// its index in `paths` (DataStream::file).
Result<std::unique_ptr<Database>> OpenDatabase(const std::vector<std::string>& paths, const BackupSet& set,
                                               const OpenOptions& options, Progress* progress);

}  // namespace vx::api
