// Column type declarations and value literals shared by the script writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/value.h"

namespace vx {

// The type part of a column definition with the type name bracketed, e.g.
// "[decimal](18, 4) ", "[nvarchar](max) ". A length of -1 (any length with
// bit 15 set) is the max form of varbinary, varchar and nvarchar. Ends with
// one blank.
std::string GetColumnTypeDecl(std::uint8_t type_code, std::int16_t length, std::uint8_t precision,
                              std::uint8_t scale);

// The same with the declared length as it is (no short varchar or nvarchar
// widened), for the base type of a user data type.
std::string GetExactTypeDecl(std::uint8_t type_code, std::int16_t length, std::uint8_t precision,
                             std::uint8_t scale);

// The same without brackets, for the base type of a user data type; the
// newer date/time and CLR types fall back to "int ".
std::string GetPlainTypeDecl(std::uint8_t type_code, std::int16_t length, std::uint8_t precision,
                             std::uint8_t scale);

// The SQL literal of a script-mode value text: NULL for "", "NULL" and
// "<Binary data>", 0x-prefixed hex for binary types, quoted text for text,
// date/time, GUID, sql_variant and xml types (N'' for Unicode text),
// otherwise the text as it is. Only the low 8 bits of the type code count.
// The text is the value as converted: its single quotes are doubled here,
// so callers must not double them.
std::string GetValueLiteral(std::int32_t type_code, std::string_view text);

// The literal of a decoded value without the text detour: NULL only for a
// real NULL, so a stored "NULL" or empty string stays a string literal.
std::string GetItemLiteral(const api::Value& value, std::int32_t type_code, std::uint8_t scale);

}  // namespace vx
