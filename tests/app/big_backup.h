// A backup file of several gigabytes that takes almost no disk: a synthetic
// set whose first data stream is followed by a hole of zero pages, so a
// scan of it runs long enough to be stopped half-way.
#pragma once

#include <cstdint>
#include <string>

#include "fixtures/mtf_builder.h"

namespace vx::app::testing {

// Writes `spec` (one set) with `hole_pages` zero pages (rounded up to whole
// extents) appended to its first data stream as a sparse hole. False when
// the file cannot be written.
bool WriteSparseBackup(const std::string& path, const fixtures::BackupSpec& spec, std::uint64_t hole_pages);

}  // namespace vx::app::testing
