// Output files created safely in folders others may write to: a file is
// made new (never an existing one) and never through a symbolic link, so
// a link planted where an output goes cannot send the output elsewhere.
#pragma once

#include <string>

namespace vx {

// Opens `path` for writing as a new file (O_CREAT | O_EXCL | O_NOFOLLOW).
// With `replace`, whatever is at `path` (a file, or a link, which is
// removed, not followed) gives way first. A descriptor, or -1 with errno set.
int CreateNewFile(const std::string& path, bool replace);

// What a folder given for output holds.
enum class FolderState { kMissing, kEmpty, kNotEmpty, kSymlink, kNotAFolder };
FolderState InspectOutputFolder(const std::string& path);

}  // namespace vx
