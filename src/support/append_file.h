// Appending to files. Outside a BufferedAppends scope every append opens,
// writes and closes the file at once. Inside one, the file appended to
// stays open and the bytes are gathered and written in large blocks on a
// thread of their own; a file left for another path is written and closed
// there while appends go on, and every file is complete once the last scope
// ends. Meanwhile the files appended to belong to this appender.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vx {

// Appends to the file at `path` (created when missing): first `header`
// when the file is empty, then whatever `produce` adds to the string it is
// given. Returns the file's length after the append, 0 when the file could
// not be opened and -1 when the disk is full; `error_number` receives the
// errno of a failed write (0 when none). Inside a scope a failure of a
// deferred write is reported by the next append.
std::int64_t AppendBytes(const std::string& path, std::string_view header,
                         const std::function<void(std::string&)>& produce, int& error_number);

// While one exists, appends are buffered (see above).
class BufferedAppends {
 public:
  BufferedAppends();
  ~BufferedAppends();
  BufferedAppends(const BufferedAppends&) = delete;
  BufferedAppends& operator=(const BufferedAppends&) = delete;
};

}  // namespace vx
