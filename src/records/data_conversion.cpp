/*
 * Turns the stored bytes of one column value into text in one of two styles: readable texts for
 * the grid, or exact ones for data scripts. GetValueText builds a Converter whose single flag
 * picks the style; Convert settles NULL and empty values first, then sends the bytes to the writer
 * for the type code. Grid writers do their date and number arithmetic here, while script writers
 * of dates and floats hand over to the Iso and RoundTrip helpers. Values flagged as large objects
 * are loaded from a file. GetScriptValue sits on top and turns the NULL texts of non-text types
 * into no value.
 */
#include "records/data_conversion.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "records/value_parts.h"
#include "support/code_page.h"

namespace vx {
namespace {

// Binary values this long or longer show as "00" in the grid.
constexpr std::size_t kLongestShownBinary = 102401;

// Entry n is 10 to the power n, up to 10^18. Divisor caps its index at 18 to stay inside the
// table.
constexpr std::uint64_t kPow10[] = {1,
                                    10,
                                    100,
                                    1000,
                                    10000,
                                    100000,
                                    1000000,
                                    10000000,
                                    100000000,
                                    1000000000,
                                    10000000000,
                                    100000000000,
                                    1000000000000,
                                    10000000000000,
                                    100000000000000,
                                    1000000000000000,
                                    10000000000000000,
                                    100000000000000000,
                                    1000000000000000000};

// Formats into a stack buffer first; snprintf returns the full length even when it had to cut, so
// a longer text is formatted a second time into a string of exactly that size. A formatting error
// gives an empty string.
std::string Format(const char* format, auto... args) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  // One byte more than the text, because snprintf also writes a terminating zero; the resize below
  // drops it again.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, args...);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// Single-byte text through the code page. The decoder's own marker texts
// are UTF-16 and hold zero bytes, so a value that stops at a zero byte, or
// that is not valid in the code page, is read as UTF-16 instead.
std::string CharText(ByteSpan bytes) {
  CodePageText converted = DecodeAnsi(bytes);
  if (converted.stopped_at_zero || converted.failed) return Utf16Text(bytes);
  return std::move(converted.text);
}

std::string NcharText(ByteSpan bytes) { return Utf16Text(bytes); }

std::optional<std::vector<std::uint8_t>> LargeFile(const ITEM& value) {
  return ReadWholeFile(LargeValuePath(value));
}

// Unlike CharText, this takes the code page result as it is and does not fall back to UTF-16.
std::string LargeCharText(const ITEM& value) {
  const auto data = LargeFile(value);
  if (!data) return {};
  return DecodeAnsi(*data).text;
}

std::string LargeNcharText(const ITEM& value) {
  auto data = LargeFile(value);
  if (!data) return {};
  // UTF-16 units are two bytes wide, so an odd length is padded with a zero byte to complete the
  // last unit.
  if (data->size() % 2 != 0) data->push_back(0);
  return Utf16Text(*data);
}

// The stored width alone picks the reading: one byte is unsigned (0 to 255), the wider ones are
// signed. Any other width gives an empty text, which GetScriptValue reports as no value.
std::string IntegerText(ByteSpan b) {
  switch (b.size()) {
    case 1: return Format("%d", static_cast<int>(U8(b, 0)));
    case 2: return Format("%d", static_cast<int>(I16(b, 0)));
    case 4: return Format("%d", static_cast<int>(I32(b, 0)));
    case 8: return std::to_string(I64(b, 0));
    default: return {};
  }
}

// The decimal exponent (position of the point) of a value written with the
// given number of significant digits.
int DecimalPoint(double v, int digits) {
  // One digit stands before the point in %e, hence digits - 1. For 1234.5 the exponent is 3, so
  // the result is 4, the count of digits before the point. Infinity and NaN print without an
  // exponent and give 0.
  const std::string s = Format("%.*e", digits - 1, v);
  const auto e = s.find('e');
  if (e == std::string::npos) return 0;
  return std::atoi(s.c_str() + e + 1) + 1;
}

// printf "%e" with an exponent of at least three digits.
std::string ExponentText(double v) {
  std::string s = Format("%e", v);
  const auto e = s.find('e');
  if (e == std::string::npos || e + 2 > s.size()) return s;
  const std::size_t digits = s.size() - (e + 2);
  // The digits start after the 'e' and its sign. "1.000000e+17" has two of them, so one zero goes
  // in and the text becomes "1.000000e+017".
  if (digits < 3) s.insert(e + 2, 3 - digits, '0');
  return s;
}

// Switches to exponent form once the integer part needs more digits than the type holds. With 17
// digits, 1e16 has its point at 17 and stays in plain form, while 1e17 reaches 18 and is written
// as "1.000000e+017".
std::string DisplayFloat(double v, int digits) {
  if (DecimalPoint(v, digits) > digits) return ExponentText(v);
  return Format("%f", v);
}

// The decimal rule of the grid: no digits at all for a zero magnitude, so
// zero with scale 0 reads "0.".
std::string DecimalText(ByteSpan value, int scale) {
  const DecimalDigits d = ReadDecimalDigits(value);
  const std::size_t s = static_cast<std::size_t>(scale);
  std::string text;
  // Digits "12345" with scale 2 become "123.45". When there are no more digits than the scale, the
  // other branch pads with zeros after the point, so "5" becomes "0.05" and "45" becomes "0.45".
  if (d.digits.size() > s) {
    text = d.digits;
    if (s > 0) text.insert(text.size() - s, ".");
  } else {
    text = "0." + std::string(s - d.digits.size(), '0') + d.digits;
  }
  if (d.negative) text.insert(0, "-");
  return text;
}

std::string DisplayDate(std::optional<std::int64_t> day_number) {
  if (!day_number) return "NULL";
  const auto date = CivilFromDayNumber(*day_number);
  if (!date || date->year > 9999) return "NULL";
  // The trailing blank belongs to the grid's format. Callers add another before the time, which
  // gives the two blanks of "01/15/2020  13:45:30".
  return Format("%02d/%02d/%d ", date->month, date->day, static_cast<int>(date->year));
}

// The value is two equal halves, time first and day number second. Two-byte halves count minutes
// since midnight, so seconds stay at zero; four-byte halves count 1/300 seconds.
std::string DisplayDateTime(ByteSpan value) {
  const std::size_t half = value.size() / 2;
  if (half != 2 && half != 4) return "NULL";
  const std::string date = DisplayDate(ReadDayNumber(value.subspan(half, half)));
  std::uint64_t hours = 0, minutes = 0, seconds = 0;
  if (half == 2) {
    const std::uint64_t total = U16(value, 0);
    hours = total / 60;
    minutes = total % 60;
  } else {
    // 14859000 ticks are 49530 seconds, which split into 13:45:30. The fraction of a second is
    // dropped in the grid.
    const std::uint64_t total = U32(value, 0) / 300;
    seconds = total % 60;
    minutes = total / 60 % 60;
    hours = total / 3600;
  }
  // A time of 24 hours or more can't belong to a day, so the whole value is shown as NULL rather
  // than only its date.
  if (date == "NULL" || hours > 23) return "NULL";
  return date + " " + Format("%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                             static_cast<int>(seconds));
}

// The fraction is already in units of the scale, and its width must equal the scale to keep
// leading zeros: 7 at scale 3 is written ".007". Scale 0 leaves out the point as well.
std::string TimeText(std::uint64_t hours, std::uint64_t minutes, std::uint64_t seconds, std::uint64_t fraction,
                     int scale) {
  const int h = static_cast<int>(hours & 0xFF);
  const int m = static_cast<int>(minutes);
  const int s = static_cast<int>(seconds);
  if (scale <= 0) return Format("%02d:%02d:%02d", h, m, s);
  return Format("%02d:%02d:%02d.%0*llu", h, m, s, scale > 7 ? 7 : scale, static_cast<unsigned long long>(fraction));
}

std::uint64_t Divisor(int scale) { return kPow10[scale > 18 ? 18 : scale]; }

std::string DisplayTime(ByteSpan time_bytes, int scale) {
  // The time counts units of 10^-scale seconds since midnight, in at most five bytes. At scale 3,
  // 49530123 units give 49530 seconds and a fraction of 123, shown as 13:45:30.123.
  const std::uint64_t units = ReadUnsigned(time_bytes.first(std::min<std::size_t>(time_bytes.size(), 5)));
  const std::uint64_t divisor = Divisor(scale);
  const std::uint64_t seconds = units / divisor;
  return TimeText(seconds / 3600, seconds / 60 % 60, seconds % 60, units % divisor, scale);
}

// The last three bytes are the day number and everything before them is the time, so the time's
// width follows from the value's size.
std::string DisplayDateTime2(ByteSpan value, int scale) {
  if (value.size() < 3) return "NULL";
  const std::size_t time_bytes = value.size() - 3;
  const std::string date = DisplayDate(static_cast<std::int64_t>(ReadUnsigned(value.subspan(time_bytes, 3))));
  return date + " " + DisplayTime(value.first(time_bytes), scale);
}

// Laid out as time, three bytes of day number and two bytes of signed offset in minutes. Date and
// time are stored in UTC and shown in local time, so the offset is added here and may move the
// date.
std::string DisplayDateTimeOffset(ByteSpan value, int scale) {
  if (value.size() < 5) return "NULL";
  const std::size_t time_bytes = value.size() - 5;
  const std::int64_t offset = I16(value, value.size() - 2);
  std::int64_t day = static_cast<std::int64_t>(ReadUnsigned(value.subspan(time_bytes, 3)));
  const std::uint64_t units = ReadUnsigned(value.first(std::min<std::size_t>(time_bytes, 5)));
  const std::uint64_t divisor = Divisor(scale);
  const std::uint64_t utc_seconds = units / divisor;
  // The offset is in whole minutes, so seconds and fraction carry over unchanged. 23:30 UTC with
  // offset 120 gives 1410 + 120 = 1530 minutes, which is 01:30 with a carry of one day.
  std::int64_t minute_of_day = static_cast<std::int64_t>(utc_seconds / 60) + offset;
  std::int64_t carry = minute_of_day / 1440;
  minute_of_day %= 1440;
  // C++ division rounds toward zero and leaves a negative remainder. 00:30 UTC with offset -60
  // gives -30 and carry 0, which is corrected here to minute 1410 (23:30) of the day before.
  if (minute_of_day < 0) {
    minute_of_day += 1440;
    --carry;
  }
  day += carry;
  const std::string date = DisplayDate(day);
  const std::string time = TimeText(static_cast<std::uint64_t>(minute_of_day / 60),
                                    static_cast<std::uint64_t>(minute_of_day % 60), utc_seconds % 60,
                                    units % divisor, scale);
  const std::string zone =
      Format("%+.2d:%02d", static_cast<int>(offset / 60), static_cast<int>(std::llabs(offset % 60)));
  return date + " " + time + " " + zone;
}

// Reinterprets the stored bits rather than converting a number; extra bytes beyond the type's
// width are ignored.
double ReadDouble(ByteSpan b) { return std::bit_cast<double>(ReadUnsigned(b.first(std::min<std::size_t>(b.size(), 8)))); }
float ReadFloat(ByteSpan b) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(ReadUnsigned(b.first(std::min<std::size_t>(b.size(), 4)))));
}

// Holds only the choice of style, so one object can convert any number of values. Methods without
// a display_ test write the same text in both styles.
class Converter {
 public:
  explicit Converter(bool display) : display_(display) {}

  std::string Convert(const ITEM& value, std::int32_t type, int scale) const {
    // These three tests must come before the switch, since the writers read bytes at fixed offsets
    // and an empty value has none.
    if (value.IsNullMarker()) return "NULL";
    if (value.bytes.empty()) return "<NULL>";
    if (value.length == 0) return {};  // a stored empty value
    const ByteSpan b = ItemBytes(value);
    switch (type) {
      case 48: case 52: case 56: case 127:
        return IntegerText(b);
      case 104:
        return Bit(b);
      case 60: case 122:
        return MoneyText(b);
      case 106: case 108:
        return DecimalText(b, scale);
      case 62:
        return Float(b);
      case 59:
        return Real(b);
      case 40:
        return Date(b);
      case 58: case 61:
        return DateTime(b);
      case 189:
        return display_ ? DisplayDateTime(b) : "0x" + HexText(b, true);
      case 41:
        return Time(b, scale);
      case 42:
        return DateTime2(b, scale);
      case 43:
        return DateTimeOffset(b, scale);
      case 36:
        return GuidText(b).value_or("<NULL>");
      case 175:
        return CharText(b);
      case 35: case 167:
        return value.large_object ? LargeCharText(value) : CharText(b);
      case 239:
        return NcharText(b);
      case 99: case 231: case 256:
        return value.large_object ? LargeNcharText(value) : NcharText(b);
      case 34: case 165: case 257:
        // The grid answers before the large object is looked at, so no file is read just to show a
        // placeholder.
        if (display_) return "<Binary data>";
        return value.large_object ? LargeHex(value) : Hex(b);
      case 173:
        return Hex(b);
      case 128: case 129: case 130:
        return "0x" + Hex(b);
      case 98:
        return Variant(b);
      default:
        return "NULL";
    }
  }

 private:
  std::string Bit(ByteSpan b) const {
    const bool set = U8(b, 0) != 0;
    if (display_) return set ? "True" : "False";
    return set ? "1" : "0";
  }

  std::string Float(ByteSpan b) const {
    const double v = ReadDouble(b);
    if (display_) return DisplayFloat(v, 17);
    return RoundTripDouble(v).value_or("NULL");
  }

  std::string Real(ByteSpan b) const {
    const float v = ReadFloat(b);
    if (display_) return DisplayFloat(static_cast<double>(v), 7);
    return RoundTripFloat(v).value_or("NULL");
  }

  std::string Date(ByteSpan b) const {
    const auto day = ReadDayNumber(b);
    if (display_) return DisplayDate(day);
    return day ? IsoDate(*day).value_or("NULL") : "NULL";
  }

  std::string DateTime(ByteSpan b) const {
    if (display_) return DisplayDateTime(b);
    return IsoLegacyDateTime(b).value_or("NULL");
  }

  std::string Time(ByteSpan b, int scale) const {
    if (display_) return DisplayTime(b, scale);
    return IsoTime(b, scale).value_or("NULL");
  }

  std::string DateTime2(ByteSpan b, int scale) const {
    if (display_) return DisplayDateTime2(b, scale);
    return IsoDateTime2(b, scale).value_or("NULL");
  }

  std::string DateTimeOffset(ByteSpan b, int scale) const {
    if (display_) return DisplayDateTimeOffset(b, scale);
    return IsoDateTimeOffset(b, scale).value_or("NULL");
  }

  std::string Hex(ByteSpan b) const {
    if (display_ && b.size() >= kLongestShownBinary) return "00";
    return HexText(b, true);
  }

  // A file that can't be read gives an empty text; GetScriptValue turns that into no value, as the
  // binary codes are not text types.
  std::string LargeHex(const ITEM& value) const {
    const auto data = LargeFile(value);
    return data ? HexText(*data, true) : std::string();
  }

  // sql_variant: base type, version, then the base type's properties and
  // data. Base types the grid leaves empty are written out in scripts.
  std::string Variant(ByteSpan b) const {
    const std::uint8_t base = U8(b, 0);
    // An offset at or past the end gives an empty span instead of an invalid subspan, so a
    // truncated variant reaches the writers as a value without bytes.
    auto from = [&](std::size_t offset) { return offset < b.size() ? b.subspan(offset) : ByteSpan(); };
    switch (base) {
      // The data offset depends on the size of the base type's properties: 2 with none, 3 with a
      // scale byte, 4 with two bytes of properties, 8 for character data. For decimals the scale
      // is the second property byte, at offset 3.
      case 36: return GuidText(from(2)).value_or("<NULL>");
      case 127: return IntegerText(from(2));
      case 61: return DateTime(from(2));
      case 59: return Real(from(2));
      case 122: return MoneyText(from(2));
      case 62: return Float(from(2));
      case 104: return U8(b, 2) != 0 ? "True" : "False";
      case 108: return DecimalText(from(4), U8(b, 3));
      case 165: return display_ ? "<Binary data>" : HexText(from(4), true);
      case 173: return Hex(from(4));
      case 167: case 175: return CharText(from(8));
      case 231: case 239: return NcharText(from(8));
      default: break;
    }
    if (display_) return {};
    switch (base) {
      case 48: case 52: case 56: return IntegerText(from(2));
      case 60: return MoneyText(from(2));
      case 106: return DecimalText(from(4), U8(b, 3));
      case 58: return DateTime(from(2));
      case 40: return Date(from(2));
      case 41: return Time(from(3), U8(b, 2));
      case 42: return DateTime2(from(3), U8(b, 2));
      case 43: return DateTimeOffset(from(3), U8(b, 2));
      default: return {};
    }
  }

  bool display_;
};

}  // namespace

std::string CDataConversion::GetValueText(const ITEM& value, std::int32_t type_code, std::uint8_t scale,
                                          bool display) {
  return Converter(display).Convert(value, type_code, scale);
}

// Must list the same codes that Convert sends to the character writers, because GetScriptValue
// relies on it to tell a stored word "NULL" from a failed conversion.
bool CDataConversion::IsTextType(std::int32_t type_code) {
  switch (type_code) {
    case 35: case 99: case 167: case 175: case 231: case 239: case 256:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> CDataConversion::GetScriptValue(const ITEM& value, std::int32_t type_code,
                                                           std::uint8_t scale) {
  if (value.bytes.empty()) return std::nullopt;
  if (value.length == 0) return std::string();  // a stored empty value
  if (value.IsNullMarker()) return std::nullopt;
  std::string text = GetValueText(value, type_code, scale, false);
  // For numbers, dates and binary data these texts can only mean that the conversion failed. For a
  // text type they may be what the row really holds, so they are passed on.
  if (!IsTextType(type_code) && (text.empty() || text == "NULL" || text == "<NULL>")) return std::nullopt;
  return text;
}

}  // namespace vx
