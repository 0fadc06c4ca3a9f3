// Native-format bulk files: one large binary value, its 4-byte length
// followed by its bytes, copied from the value's scratch file in 1 MiB
// pieces so that the value is never held in memory.
#pragma once

#include <string>

namespace vx {

// Writes the bulk file of the scratch file at `scratch_path`; false (and
// nothing written) when the scratch file cannot be read or the bulk file
// cannot be created.
bool WriteNativeBulkFile(const std::string& scratch_path, const std::string& bulk_path);

// Where the bulk file of a scratch file goes: next to the scripts (output
// folder + the scratch file's own name + "_Bulk"). Only batch-file saves
// write bulk files; a live save streams its large values instead.
std::string BulkFilePath(const std::string& scratch_path, const std::string& output_folder);


}  // namespace vx
