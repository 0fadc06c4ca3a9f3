// Clear refusals for files the reader cannot use, before or after inspection.
#pragma once

#include <string>
#include <vector>

#include "backup/set_name.h"

namespace vx {

// One-line reason why `path` cannot be read as a backup file, or empty.
// Checks existence, kind of file and emptiness; a compressed backup whose
// container, codec or encryption is not supported is refused here.
std::string CheckBackupFileBeforeInspection(const std::string& path);

// One-line reason why the inspected sets cannot be used, or empty: no set
// found at all (with `starts_with_tape` telling whether the file looked like
// MTF), or a set whose data stream is compressed or encrypted.
std::string CheckInspectedSets(const std::vector<CSetName>& sets, bool starts_with_tape);

// True when the file's first four bytes are "TAPE" (after decompression).
bool StartsWithTapeBlock(const std::string& path);

// Message for a set whose data runs past the end of the file, or empty.
std::string DescribeTruncatedSet(const CSetName& set, std::uint64_t file_size, std::size_t position);

}  // namespace vx
