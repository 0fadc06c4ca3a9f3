/*
 * Turns the stored bytes of single values into text: dates, times, decimals, money,
 * uniqueidentifiers, floating-point numbers and hex. The work sits in functions that append to a
 * string the caller owns, and those that can fail return false and leave that string as it was.
 * The variants that return an optional run the same code on an empty string. Dates of every form
 * are first reduced to a count of days since 0001-01-01, then split into year, month and day.
 * Nothing is kept between calls.
 */
#include "records/value_parts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "support/random_access_file.h"
#include "support/text.h"

namespace vx {
namespace {

// Zero-based day of the year on which each month begins, January first: March begins at 59 here
// and at 60 in the leap table.
constexpr std::array<int, 13> kCommonMonthStarts = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr std::array<int, 13> kLeapMonthStarts = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Indexed by the scale of a time value, 0 to 7. Scales pass through ClampScale first, since a
// larger one would index past the end.
constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

constexpr std::uint64_t kLargestStoredValue = std::uint64_t{1} << 31;

int ClampScale(int scale) { return scale < 0 ? 0 : (scale > 7 ? 7 : scale); }

// Appends `v` in decimal, zero-padded on the left to at least `width` digits.
void AppendDigits(std::string& out, std::uint64_t v, int width) {
  char buf[24];
  char* const end = buf + sizeof buf;
  char* p = end;
  // Digits are made from the last to the first, so they fill the buffer backwards. The loop body
  // runs at least once, which gives zero its one digit; 5 at width 4 becomes "0005".
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (end - p < width && p > buf) *--p = '0';
  out.append(p, end);
}

// Two decimal digits of v (below 100) at `to`.
void PutTwo(char* to, unsigned v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // Each pair takes two characters of the table, so 37 is found at positions 74 and 75. A value of
  // 100 or more would read past its end.
  to[0] = kPairs[2 * v];
  to[1] = kPairs[2 * v + 1];
}

// Decimal digits of an unsigned integer of 32-bit words (least significant
// first) into `digits`, which holds the 39 digits of 128 bits; returns how
// many, none for zero.
std::size_t WordDigits(std::array<std::uint32_t, 4> words, std::size_t count, std::array<char, 48>& digits) {
  // The number is built at the back of the array and moved to the front at the end. Five groups of
  // nine digits cover the 39 digits of 128 bits and fit in the 48 characters.
  char* const end = digits.data() + digits.size();
  char* p = end;
  auto is_zero = [&] {
    for (std::size_t i = 0; i < count; ++i)
      if (words[i] != 0) return false;
    return true;
  };
  // Nine digits at a time, least significant group first.
  while (!is_zero() && p - digits.data() >= 9) {
    // Long division of the whole number by 10^9, from the most significant word down. The
    // remainder stays below 10^9, so each partial quotient fits in 32 bits.
    std::uint64_t rem = 0;
    for (std::size_t i = count; i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | words[i];
      words[i] = static_cast<std::uint32_t>(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    // A group writes all nine digits even when they are zeros, because zeros inside the number
    // count. Those in front of the leading group are skipped afterwards.
    for (int k = 0; k < 9; ++k) {
      *--p = static_cast<char>('0' + rem % 10);
      rem /= 10;
    }
  }
  while (p < end && *p == '0') ++p;
  const std::size_t n = static_cast<std::size_t>(end - p);
  // The ranges may overlap; a forward copy is right here because the destination begins before the
  // source.
  std::copy(p, end, digits.begin());
  return n;
}

// Reads the magnitude words of a stored decimal; false for other lengths.
bool ReadDecimalWords(ByteSpan value, std::array<std::uint32_t, 4>& words, std::size_t& count) {
  // A stored decimal is one sign byte followed by one to four 32-bit words, hence 5, 9, 13 or 17
  // bytes.
  switch (value.size()) {
    case 5: count = 1; break;
    case 9: count = 2; break;
    case 13: count = 3; break;
    case 17: count = 4; break;
    default: return false;
  }
  words = {};
  for (std::size_t i = 0; i < count; ++i) words[i] = U32(value, 1 + 4 * i);
  return true;
}

// Gives an append function its optional form: it runs on a fresh string, and a false result
// becomes nullopt.
template <typename Append>
std::optional<std::string> AsText(Append append) {
  std::string out;
  if (!append(out)) return std::nullopt;
  return out;
}

}  // namespace

// Day 0 is 0001-01-01; negative days have no date. The count is cut into cycles of 400, 100, 4 and
// 1 years. Day 693595 gives 4, 2, 24 and 3 of them with 0 days left over: 1600 + 200 + 96 + 3 + 1
// = 1900, January 1.
std::optional<CivilDate> CivilFromDayNumber(std::int64_t days) {
  if (days < 0) return std::nullopt;
  std::int64_t n400 = days / 146097;
  std::int64_t r = days % 146097;
  std::int64_t n100 = r / 36524;
  // The last century of a 400-year cycle is one day longer than 36524 days, so its final day
  // divides to 4. Without the cap, day 146096, which is 0400-12-31, would fall into a fifth
  // century.
  if (n100 == 4) n100 = 3;
  r -= n100 * 36524;
  const std::int64_t n4 = r / 1461;
  r %= 1461;
  std::int64_t n1 = r / 365;
  // The same cap for the leap year that ends a four-year cycle: its day 366 would otherwise count
  // as a fifth year.
  if (n1 == 4) n1 = 3;
  r -= n1 * 365;
  CivilDate date;
  date.year = n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1;
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  const auto& starts = leap ? kLeapMonthStarts : kCommonMonthStarts;
  // No month is longer than 31 days, so r / 31 never passes the month.
  int month = static_cast<int>(r / 31) + 1;
  while (month < 12 && r >= starts[static_cast<std::size_t>(month)]) ++month;
  date.month = month;
  date.day = static_cast<int>(r - starts[static_cast<std::size_t>(month - 1)]) + 1;
  return date;
}

// Little-endian: the bytes 01 02 read as 513. An empty part reads as 0, and bytes after the eighth
// are ignored, so callers check the length themselves.
std::uint64_t ReadUnsigned(ByteSpan part) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < part.size() && i < 8; ++i) v |= static_cast<std::uint64_t>(part[i]) << (8 * i);
  return v;
}

// The length selects the form. Counts of 2 bytes (unsigned) and 4 bytes (signed, so earlier dates
// work) are relative to 1900 and are shifted; a 3-byte count already starts at 0001-01-01.
std::optional<std::int64_t> ReadDayNumber(ByteSpan part) {
  switch (part.size()) {
    case 2: return kDaysTo1900 + U16(part, 0);
    case 4: return kDaysTo1900 + I32(part, 0);
    case 3: return static_cast<std::int64_t>(ReadUnsigned(part));
    default: return std::nullopt;
  }
}

bool AppendIsoDate(std::string& out, std::int64_t day_number) {
  const auto date = CivilFromDayNumber(day_number);
  // The text has exactly four places for the year, and PutTwo takes no century above 99.
  if (!date || date->year > 9999) return false;
  char text[10];
  const auto year = static_cast<unsigned>(date->year);
  PutTwo(text, year / 100);
  PutTwo(text + 2, year % 100);
  text[4] = '-';
  PutTwo(text + 5, static_cast<unsigned>(date->month));
  text[7] = '-';
  PutTwo(text + 8, static_cast<unsigned>(date->day));
  out.append(text, sizeof text);
  return true;
}

std::optional<std::string> IsoDate(std::int64_t day_number) {
  return AsText([&](std::string& out) { return AppendIsoDate(out, day_number); });
}

bool AppendIsoLegacyDateTime(std::string& out, ByteSpan value) {
  if (value.size() != 4 && value.size() != 8) return false;
  // The value is two equal halves, the time first and the day count after it. The short form
  // counts minutes, the long one 1/300 seconds.
  const std::size_t half = value.size() / 2;
  const auto day = ReadDayNumber(value.subspan(half, half));
  if (!day) return false;
  std::uint64_t ms = 0;
  if (half == 2) {
    const std::uint64_t minutes = U16(value, 0);
    if (minutes >= 24 * 60) return false;
    ms = minutes * 60000;
  } else {
    const std::uint64_t ticks = U32(value, 0);
    if (ticks >= 300ull * 86400) return false;
    // Rounds to the nearest millisecond: ticks 1, 2 and 3 give 3, 7 and 10. The last tick of a
    // day, 25919999, gives 86399997, or 23:59:59.997, so rounding never reaches the next day.
    ms = (ticks * 10 + 1) / 3;
  }
  // The time has been checked by now, so this is the last step that can fail, and it writes
  // nothing when it does.
  if (!AppendIsoDate(out, *day)) return false;
  char text[13];
  text[0] = 'T';
  PutTwo(text + 1, static_cast<unsigned>(ms / 3600000));
  text[3] = ':';
  PutTwo(text + 4, static_cast<unsigned>(ms / 60000 % 60));
  text[6] = ':';
  PutTwo(text + 7, static_cast<unsigned>(ms / 1000 % 60));
  text[9] = '.';
  const auto millis = static_cast<unsigned>(ms % 1000);
  text[10] = static_cast<char>('0' + millis / 100);
  PutTwo(text + 11, millis % 100);
  out.append(text, sizeof text);
  return true;
}

std::optional<std::string> IsoLegacyDateTime(ByteSpan value) {
  return AsText([&](std::string& out) { return AppendIsoLegacyDateTime(out, value); });
}

// `units` counts steps of 10^-scale seconds since midnight: 45296789 at scale 3 is 12:34:56.789. A
// count of 24 hours or more is refused before anything is written.
bool AppendIsoTimeOfDay(std::string& out, std::uint64_t units, int scale) {
  scale = ClampScale(scale);
  const std::uint64_t divisor = kPow10[scale];
  const std::uint64_t seconds = units / divisor;
  if (seconds >= 86400) return false;
  char text[8];
  PutTwo(text, static_cast<unsigned>(seconds / 3600));
  text[2] = ':';
  PutTwo(text + 3, static_cast<unsigned>(seconds / 60 % 60));
  text[5] = ':';
  PutTwo(text + 6, static_cast<unsigned>(seconds % 60));
  out.append(text, sizeof text);
  if (scale > 0) {
    out.push_back('.');
    // The padding keeps the place value: a remainder of 7 at scale 3 must read ".007".
    AppendDigits(out, units % divisor, scale);
  }
  return true;
}

std::optional<std::string> IsoTimeOfDay(std::uint64_t units, int scale) {
  return AsText([&](std::string& out) { return AppendIsoTimeOfDay(out, units, scale); });
}

bool AppendIsoTime(std::string& out, ByteSpan value, int scale) {
  // An empty value would otherwise read as midnight.
  if (value.empty() || value.size() > 5) return false;
  return AppendIsoTimeOfDay(out, ReadUnsigned(value), scale);
}

std::optional<std::string> IsoTime(ByteSpan value, int scale) {
  return AsText([&](std::string& out) { return AppendIsoTime(out, value, scale); });
}

bool AppendIsoDateTime2(std::string& out, ByteSpan value, int scale) {
  if (value.size() < 4 || value.size() > 8) return false;
  // The last three bytes are the day count; the one to five bytes before them are the time.
  const std::size_t time_bytes = value.size() - 3;
  const std::size_t mark = out.size();
  if (AppendIsoDate(out, static_cast<std::int64_t>(ReadUnsigned(value.subspan(time_bytes, 3))))) {
    out.push_back('T');
    if (AppendIsoTimeOfDay(out, ReadUnsigned(value.first(time_bytes)), scale)) return true;
  }
  // The date may already be in the string when the time proves out of range, so both are taken
  // back.
  out.resize(mark);
  return false;
}

std::optional<std::string> IsoDateTime2(ByteSpan value, int scale) {
  return AsText([&](std::string& out) { return AppendIsoDateTime2(out, value, scale); });
}

bool AppendIsoDateTimeOffset(std::string& out, ByteSpan value, int scale) {
  if (value.size() < 6 || value.size() > 10) return false;
  // The layout is the time, three bytes of day count, then two bytes of signed offset in minutes.
  // Time and day are in UTC, while the text shows local time.
  const std::size_t time_bytes = value.size() - 5;
  const std::int64_t offset = I16(value, value.size() - 2);
  std::int64_t day = static_cast<std::int64_t>(ReadUnsigned(value.subspan(time_bytes, 3)));
  const int s = ClampScale(scale);
  const std::uint64_t units = ReadUnsigned(value.first(time_bytes));
  const std::uint64_t utc_seconds = units / kPow10[s];
  // Checked before the offset is applied, because the loops below would turn an excess time into a
  // later day.
  if (utc_seconds >= 86400) return false;
  std::int64_t local_seconds = static_cast<std::int64_t>(utc_seconds) + offset * 60;
  // Carries the shift into the date: 23:30 at +120 minutes is 91800 seconds, which becomes 01:30
  // on the next day. These are loops because a 16-bit offset can span several days.
  while (local_seconds < 0) {
    local_seconds += 86400;
    --day;
  }
  while (local_seconds >= 86400) {
    local_seconds -= 86400;
    ++day;
  }
  const std::size_t mark = out.size();
  if (!AppendIsoDate(out, day)) return false;
  out.push_back('T');
  // The offset is in whole minutes, so the fraction of the UTC time is added back unchanged.
  if (!AppendIsoTimeOfDay(out, static_cast<std::uint64_t>(local_seconds) * kPow10[s] + units % kPow10[s], s)) {
    out.resize(mark);
    return false;
  }
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  out.push_back(offset < 0 ? '-' : '+');
  // AppendDigits rather than PutTwo, since a 16-bit offset can exceed 99 hours. An offset of -330
  // gives "-05:30".
  AppendDigits(out, static_cast<std::uint64_t>(magnitude / 60), 2);
  out.push_back(':');
  AppendDigits(out, static_cast<std::uint64_t>(magnitude % 60), 2);
  return true;
}

std::optional<std::string> IsoDateTimeOffset(ByteSpan value, int scale) {
  return AsText([&](std::string& out) { return AppendIsoDateTimeOffset(out, value, scale); });
}

DecimalDigits ReadDecimalDigits(ByteSpan value) {
  DecimalDigits result;
  if (value.empty()) return result;
  // A sign byte of 0 means negative, and it is reported for zero too. A length that is no decimal
  // leaves the digits empty, just as zero does.
  result.negative = value[0] == 0;
  std::array<std::uint32_t, 4> words{};
  std::size_t count = 0;
  std::array<char, 48> digits{};
  if (ReadDecimalWords(value, words, count)) result.digits.assign(digits.data(), WordDigits(words, count, digits));
  return result;
}

void AppendExactDecimalText(std::string& out, ByteSpan value, int scale) {
  const std::size_t s = scale < 0 ? 0 : static_cast<std::size_t>(scale);
  std::array<std::uint32_t, 4> words{};
  std::size_t count = 0;
  std::array<char, 48> digits{};
  std::size_t n = 0;
  // An empty value or one of another length leaves n at 0 and so prints as zero.
  if (!value.empty() && ReadDecimalWords(value, words, count)) n = WordDigits(words, count, digits);
  if (n > 0 && value[0] == 0) out.push_back('-');  // zero has no sign
  if (n == 0) digits[n++] = '0';
  // No digit is left for the whole part, so zeros fill the gap: 5 at scale 2 is "0.05", and zero
  // is "0.00". Otherwise the digits are split, 12345 at scale 2 giving "123.45".
  if (n <= s) {
    out.append("0.", 2);
    out.append(s - n, '0');
    out.append(digits.data(), n);
    return;
  }
  out.append(digits.data(), n - s);
  if (s > 0) {
    out.push_back('.');
    out.append(digits.data() + (n - s), s);
  }
}

std::string ExactDecimalText(ByteSpan value, int scale) {
  std::string out;
  AppendExactDecimalText(out, value, scale);
  return out;
}

// The amount is a signed count of 1/10000, in 8 bytes or in 4; -12345 prints as "-1.2345". Fewer
// than 4 bytes print as "0.0000".
void AppendMoneyText(std::string& out, ByteSpan value) {
  std::int64_t v = 0;
  if (value.size() >= 8)
    v = I64(value, 0);
  else if (value.size() >= 4)
    v = I32(value, 0);
  const bool negative = v < 0;
  // Negated as unsigned, because the smallest 64-bit value has no positive signed counterpart.
  const std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
  if (negative) out.push_back('-');
  AppendDigits(out, magnitude / 10000, 1);
  out.push_back('.');
  AppendDigits(out, magnitude % 10000, 4);
}

std::string MoneyText(ByteSpan value) {
  std::string out;
  AppendMoneyText(out, value);
  return out;
}

bool AppendGuidText(std::string& out, ByteSpan v) {
  if (v.size() < 16) return false;
  static constexpr char kUpper[] = "0123456789ABCDEF";
  // The first three groups are stored as little-endian numbers, so their bytes are taken in
  // reverse; the last eight stand in text order.
  static constexpr std::array<std::uint8_t, 16> kOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    const std::uint8_t b = v[kOrder[i]];
    out.push_back(kUpper[b >> 4]);
    out.push_back(kUpper[b & 15]);
  }
  return true;
}

std::optional<std::string> GuidText(ByteSpan v) {
  return AsText([&](std::string& out) { return AppendGuidText(out, v); });
}

std::string HexText(ByteSpan value, bool upper_case) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const char* digits = upper_case ? kUpper : kLower;
  std::string out;
  out.reserve(value.size() * 2);
  for (std::uint8_t b : value) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

namespace {

// The shortest text of a double that is a whole number of 1/1024ths from 1
// to 2^31 in size (whole numbers, halves, sixty-fourths: common in stored
// data), made without the general search, as std::to_chars makes it. Such a
// value's exact decimal text ends in a 5 (or is whole); when half its unit
// in the last place is below 5 in the place of that last digit, no shorter
// text reads back to it, and its fixed form is no longer than its exponent
// form. False, with nothing written, for any other value.
bool AppendShortBinaryFraction(std::string& out, double value) {
  const double magnitude = std::fabs(value);
  // Written as a negated test so that NaN is turned away too.
  if (!(magnitude >= 1.0 && magnitude < 2147483648.0)) return false;
  const double scaled = magnitude * 1024.0;  // exact: a power of two
  auto units = static_cast<std::uint64_t>(scaled);
  if (static_cast<double>(units) != scaled) return false;
  int places = 10;  // binary places of the fraction
  // Drops trailing zero bits to find the fewest binary places, which is also the number of decimal
  // places. 2.5 starts as 2560 and ends as 5 with one place: whole part 2, fraction 1.
  while (places > 0 && (units & 1) == 0) {
    units >>= 1;
    --places;
  }
  const std::uint64_t whole = units >> places;
  const std::uint64_t fraction = units & ((std::uint64_t{1} << places) - 1);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
  const auto count = static_cast<int>(end - digits);
  if (places == 0) {
    // A whole number: the exponent form ("1e+06") wins when it is shorter.
    int zeros = 0;
    while (zeros < count - 1 && digits[count - 1 - zeros] == '0') ++zeros;
    const int significant = count - zeros;
    // An exponent such as "e+05" costs four characters, plus a point when there are several
    // significant digits. So 100000 is left to the general search, which writes "1e+05", while
    // 10000 is a tie and stays in fixed form.
    if (count > significant + (significant > 1 ? 1 : 0) + 4) return false;
  } else {
    // 2^(e-1) <= magnitude < 2^e: half a unit in the last place is 2^(e-53).
    const int e = std::bit_width(whole);
    std::uint64_t ten_to_places = 1;
    for (int i = 0; i < places; ++i) ten_to_places *= 10;
    // The test from above without fractions: 5 / 10^places must exceed 2^(e-53). With ten places
    // it holds for whole parts below 2^22; larger ones go to the general search.
    if ((std::uint64_t{5} << (53 - e)) <= ten_to_places) return false;
  }
  if (value < 0) out.push_back('-');
  out.append(digits, end);
  if (places > 0) {
    std::uint64_t decimal = fraction;
    // fraction / 2^places equals fraction * 5^places / 10^places, so this gives the decimal digits
    // exactly. The loop below keeps leading zeros: 1.0625 has fraction 1 at four places, giving
    // 625 and the tail "0625".
    for (int i = 0; i < places; ++i) decimal *= 5;
    char tail[16];
    for (int i = places - 1; i >= 0; --i) {
      tail[i] = static_cast<char>('0' + decimal % 10);
      decimal /= 10;
    }
    out.push_back('.');
    out.append(tail, static_cast<std::size_t>(places));
  }
  return true;
}

}  // namespace

bool AppendRoundTripDouble(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  if (AppendShortBinaryFraction(out, value)) return true;
  char buf[64];
  // Without a precision, std::to_chars writes the shortest text that reads back to the same value.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
  return true;
}

bool AppendRoundTripFloat(std::string& out, float value) {
  if (!std::isfinite(value)) return false;
  char buf[64];
  // Must stay a float: widened to double, 0.1f would print as 0.10000000149011612.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
  return true;
}

std::optional<std::string> RoundTripDouble(double value) {
  return AsText([&](std::string& out) { return AppendRoundTripDouble(out, value); });
}

std::optional<std::string> RoundTripFloat(float value) {
  return AsText([&](std::string& out) { return AppendRoundTripFloat(out, value); });
}

void AppendInteger(std::string& out, std::int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

std::string Utf16Text(ByteSpan value) { return Utf16ToUtf8(value, true); }

// A view into the item's own buffer, valid only while that buffer is unchanged. The smaller of the
// two sizes is used, so a length beyond the buffer is not followed.
ByteSpan ItemBytes(const ITEM& value) {
  return ByteSpan(value.bytes.data(), std::min<std::size_t>(value.length, value.bytes.size()));
}

std::string LargeValuePath(const ITEM& value) { return Utf16Text(ItemBytes(value)); }

// Gives nothing for an empty path, a file that does not open or one above 2^31 bytes. An empty
// file gives an empty vector, which is a value and not a failure.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  RandomAccessFile file;
  if (path.empty() || !file.Open(path)) return std::nullopt;
  if (file.Size() > kLargestStoredValue) return std::nullopt;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(file.Size()));
  const std::size_t got = data.empty() ? 0 : file.ReadAt(0, data.data(), data.size());
  // A short read keeps just the bytes that arrived, without a tail of zeros.
  data.resize(got);
  return data;
}

}  // namespace vx
