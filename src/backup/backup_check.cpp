#include "backup/backup_check.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "support/random_access_file.h"

namespace fs = std::filesystem;

namespace vx {

std::string CheckBackupFileBeforeInspection(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return "file inaccessible";
  if (fs::is_directory(st)) return fmt::format("{}: is a folder, not a backup file", path);
  RandomAccessFile file;
  if (!file.OpenBackup(path)) {
    if (!file.OpenProblem().empty()) return fmt::format("{}: {}", path, file.OpenProblem());
    return fmt::format("{}: cannot be opened for reading", path);
  }
  if (file.Size() == 0) return fmt::format("{}: the file is empty", path);
  return {};
}

bool StartsWithTapeBlock(const std::string& path) {
  RandomAccessFile file;
  if (!file.OpenBackup(path)) return false;
  std::array<char, 4> head{};
  return file.ReadAt(0, head.data(), head.size()) == head.size() && std::memcmp(head.data(), "TAPE", 4) == 0;
}

std::string CheckInspectedSets(const std::vector<CSetName>& sets, bool starts_with_tape) {
  if (sets.empty()) {
    return starts_with_tape ? "no backup set found: the backup file is truncated or damaged"
                            : "not a SQL Server backup file (no Microsoft Tape Format header and no backup set found)";
  }
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].HasCompressedStream())
      return fmt::format(
          "backup set {} is compressed or encrypted; compressed or encrypted backups cannot be read", i + 1);
  }
  return {};
}

std::string DescribeTruncatedSet(const CSetName& set, std::uint64_t file_size, std::size_t position) {
  if (set.data_offset + set.data_length <= file_size) return {};
  return fmt::format("backup set {}: its data runs past the end of the file; the file is truncated", position);
}

}  // namespace vx
