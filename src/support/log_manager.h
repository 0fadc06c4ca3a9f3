// Appending lines to the error log and reading it back.
//
// ErrorLog.txt lives in base/COLUMNINFO/; it holds UTF-8 lines ending in
// CR LF. The file is opened and closed for every line.
#pragma once

#include <string>

namespace vx {

class CLogManager {
 public:
  virtual ~CLogManager() = default;

  // Appends text + CR LF; drops the line silently when the file cannot be opened.
  void AppendLine(const std::string& log_path, const std::string& text) const;

  // The text the "Process Completed" dialog shows: every non-empty line
  // followed by CR LF, or "Saving done successfully..." when none.
  static std::string ReadForDisplay(const std::string& log_path);

  // base/COLUMNINFO/ErrorLog.txt (creates COLUMNINFO/ when missing).
  static std::string ErrorLogPath();
};

}  // namespace vx
