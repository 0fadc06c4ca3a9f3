// Lossless text of one stored value for exports read by people and
// programs, and the CSV and JSON escaping of such texts.
//
// Texts: integers in decimal; bit as 0 / 1; decimal, numeric, money and
// smallmoney exact (no floating point); float and real in their shortest
// round-trip form; date "YYYY-MM-DD", time "HH:MM:SS[.f]", datetime and
// smalldatetime "YYYY-MM-DDTHH:MM:SS.mmm", datetime2 "YYYY-MM-DDTHH:MM:SS[.f]",
// datetimeoffset "...[.f]+hh:mm" (local time with its offset), every stored
// fraction digit kept; uniqueidentifier as standard upper-case GUID text;
// binary types (binary, varbinary, image, timestamp, CLR types) as
// lower-case hex digits without a 0x prefix; character data as UTF-8, whole
// (zero characters included); large values read whole from their scratch
// file; sql_variant by its base type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/item.h"

namespace vx {

enum class ExportKind : std::uint8_t {
  kNull,
  kNumber,   // exact decimal text
  kBoolean,  // "0" or "1"
  kText,     // character data, dates, times, GUIDs, xml
  kBinary,   // lower-case hex digits
};

struct ExportValue {
  ExportKind kind = ExportKind::kNull;
  std::string text;  // UTF-8; empty for NULL

  bool IsNull() const { return kind == ExportKind::kNull; }
};

struct ExportColumn {
  std::int32_t type_code = 0;
  std::int16_t max_length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
};

// The decoder's NULL marker, a value without bytes and a value with the
// literal flag (a computed or unread column: nothing stored) are NULL; so
// is a value its type cannot read (a datetime outside the calendar, an
// integer of the wrong width).
ExportValue FormatExportValue(const ITEM& value, const ExportColumn& column);
// The same into `out`, whose text buffer is reused from value to value.
void FormatExportValueInto(const ITEM& value, const ExportColumn& column, ExportValue& out);

// Appends the text of a value kept in the row (not a large value) to
// `out`, as FormatExportValue makes it: its kind, or kNull with `out` as it
// was. Saves the copy of the text when the caller writes into its output.
ExportKind AppendStoredValueText(std::string& out, const ITEM& value, const ExportColumn& column);
// True for the types whose texts hold only digits, signs, points, letters
// of hex, dates and times: nothing CSV quotes or JSON escapes.
bool NeverEscaped(std::int32_t type_code);

// One RFC 4180 field: NULL is an empty unquoted field, an empty text is
// "", a text with a comma, quote, CR or LF is quoted with quotes doubled.
std::string CsvField(const ExportValue& value);
// True when CSV must quote the text: it holds a comma, quote, CR or LF.
bool HasCsvSpecial(std::string_view text);
// True when a JSON string of the text needs an escape: a quote, a
// backslash or a control character.
bool HasJsonEscape(std::string_view text);
std::string CsvEscape(std::string_view text);
// Appends CsvEscape(text) to `out`.
void AppendCsvEscaped(std::string& out, std::string_view text);

// Appends single-byte text converted through the code page, zero bytes
// kept as U+0000.
void AppendSingleByteText(std::string& out, ByteSpan bytes);

// A JSON string literal (with its quotes) of UTF-8 text.
std::string JsonString(std::string_view text);
// Appends JsonString(text) to `out`.
void AppendJsonString(std::string& out, std::string_view text);
// "null", or the value's text as a JSON string (numbers stay strings so
// that no reader rounds them).
std::string JsonValue(const ExportValue& value);
// Appends JsonValue(value) to `out`.
void AppendJsonValue(std::string& out, const ExportValue& value);

}  // namespace vx
