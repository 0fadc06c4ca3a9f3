// The exit statuses every verb ends with.
#pragma once

namespace vx::cli {

inline constexpr int kExitComplete = 0;
// The file, a set or an output could not be read or written.
inline constexpr int kExitUnreadable = 1;
// Done, but data the backup should hold is missing or damaged.
inline constexpr int kExitIncomplete = 2;

}  // namespace vx::cli
