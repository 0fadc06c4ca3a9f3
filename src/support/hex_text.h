// Hex digits of bytes, two per byte, written straight into a string.
#pragma once

#include <string>

#include "support/byte_reader.h"

namespace vx {

// Appends the lower-case hex digits of `bytes` to `out`.
void AppendLowerHex(std::string& out, ByteSpan bytes);

}  // namespace vx
