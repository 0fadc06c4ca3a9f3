// A table's pages as its allocation pages (IAM chain, PFS) name them,
// against what the scanned backup holds: present and sound, damaged,
// zero-filled where the page should be, or not there at all.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "engine/iam_page.h"
#include "engine/quorvel_sql_parser.h"

namespace vx {

// The page ids that zero-filled pages of the scanned data stand in for,
// told by their neighbours: a backup writes whole extents, so a zero page
// sits where the page of the same extent at that distance belongs.
class ZeroPageIds {
 public:
  explicit ZeroPageIds(const CQuorvelSQLParser& engine);
  bool Contains(PageId id) const { return ids_.count(Key(id)) != 0; }
  // Zero-filled pages met, placed or not.
  std::uint64_t Count() const { return count_; }

 private:
  static std::uint64_t Key(PageId id) { return (std::uint64_t{id.file} << 32) | id.page; }
  std::unordered_set<std::uint64_t> ids_;
  std::uint64_t count_ = 0;
};

struct OwnedPageCensus {
  // An IAM page of the table was found; without one nothing is expected.
  bool allocation_known = false;
  std::uint64_t expected = 0;
  std::uint64_t present = 0;
  std::uint64_t zero_filled = 0;
  std::uint64_t missing = 0;  // neither present nor zero-filled
  std::uint64_t checksum_failures = 0;
  std::uint64_t torn = 0;
  std::uint64_t bad_headers = 0;
};

// `allocation_unit` 0: the unit is not known and (2005 on) nothing can be
// said; for 2000 databases the table's object id names its IAM pages.
OwnedPageCensus CensusOfTable(CQuorvelSQLParser& engine, std::uint32_t object_id, std::uint64_t allocation_unit,
                              const ZeroPageIds& zero_pages);

}  // namespace vx
