// Text of a stored xml value. The server keeps xml in its tokenised binary
// form (starting DF FF); this reads that form back into XML text.
#pragma once

#include <optional>
#include <string>

#include "support/byte_reader.h"

namespace vx {

// UTF-8 XML text, or nothing when the bytes are not a readable xml value.
std::optional<std::string> BinaryXmlToText(ByteSpan bytes);

}  // namespace vx
