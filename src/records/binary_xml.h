// Text of a stored xml value. The server keeps xml in its tokenised binary
// form (starting DF FF); this reads that form back into XML text.
#pragma once

#include <optional>
#include <string>

#include "support/byte_reader.h"

namespace vx {

// What reading an xml value gave: its UTF-8 text, or why there is none
// (`error` names the token and offset that could not be read).
struct BinaryXmlText {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Reads a whole value: the binary form, or UTF-16 text with its byte-order
// mark. Work and output are bounded by the input's size; every length and
// name reference is checked against what the value holds.
BinaryXmlText ReadBinaryXml(ByteSpan bytes);

// UTF-8 XML text, or nothing when the bytes are not a readable xml value.
std::optional<std::string> BinaryXmlToText(ByteSpan bytes);

}  // namespace vx
