#include "records/binary_xml.h"

#include "support/text.h"

namespace vx {

std::optional<std::string> BinaryXmlToText(ByteSpan bytes) {
  // Plain UTF-16 text with its byte-order mark.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16ToUtf8(bytes.subspan(2), false);
  return std::nullopt;
}

}  // namespace vx
