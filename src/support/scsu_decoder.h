// Decoding of the Standard Compression Scheme for Unicode (SCSU), the form
// in which SQL Server keeps nchar and nvarchar values of row- and
// page-compressed tables when it saves space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

// Decodes `bytes` from the initial state (single-byte mode, window 0
// active, the default window offsets) into UTF-16LE code units appended to
// `out`. Work and output are bounded by the input: each byte yields at most
// two code units. False, with `why` naming the offset and the problem, on a
// reserved tag, a reserved window offset, or input that ends inside a tag
// or a Unicode-mode code unit; `out` then holds what was decoded before it.
bool DecodeScsu(ByteSpan bytes, std::vector<std::uint8_t>& out, std::string& why);

}  // namespace vx
