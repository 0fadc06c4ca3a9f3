// The name of a collation from the id the system tables keep for it
// (syscolpars.collationid and the like), for COLLATE clauses in scripts.
//
// The id holds the comparison style in bits 12-17 (ignore case, accent,
// kana, width; binary; binary code point), the sort order of a SQL
// collation in its top byte, and the collation designator's number in the
// low 12 bits. Only designators and sort orders seen in real backups are
// named; for any other id there is no name, and callers say so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vx {

std::optional<std::string> CollationName(std::uint32_t collation_id);

}  // namespace vx
