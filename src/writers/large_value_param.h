// How an assembled large value reaches a live server: as a statement
// parameter streamed from its scratch file, so the value is never held in
// memory and the server never has to read a file of this machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "writers/ado_database.h"

namespace vx {

// The parameter of the large value of type `type_code` whose bytes lie in
// `scratch_path`. Binary values go as they are stored, ntext and
// nvarchar(max) as their UTF-16 text; text and varchar(max) are re-encoded
// from the code page into a UTF-16 file beside the scratch file first, a
// piece at a time; xml goes as its text (as stored when it cannot be read).
// Nothing when the scratch file cannot be read or re-encoded (the value is
// then saved as NULL, as a script would hold it).
std::optional<ST_StatementParam> LargeValueParam(const std::string& scratch_path, std::uint32_t type_code);

// Re-encodes single-byte (or double-byte) code-page text from `from` into
// UTF-16LE in `to`, in pieces of at most 1 MiB; zero bytes are kept as
// U+0000. False when either file fails.
bool ConvertCodePageFileToUtf16(const std::string& from, const std::string& to);

}  // namespace vx
