#include "support/file_manager.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <random>
#include <system_error>

#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace vx {

std::string CFileManager::PathInSubFolder(const char* sub, const std::string& name) const {
  std::string folder = ScratchFolder::Get() + sub + "/";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) CreateFolderPath(folder);
  return folder + (name.empty() ? NewGuidName() : name);
}

std::string CFileManager::GetColumnInfoFilePath(const std::string& name) const {
  return PathInSubFolder("COLUMNINFO", name);
}

namespace {

std::string& LargeValueSubfolder() {
  static std::string name = "ZOLVEKSQL";
  return name;
}

}  // namespace

void CFileManager::UseLargeValueSubfolder(const std::string& name) { LargeValueSubfolder() = name; }

std::string CFileManager::GetLargeValueFilePath(const std::string& name) const {
  return PathInSubFolder(LargeValueSubfolder().c_str(), name);
}

std::string CFileManager::NewLargeValuePath() const { return GetLargeValueFolder() + NewGuidName(); }

std::string CFileManager::GetLargeValueFolder() const { return ScratchFolder::Get() + LargeValueSubfolder() + "/"; }

std::string CFileManager::GetRowFileFolder() const { return ScratchFolder::Get() + "SQLFile/"; }

namespace {

std::mt19937_64& GuidSource() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng;
}

}  // namespace

void CFileManager::ReseedGuidNames() { GuidSource().seed(std::random_device{}()); }

std::string CFileManager::NewGuidName() {
  std::mt19937_64& rng = GuidSource();
  std::array<std::uint8_t, 16> g{};
  for (std::size_t i = 0; i < g.size(); i += 8) {
    std::uint64_t v = rng();
    for (std::size_t k = 0; k < 8; ++k) g[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  g[6] = static_cast<std::uint8_t>((g[6] & 0x0F) | 0x40);  // version 4
  g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);  // variant
  const std::uint32_t data1 = static_cast<std::uint32_t>(g[0]) << 24 | g[1] << 16 | g[2] << 8 | g[3];
  const unsigned data2 = static_cast<unsigned>(g[4] << 8 | g[5]);
  const unsigned data3 = static_cast<unsigned>(g[6] << 8 | g[7]);
  return fmt::format("{:X}-{:X}-{:X}-{:X}{:X}-{:X}{:X}{:X}{:X}{:X}{:X}", data1, data2, data3, g[8], g[9],
                     g[10], g[11], g[12], g[13], g[14], g[15]);
}

bool CFileManager::CreateFolderPath(const std::string& path) const {
  if (path.empty() || path.find('/') == std::string::npos) return false;
  std::size_t pos = 0;
  while (true) {
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    if (!prefix.empty()) {
      std::error_code ec;
      fs::create_directory(prefix, ec);  // a failed level is ignored
    }
    if (pos == std::string::npos) break;
  }
  return true;
}

bool CFileManager::DeleteFolderTree(const std::string& path) const {
  if (path.empty()) return false;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::error_code ec;
  const fs::path root(trimmed);
  // A link given as the root is not a folder of ours to empty.
  if (fs::is_symlink(root, ec)) return false;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    std::error_code sec;
    const fs::file_status st = fs::symlink_status(entry, sec);
    if (sec) continue;
    if (fs::is_directory(st)) {
      DeleteFolderTree(entry.string());
    } else {
      fs::remove(entry, sec);  // files and links alike: the link itself goes
    }
  }
  std::error_code rec;
  return fs::remove(root, rec) && !rec;
}

bool CFileManager::IsLargeValueScratchPath(const std::string& path) {
  const std::string folder = CFileManager().GetLargeValueFolder();
  if (ScratchFolder::Get().empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
    return false;
  const std::string name = path.substr(folder.size());
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace vx
