// Test helper: whether a scanned backup set is one stripe of several. A
// full backup always holds the file header, PFS, GAM and SGAM pages (1:0 to
// 1:3) and the boot page (1:9); a set spread over several files holds each
// page in one of them only, so some of these are missing from each file.
#pragma once

#include "engine/quorvel_sql_parser.h"

namespace vx::testing {

inline bool LacksFirstPages(const CQuorvelSQLParser& engine) {
  for (std::uint32_t page : {0u, 1u, 2u, 3u, 9u})
    if (!engine.FindPagePosition(1, page)) return true;
  return false;
}

}  // namespace vx::testing
