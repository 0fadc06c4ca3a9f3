// Paths inside the scratch folder, GUID file names, and folder creation and
// removal.
//
// Layout under the base scratch folder:
//   SQLFile/     row files of the system stores (advanced scan)
//   COLUMNINFO/  column-layout files "ColumnInfo_%d_Temp" and ErrorLog.txt
//   ZOLVEKSQL/   one temporary file per assembled large value
#pragma once

#include <string>

namespace vx {

class CFileManager {
 public:
  virtual ~CFileManager() = default;

  // base/COLUMNINFO/ + name (a fresh GUID name when empty); creates the folder.
  std::string GetColumnInfoFilePath(const std::string& name) const;
  // base/ZOLVEKSQL/ + name (a fresh GUID name when empty); creates the folder.
  std::string GetLargeValueFilePath(const std::string& name) const;
  // base/ZOLVEKSQL/ + a fresh GUID name, without creating the folder (for a
  // value that may never need its file).
  std::string NewLargeValuePath() const;
  // base/ZOLVEKSQL/ (nothing is created).
  std::string GetLargeValueFolder() const;
  // True when `path` names a file directly inside the large-value scratch
  // folder: only such paths are followed when a value is read or written.
  static bool IsLargeValueScratchPath(const std::string& path);
  // base/SQLFile/ (nothing is created).
  std::string GetRowFileFolder() const;

  // Makes this process keep its large values in base/<name>/ instead of
  // base/ZOLVEKSQL/: processes that share a scratch folder keep apart.
  static void UseLargeValueSubfolder(const std::string& name);

  // "%X-%X-%X-%X%X-%X%X%X%X%X%X" of a fresh random GUID.
  static std::string NewGuidName();
  // Seeds the GUIDs of the calling thread afresh: a process made by fork
  // would otherwise make the same names as the one it was made from.
  static void ReseedGuidNames();

  // Creates every missing folder along the path. False (nothing created)
  // when the path is empty or has no separator; failures of single levels
  // are ignored.
  bool CreateFolderPath(const std::string& path) const;

  // Removes the folder with everything below it. Symbolic links are removed
  // as links and never followed. Returns whether the folder itself went.
  bool DeleteFolderTree(const std::string& path) const;

 private:
  std::string PathInSubFolder(const char* sub, const std::string& name) const;
};

}  // namespace vx
