#include "support/log_manager.h"

#include <fstream>

#include "support/file_manager.h"

namespace vx {

void CLogManager::AppendLine(const std::string& log_path, const std::string& text) const {
  std::ofstream out(log_path, std::ios::binary | std::ios::app);
  if (!out) return;
  out << text << "\r\n";
}

std::string CLogManager::ReadForDisplay(const std::string& log_path) {
  std::string shown;
  std::ifstream in(log_path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    shown += line;
    shown += "\r\n";
  }
  return shown.empty() ? std::string("Saving done successfully...") : shown;
}

std::string CLogManager::ErrorLogPath() { return CFileManager().GetColumnInfoFilePath("ErrorLog.txt"); }

}  // namespace vx
