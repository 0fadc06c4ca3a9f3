// Readers for the pieces of stored SQL Server values (calendar days, times
// of day, fixed-point numbers, GUIDs, large-value files) and their exact
// ISO / round-trip texts. Shared by the grid/script converter and the
// export formatter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/item.h"
#include "support/byte_reader.h"

namespace vx {

// Days from 0001-01-01 to 1900-01-01.
inline constexpr std::int64_t kDaysTo1900 = 693595;

struct CivilDate {
  std::int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

// Proleptic Gregorian date of a day number counted from 0001-01-01 (day 0).
// Negative day numbers have no date.
std::optional<CivilDate> CivilFromDayNumber(std::int64_t days);

// The day number of a date part by its byte count: 2 bytes unsigned days
// since 1900-01-01, 4 bytes signed days since 1900-01-01, 3 bytes unsigned
// days since 0001-01-01. Other counts have none.
std::optional<std::int64_t> ReadDayNumber(ByteSpan part);

// A little-endian unsigned integer of up to 8 bytes.
std::uint64_t ReadUnsigned(ByteSpan part);

// "YYYY-MM-DD" for years 1..9999.
std::optional<std::string> IsoDate(std::int64_t day_number);

// smalldatetime (4 bytes) or datetime (8 bytes) as "YYYY-MM-DDTHH:MM:SS.mmm";
// datetime ticks of 1/300 s are rounded to whole milliseconds the way the
// server shows them (.000, .003, .007, ...). Nothing for other lengths, an
// out-of-range date or time of day.
std::optional<std::string> IsoLegacyDateTime(ByteSpan value);

// A time of day in units of 10^-scale seconds as "HH:MM:SS" followed by
// "." and exactly `scale` fraction digits (none for scale 0). Scales above 7
// read as 7. Nothing when the time is not within one day.
std::optional<std::string> IsoTimeOfDay(std::uint64_t units, int scale);

// time(n): up to 5 bytes of units.
std::optional<std::string> IsoTime(ByteSpan value, int scale);
// datetime2(n): time bytes then 3 date bytes, "YYYY-MM-DDTHH:MM:SS[.f]".
std::optional<std::string> IsoDateTime2(ByteSpan value, int scale);
// datetimeoffset(n): UTC time bytes, 3 date bytes, 2-byte signed offset in
// minutes; shown as local time with its offset, "YYYY-MM-DDTHH:MM:SS[.f]+hh:mm".
std::optional<std::string> IsoDateTimeOffset(ByteSpan value, int scale);

// Sign and decimal digits of a stored decimal/numeric value (sign byte, then
// a 4-, 8-, 12- or 16-byte little-endian magnitude). Zero has no digits;
// other lengths count as zero.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
};
DecimalDigits ReadDecimalDigits(ByteSpan value);

// Exact decimal text: digits placed by the scale, "0" for zero with scale
// 0, a leading "0" before a point, "-" for negative non-zero values.
std::string ExactDecimalText(ByteSpan value, int scale);

// money (8 bytes) or smallmoney (4 bytes): exact text with four decimals.
std::string MoneyText(ByteSpan value);

// Standard GUID text (upper-case, no braces) of the first 16 bytes, read in
// the mixed byte order of the stored value. Nothing for shorter values.
std::optional<std::string> GuidText(ByteSpan value);

std::string HexText(ByteSpan value, bool upper_case);

// The same texts appended to `out`, for callers that format many values
// into one buffer. Each returns false and leaves `out` as it was where the
// string form above gives nothing.
bool AppendIsoDate(std::string& out, std::int64_t day_number);
bool AppendIsoLegacyDateTime(std::string& out, ByteSpan value);
bool AppendIsoTimeOfDay(std::string& out, std::uint64_t units, int scale);
bool AppendIsoTime(std::string& out, ByteSpan value, int scale);
bool AppendIsoDateTime2(std::string& out, ByteSpan value, int scale);
bool AppendIsoDateTimeOffset(std::string& out, ByteSpan value, int scale);
bool AppendGuidText(std::string& out, ByteSpan value);
void AppendExactDecimalText(std::string& out, ByteSpan value, int scale);
void AppendMoneyText(std::string& out, ByteSpan value);
bool AppendRoundTripDouble(std::string& out, double value);
bool AppendRoundTripFloat(std::string& out, float value);
// Decimal digits of an integer.
void AppendInteger(std::string& out, std::int64_t value);

// Shortest texts that read back to the same double / single.
std::optional<std::string> RoundTripDouble(double value);
std::optional<std::string> RoundTripFloat(float value);

// UTF-16LE bytes up to the first zero code unit, as UTF-8.
std::string Utf16Text(ByteSpan value);

// The value's bytes, never more than its buffer holds.
ByteSpan ItemBytes(const ITEM& value);

// The scratch-file path held by an assembled large value.
std::string LargeValuePath(const ITEM& value);

// The whole content of a file; nothing when it cannot be read or is larger
// than the largest value the server stores (2 GiB).
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

}  // namespace vx
