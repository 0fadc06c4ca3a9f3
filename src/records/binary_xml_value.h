// Typed values inside the binary xml form: the atomic value tokens (the
// server's own types and the XML Schema ones) and their XML texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/byte_reader.h"

namespace vx {

// Reads a variable-length unsigned integer (seven bits a byte, low group
// first, high bit set on every byte but the last) of at most `max_bytes`
// bytes at `at`, moving `at` past it. Nothing when it runs off the end or
// past `max_bytes`.
std::optional<std::uint64_t> ReadBinaryXmlCount(ByteSpan bytes, std::size_t& at, int max_bytes);

// True for the tokens that start an atomic value.
bool IsBinaryXmlValueToken(std::uint8_t token);

// How an atomic value reads as text.
enum class XmlValueKind {
  kString,  // character data: neighbouring pieces join without a separator
  kTyped,   // a typed value: neighbours in a list are separated by a space
};

// Reads the atomic value whose token is at `at` (the token included) and
// appends its unescaped UTF-8 text to `out`. `qname_text` gives the text of
// a qualified-name reference (xs:QName values). Returns false, leaving
// `error` set, when the value does not fit or is not one this reader knows.
bool ReadBinaryXmlValue(ByteSpan bytes, std::size_t& at, std::string& out, XmlValueKind& kind,
                        const std::function<std::optional<std::string>(std::uint64_t)>& qname_text,
                        std::string& error);

}  // namespace vx
