// The output folder of a batch-file save: UTF-16 script files appended to,
// the dated folder name, and the replay scripts commit.bat and commit.sh.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vx {

// What an empty script file first receives (a byte order mark and a space).
inline constexpr std::string_view kScriptHeader("\xFF\xFE \0", 4);

// Appends text (UTF-8 in, UTF-16LE on disk) to a script file; an empty file
// first receives kScriptHeader. Returns the file's length after the append,
// 0 when the file could not be opened, -1 when the disk is full. Other write
// failures set `error` (when given) to the system's text. Inside a
// BufferedAppends scope (support/append_file.h) the file stays open and the
// text is written in blocks; the scope's end writes and closes it.
std::int64_t AppendToFile(const std::string& text, const std::string& path, std::string* error = nullptr);
// The same for text already in UTF-16LE (bytes as AppendToFile writes them).
std::int64_t AppendUtf16ToFile(std::string_view utf16, const std::string& path, std::string* error = nullptr);

// Creates "<chosen>/Recovered <file name> <dd-Mon-yy H.M.S>" (with "_1",
// "_2", ... when the name is taken) and returns its path with a trailing
// separator, or empty when it could not be created.
std::string CreateOutputFolder(const std::string& chosen_folder, const std::string& source_path,
                               std::time_t now);

// The folder-name time text "%d-%b-%y H.M.S" (hours, minutes and seconds
// without leading zeros) in local time.
std::string OutputFolderTimeText(std::time_t now);

// Writes commit.bat (single-byte text) and commit.sh listing Schema.sql,
// Data0.sql .. Data<last_data_file>.sql and Object.sql, then appends
// "\r\nGO" to Schema.sql, Data0.sql and Object.sql. Returns false when
// commit.bat could not be written (the appends still happen).
bool WriteBatchFile(const std::string& output_folder, std::uint32_t last_data_file);

}  // namespace vx
