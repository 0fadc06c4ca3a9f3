// The base scratch folder of the running recovery.
//
// The shell (or the command-line program) chooses it once per run; every
// scratch path is built from it at the moment it is needed. The text always
// ends with the platform separator.
#pragma once

#include <string>

namespace vx {

class ScratchFolder {
 public:
  // The sub-folder appended to the folder the user chose.
  static constexpr const char* kBaseName = "QuorvelTempBKFData";

  // Base = chosen folder (separator added when missing) + kBaseName + "/".
  static std::string BaseFor(const std::string& chosen_folder);

  static void Set(const std::string& base);
  static const std::string& Get();
};

}  // namespace vx
