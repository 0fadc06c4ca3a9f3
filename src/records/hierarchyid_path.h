// The path text of a stored hierarchyid ("/", "/1/3/2/", "/1.2/-4/"),
// decoded from its bit-packed form: per level a label-range prefix, the
// label's offset bits (with fixed bits between them) and a bit telling a
// real level ("/") from an inserted one ("." with the label one less).
#pragma once

#include <optional>
#include <string>

#include "support/byte_reader.h"

namespace vx {

// Nothing when the bits do not form a path (a damaged value): the caller
// keeps the bytes then.
std::optional<std::string> HierarchyIdPath(ByteSpan value);

}  // namespace vx
