// The mark of an output folder whose run was stopped before everything was
// written: a file INCOMPLETE saying what stopped it. The command line leaves
// it after a signal, the desktop program after its Stop button; a single
// exported file gets one of its own beside it.
#pragma once

#include <string>

namespace vx {

// The name of the file that marks an output folder as partial.
inline constexpr const char* kIncompleteFile = "INCOMPLETE";

// Leaves the file INCOMPLETE in `folder`, saying what stopped the run
// ("SIGINT", "the Stop button"); false when it could not be written.
bool MarkIncomplete(const std::string& folder, const std::string& stopped_by);

// Removes an INCOMPLETE file a stopped run left in `folder` (never through
// a link).
void ClearIncomplete(const std::string& folder);

// A single output file (an export from the desktop grid) is marked by a
// file beside it: `file` + ".INCOMPLETE", in the same words.
std::string IncompleteMarkOf(const std::string& file);
bool MarkIncompleteFile(const std::string& file, const std::string& stopped_by);
void ClearIncompleteFile(const std::string& file);

}  // namespace vx
