// Text conversions: UTF-16LE as stored in backups and pages to UTF-8, and back.
//
// The system keeps every name and text as UTF-8 internally; single-byte
// database text goes through CodePage (code_page.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/byte_reader.h"

namespace vx {

// Decodes UTF-16LE bytes; an odd trailing byte is ignored, unpaired
// surrogates become U+FFFD. Stops at the first zero character when
// `stop_at_nul` is set.
std::string Utf16ToUtf8(ByteSpan bytes, bool stop_at_nul = false);
// The same appended to `out`.
void AppendUtf16AsUtf8(std::string& out, ByteSpan bytes, bool stop_at_nul = false);

// Encodes UTF-8 text as UTF-16LE bytes (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf8ToUtf16Bytes(std::string_view text);
// Appends the UTF-16LE bytes of a UTF-8 text (as Utf8ToUtf16Bytes) to `out`.
void AppendUtf16Bytes(std::string& out, std::string_view text);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t cp);

// SQL Server names compare without regard to ASCII case (the catalogue's
// own collation decides beyond that; ASCII is what the callers need).
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// The text with ASCII letters in lower case.
std::string AsciiLower(std::string_view text);

// The last component of a '/'-separated path (the whole text when it has none).
std::string FileNameOf(std::string_view path);

}  // namespace vx
