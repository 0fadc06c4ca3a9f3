#include "records/sql_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/text.h"

namespace vx {

using namespace sqltype;

int TypePrecedence(std::uint32_t code) {
  switch (code) {
    case kDateTimeOffset: return 30;
    case kDateTime2: return 29;
    case kDateTime: return 28;
    case kSmallDateTime: return 27;
    case kDate: return 26;
    case kTime: return 25;
    case kFloat: return 24;
    case kReal: return 23;
    case kDecimal: case kNumeric: return 22;
    case kMoney: return 21;
    case kSmallMoney: return 20;
    case kBigInt: return 19;
    case kInt: return 18;
    case kSmallInt: return 17;
    case kTinyInt: return 16;
    case kBit: return 15;
    case kGuid: return 12;
    case kNVarChar: return 11;
    case kNChar: return 10;
    case kVarChar: return 9;
    case kChar: return 8;
    case kVarBinary: return 7;
    case kBinary: return 6;
    default: return 0;
  }
}

namespace {

std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
  return out;
}

std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (char c : s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::int64_t IntegerMin(std::uint32_t code) {
  switch (code) {
    case kTinyInt: case kBit: return 0;
    case kSmallInt: return INT16_MIN;
    case kInt: return INT32_MIN;
    default: return INT64_MIN;
  }
}
std::int64_t IntegerMax(std::uint32_t code) {
  switch (code) {
    case kTinyInt: return 255;
    case kBit: return 1;
    case kSmallInt: return INT16_MAX;
    case kInt: return INT32_MAX;
    default: return INT64_MAX;
  }
}

const char* TypeWord(std::uint32_t code) {
  switch (code) {
    case kTinyInt: return "tinyint";
    case kSmallInt: return "smallint";
    case kInt: return "int";
    case kBigInt: return "bigint";
    case kBit: return "bit";
    case kDecimal: return "decimal";
    case kNumeric: return "numeric";
    case kMoney: return "money";
    case kSmallMoney: return "smallmoney";
    case kFloat: return "float";
    case kReal: return "real";
    case kVarChar: return "varchar";
    case kChar: return "char";
    case kNVarChar: return "nvarchar";
    case kNChar: return "nchar";
    case kDate: return "date";
    case kTime: return "time";
    case kDateTime2: return "datetime2";
    case kDateTimeOffset: return "datetimeoffset";
    case kSmallDateTime: return "smalldatetime";
    case kDateTime: return "datetime";
    case kGuid: return "uniqueidentifier";
    case kVarBinary: return "varbinary";
    case kBinary: return "binary";
    default: return "an unknown type";
  }
}

std::nullopt_t Fail(std::string& why, std::string text) {
  why = std::move(text);
  return std::nullopt;
}

std::nullopt_t Overflow(std::string& why, std::uint32_t code) {
  return Fail(why, std::string("arithmetic overflow converting to ") + TypeWord(code));
}

SqlValue Of(const SqlType& t) {
  SqlValue v;
  v.type = t;
  v.is_null = false;
  return v;
}

std::optional<SqlValue> IntegerValue(std::int64_t n, const SqlType& t, std::string& why) {
  SqlValue v = Of(t);
  if (t.code == kBit) {
    v.integer = n != 0 ? 1 : 0;
    return v;
  }
  if (n < IntegerMin(t.code) || n > IntegerMax(t.code)) return Overflow(why, t.code);
  v.integer = n;
  return v;
}

std::optional<SqlValue> ExactValue(ExactNumber n, const SqlType& t, std::string& why) {
  switch (ClassOf(t.code)) {
    case SqlClass::kInteger: {
      if (t.code == kBit) return IntegerValue(n.IsZero() ? 0 : 1, t, why);
      n.Truncate(0);
      const auto i = n.ToInt64();
      if (!i) return Overflow(why, t.code);
      return IntegerValue(*i, t, why);
    }
    case SqlClass::kDecimal: {
      SqlValue v = Of(t);
      if (!n.Rescale(t.scale) || !n.FitsPrecision(t.precision)) return Overflow(why, t.code);
      v.exact = n;
      return v;
    }
    case SqlClass::kMoney: {
      SqlValue v = Of(t);
      if (!n.Rescale(4)) return Overflow(why, t.code);
      n.scale = 0;  // the value in units of 1/10000
      const auto units = n.ToInt64();
      const std::int64_t limit = t.code == kMoney ? INT64_MAX : INT32_MAX;
      if (!units || *units > limit || *units < -limit - 1) return Overflow(why, t.code);
      v.integer = *units;
      return v;
    }
    case SqlClass::kFloat: {
      SqlValue v = Of(t);
      v.real = n.ToDouble();
      if (t.code == kReal) v.real = static_cast<double>(static_cast<float>(v.real));
      return v;
    }
    default:
      return Fail(why, std::string("conversion to ") + TypeWord(t.code) + " is not made");
  }
}

// The money text of style 0 (two decimals), 1 (two decimals, thousands
// separated) or 2 (four decimals).
std::string MoneyText(std::int64_t units, int style) {
  ExactNumber n = ExactNumber::FromUnits(units, 4);
  if (style != 2) n.Rescale(2);
  std::string text = n.ToText();
  if (style == 1) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t start = negative ? 1 : 0;
    std::size_t point = text.find('.');
    if (point == std::string::npos) point = text.size();
    for (std::size_t k = point; k > start + 3; k -= 3) text.insert(k - 3, 1, ',');
  }
  return text;
}

// Exponent of three digits, as the server writes floats.
std::string FloatText(double v, int style) {
  char buffer[64];
  if (style == 3) {
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    // The shortest text that reads back to the same value.
    for (int digits = 1; digits <= 17; ++digits) {
      char probe[64];
      std::snprintf(probe, sizeof probe, "%.*g", digits, v);
      if (std::strtod(probe, nullptr) == v) {
        std::snprintf(buffer, sizeof buffer, "%s", probe);
        break;
      }
    }
  } else if (style == 1) {
    std::snprintf(buffer, sizeof buffer, "%.7e", v);
  } else if (style == 2) {
    std::snprintf(buffer, sizeof buffer, "%.15e", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
  }
  std::string text = buffer;
  const auto e = text.find('e');
  if (e != std::string::npos && e + 2 < text.size()) {
    std::string digits = text.substr(e + 2);
    while (digits.size() < 3) digits.insert(0, 1, '0');
    text = text.substr(0, e + 2) + digits;
  }
  return text;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Two(std::int64_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02lld", static_cast<long long>(v % 100));
  return b;
}

std::string Digits(std::int64_t v, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%0*lld", width, static_cast<long long>(v));
  return b;
}

// Fraction digits of a time: milliseconds for datetime, the type's scale otherwise.
std::string Fraction(const SqlValue& v, bool milliseconds) {
  const std::int64_t in_second = v.ticks % 10000000;
  if (milliseconds || v.type.code == kDateTime || v.type.code == kSmallDateTime) {
    const std::int64_t ms = (in_second + 5000) / 10000;
    return Digits(std::min<std::int64_t>(ms, 999), 3);
  }
  const int scale = v.type.scale;
  if (scale == 0) return {};
  std::int64_t units = in_second;
  for (int i = scale; i < 7; ++i) units /= 10;
  return Digits(units, scale);
}

std::optional<std::string> DateTimeText(const SqlValue& v, int style, std::string& why) {
  std::int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDay(v.day, year, month, day);
  const std::int64_t seconds = v.ticks / 10000000;
  const std::int64_t hh = seconds / 3600, mi = seconds / 60 % 60, ss = seconds % 60;
  const bool is_time = v.type.code == kTime;
  const bool is_date = v.type.code == kDate;
  const bool legacy = v.type.code == kDateTime || v.type.code == kSmallDateTime;
  const std::string frac = Fraction(v, false);
  const std::string dot_frac = frac.empty() ? "" : "." + frac;
  const std::string y4 = Digits(year, 4), y2 = Two(year), mm = Two(month), dd = Two(day);
  const std::string hms = Two(hh) + ":" + Two(mi) + ":" + Two(ss);
  auto ampm = [&] {
    const std::int64_t h12 = hh % 12 == 0 ? 12 : hh % 12;
    return (h12 < 10 ? " " : "") + std::to_string(h12) + ":" + Two(mi) + (hh < 12 ? "AM" : "PM");
  };
  const std::string mon = kMonths[(month + 11) % 12];
  std::string date_part;
  std::string text;
  const bool four = style >= 100 || style == 0;
  const std::string y = four ? y4 : y2;
  switch (style % 100 == 0 && style != 0 ? 0 : style) {
    case 0:
      if (!legacy) {
        // The default of the newer types is their ISO form.
        if (is_time) return hms + dot_frac;
        if (is_date) return y4 + "-" + mm + "-" + dd;
        text = y4 + "-" + mm + "-" + dd + " " + hms + dot_frac;
        if (v.type.code == kDateTimeOffset) {
          const int o = v.offset < 0 ? -v.offset : v.offset;
          text += std::string(" ") + (v.offset < 0 ? "-" : "+") + Two(o / 60) + ":" + Two(o % 60);
        }
        return text;
      }
      if (is_time) return ampm();
      return mon + " " + (day < 10 ? " " : "") + std::to_string(day) + " " + y4 + " " + ampm();
    case 1: case 101: date_part = mm + "/" + dd + "/" + y; break;
    case 2: case 102: date_part = y + "." + mm + "." + dd; break;
    case 3: case 103: date_part = dd + "/" + mm + "/" + y; break;
    case 4: case 104: date_part = dd + "." + mm + "." + y; break;
    case 5: case 105: date_part = dd + "-" + mm + "-" + y; break;
    case 6: case 106: date_part = dd + " " + mon + " " + y; break;
    case 7: case 107: date_part = mon + " " + dd + ", " + y; break;
    case 10: case 110: date_part = mm + "-" + dd + "-" + y; break;
    case 11: case 111: date_part = y + "/" + mm + "/" + dd; break;
    case 12: case 112: date_part = y + mm + dd; break;
    case 23: date_part = y4 + "-" + mm + "-" + dd; break;
    case 8: case 108: case 24: return hms;
    case 20: case 120: return is_time ? hms : y4 + "-" + mm + "-" + dd + " " + hms;
    case 21: case 121: case 25: {
      const std::string f = legacy ? "." + Fraction(v, true) : dot_frac;
      return is_time ? hms + f : y4 + "-" + mm + "-" + dd + " " + hms + f;
    }
    case 126: {
      std::string f = legacy ? "." + Fraction(v, true) : dot_frac;
      if (legacy && f == ".000") f.clear();
      return is_time ? hms + f : y4 + "-" + mm + "-" + dd + "T" + hms + f;
    }
    default:
      return Fail(why, "CONVERT style " + std::to_string(style) + " is not evaluated");
  }
  return date_part;
}

std::optional<std::u16string> TextOf(const SqlValue& v, const SqlType& target, int style, std::string& why) {
  const bool unicode_target = IsUnicodeText(target.code);
  const std::int32_t room = CharacterLength(target);
  auto sized = [&](std::string s) -> std::optional<std::u16string> {
    if (room >= 0 && static_cast<std::int32_t>(s.size()) > room) {
      // Too long a number: an asterisk in single-byte text, an error in Unicode text.
      if (ClassOf(v.type.code) == SqlClass::kInteger && !unicode_target) return std::u16string(u"*");
      return Fail(why, std::string("arithmetic overflow converting to ") + TypeWord(target.code));
    }
    return Widen(s);
  };
  switch (ClassOf(v.type.code)) {
    case SqlClass::kInteger:
      return sized(std::to_string(v.integer));
    case SqlClass::kDecimal:
      return sized(v.exact.ToText());
    case SqlClass::kMoney:
      return sized(MoneyText(v.integer, style));
    case SqlClass::kFloat:
      if (!std::isfinite(v.real)) return Fail(why, "not a finite number");
      return sized(FloatText(v.type.code == kReal && style == 0 ? static_cast<double>(static_cast<float>(v.real))
                                                                 : v.real,
                             style));
    case SqlClass::kText:
      return v.text;
    case SqlClass::kDateTime: {
      auto text = DateTimeText(v, style, why);
      if (!text) return std::nullopt;
      // Dates are cut to the room there is, as the server cuts them.
      if (room >= 0 && static_cast<std::int32_t>(text->size()) > room) text->resize(static_cast<std::size_t>(room));
      return Widen(*text);
    }
    case SqlClass::kBinary: {
      if (v.type.code == kGuid) {
        if (v.binary.size() != 16) return Fail(why, "a uniqueidentifier of another length");
        static constexpr int kOrder[] = {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
        std::string s;
        char b[4];
        for (int k : kOrder) {
          if (k < 0) {
            s.push_back('-');
            continue;
          }
          std::snprintf(b, sizeof b, "%02X", v.binary[static_cast<std::size_t>(k)]);
          s += b;
        }
        return sized(s);
      }
      if (style == 1 || style == 2) {
        std::string s = style == 1 ? "0x" : "";
        char b[4];
        for (std::uint8_t x : v.binary) {
          std::snprintf(b, sizeof b, "%02X", x);
          s += b;
        }
        return sized(s);
      }
      // The bytes themselves, as characters of the target type.
      if (unicode_target) {
        std::u16string s;
        for (std::size_t i = 0; i + 1 < v.binary.size(); i += 2)
          s.push_back(static_cast<char16_t>(v.binary[i] | (v.binary[i + 1] << 8)));
        return s;
      }
      return DecodeSingleByte(ByteSpan(v.binary));
    }
    case SqlClass::kUnknown:
      break;
  }
  return Fail(why, "conversion to text is not made");
}

std::optional<SqlValue> FromText(const SqlValue& v, const SqlType& t, std::string& why) {
  const std::string s = Trimmed(Ascii(v.text));
  auto failed = [&] {
    return Fail(why, std::string("conversion failed converting a character value to ") + TypeWord(t.code));
  };
  switch (ClassOf(t.code)) {
    case SqlClass::kInteger: {
      if (t.code == kBit) {
        std::string upper = s;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "TRUE") return IntegerValue(1, t, why);
        if (upper == "FALSE") return IntegerValue(0, t, why);
      }
      if (s.find('.') != std::string::npos) return failed();
      const auto n = ExactNumber::Parse(s);
      if (!n) return failed();
      return ExactValue(*n, t, why);
    }
    case SqlClass::kDecimal: {
      const auto n = ExactNumber::Parse(s);
      if (!n) return failed();
      return ExactValue(*n, t, why);
    }
    case SqlClass::kMoney: {
      std::string digits;
      for (char c : s)
        if (c != ',' && c != '$') digits.push_back(c);
      const auto n = ExactNumber::Parse(digits);
      if (!n) return failed();
      return ExactValue(*n, t, why);
    }
    case SqlClass::kFloat: {
      if (s.empty()) return failed();
      char* end = nullptr;
      const double d = std::strtod(s.c_str(), &end);
      if (end == nullptr || *end != '\0' || !std::isfinite(d)) return failed();
      SqlValue out = Of(t);
      out.real = t.code == kReal ? static_cast<double>(static_cast<float>(d)) : d;
      return out;
    }
    case SqlClass::kDateTime: {
      SqlValue out = Of(t);
      bool has_date = false, has_time = false;
      if (!ParseDateTimeText(v.text, out.day, out.ticks, out.offset, has_date, has_time)) return failed();
      if (!has_date) out.day = kDay1900;
      if (t.code == kDate) out.ticks = 0;
      if (t.code == kTime) out.day = 0;
      if (t.code != kDateTimeOffset) out.offset = 0;
      return out;
    }
    case SqlClass::kBinary: {
      SqlValue out = Of(t);
      if (t.code == kGuid) {
        std::string hex;
        for (char c : s)
          if (c != '-' && c != '{' && c != '}') hex.push_back(c);
        if (hex.size() != 32) return failed();
        std::uint8_t raw[16];
        for (int i = 0; i < 16; ++i) {
          const std::string pair = hex.substr(static_cast<std::size_t>(2 * i), 2);
          char* end = nullptr;
          raw[i] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &end, 16));
          if (end != pair.c_str() + 2) return failed();
        }
        static constexpr int kFrom[] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (int k : kFrom) out.binary.push_back(raw[k]);
        return out;
      }
      if (IsUnicodeText(v.type.code)) {
        for (char16_t c : v.text) {
          out.binary.push_back(static_cast<std::uint8_t>(c));
          out.binary.push_back(static_cast<std::uint8_t>(c >> 8));
        }
      } else {
        out.binary = EncodeSingleByte(v.text);
      }
      return out;
    }
    default:
      return failed();
  }
}

std::optional<SqlValue> FromDateTime(const SqlValue& v, const SqlType& t, std::string& why) {
  SqlValue out = Of(t);
  const bool from_time = v.type.code == kTime;
  const bool from_date = v.type.code == kDate;
  switch (ClassOf(t.code)) {
    case SqlClass::kDateTime:
      if (t.code == kTime) {
        if (from_date) return Fail(why, "a date has no time of day");
        out.ticks = v.ticks;
      } else {
        if (from_time && t.code == kDate) return Fail(why, "a time has no date");
        out.day = from_time ? kDay1900 : v.day;
        out.ticks = t.code == kDate ? 0 : v.ticks;
      }
      if (v.type.code == kDateTimeOffset && t.code != kDateTimeOffset) {
        // The local time the value was written in.
        std::int64_t local = v.ticks + std::int64_t{v.offset} * 600000000;
        std::int64_t day = v.day;
        while (local < 0) local += kTicksPerDay, --day;
        while (local >= kTicksPerDay) local -= kTicksPerDay, ++day;
        out.day = t.code == kTime ? 0 : day;
        out.ticks = t.code == kDate ? 0 : local;
      }
      if (t.code == kDateTimeOffset) out.offset = v.type.code == kDateTimeOffset ? v.offset : 0;
      // Rounding to the target's precision happens where it is stored; the
      // fraction is cut here to the scale of the newer types.
      if (t.code == kTime || t.code == kDateTime2 || t.code == kDateTimeOffset) {
        std::int64_t unit = 1;
        for (int i = t.scale; i < 7; ++i) unit *= 10;
        out.ticks = (out.ticks + unit / 2) / unit * unit;
        if (out.ticks >= kTicksPerDay) {
          out.ticks -= kTicksPerDay;
          if (t.code != kTime) ++out.day;
        }
      }
      return out;
    case SqlClass::kFloat:
    case SqlClass::kInteger:
    case SqlClass::kDecimal:
    case SqlClass::kMoney: {
      if (v.type.code != kDateTime && v.type.code != kSmallDateTime)
        return Fail(why, std::string("explicit conversion from ") + TypeWord(v.type.code) + " to " +
                             TypeWord(t.code) + " is not allowed");
      const double days = static_cast<double>(v.day - kDay1900) + static_cast<double>(v.ticks) / kTicksPerDay;
      if (ClassOf(t.code) == SqlClass::kFloat) {
        out.real = days;
        return out;
      }
      // Whole days round to the nearest day.
      const auto n = ExactNumber::FromDouble(days, ClassOf(t.code) == SqlClass::kInteger ? 0 : 10);
      if (!n) return Overflow(why, t.code);
      return ExactValue(*n, t, why);
    }
    default:
      return Fail(why, std::string("conversion to ") + TypeWord(t.code) + " is not made");
  }
}

std::optional<SqlValue> NumberToDateTime(const SqlValue& v, const SqlType& t, std::string& why) {
  if (t.code != kDateTime && t.code != kSmallDateTime)
    return Fail(why, std::string("explicit conversion from ") + TypeWord(v.type.code) + " to " + TypeWord(t.code) +
                         " is not allowed");
  double days = 0;
  switch (ClassOf(v.type.code)) {
    case SqlClass::kInteger: days = static_cast<double>(v.integer); break;
    case SqlClass::kDecimal: days = v.exact.ToDouble(); break;
    case SqlClass::kMoney: days = static_cast<double>(v.integer) / 10000.0; break;
    default: days = v.real; break;
  }
  if (!std::isfinite(days) || days < -53690 || days > 2958464) return Overflow(why, t.code);
  const double whole = std::floor(days);
  SqlValue out = Of(t);
  out.day = kDay1900 + static_cast<std::int64_t>(whole);
  // Fractions of a day come in 1/300 seconds.
  const auto t300 = static_cast<std::int64_t>(std::llround((days - whole) * 300.0 * 86400.0));
  out.ticks = t300 * 100000 / 3;
  return out;
}

std::optional<SqlValue> BinaryToNumber(const SqlValue& v, const SqlType& t, std::string& why) {
  if (ClassOf(t.code) != SqlClass::kInteger) return Fail(why, "binary values convert only to integers here");
  // The rightmost bytes, most significant first.
  const std::size_t width = static_cast<std::size_t>(Normalized(t).length);
  std::uint64_t u = 0;
  const std::size_t n = v.binary.size();
  for (std::size_t i = n > width ? n - width : 0; i < n; ++i) u = (u << 8) | v.binary[i];
  std::int64_t value = 0;
  switch (width) {
    case 1: value = static_cast<std::uint8_t>(u); break;
    case 2: value = static_cast<std::int16_t>(u); break;
    case 4: value = static_cast<std::int32_t>(u); break;
    default: value = static_cast<std::int64_t>(u); break;
  }
  return IntegerValue(value, t, why);
}

std::optional<SqlValue> NumberToBinary(const SqlValue& v, const SqlType& t, std::string& why) {
  if (ClassOf(v.type.code) != SqlClass::kInteger || t.code == kGuid)
    return Fail(why, std::string("conversion from ") + TypeWord(v.type.code) + " to " + TypeWord(t.code) +
                         " is not made");
  SqlValue out = Of(t);
  const std::size_t width = static_cast<std::size_t>(Normalized(v.type).length);
  for (std::size_t i = width; i-- > 0;)
    out.binary.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v.integer) >> (8 * i)));
  return out;
}

// Fits a text or binary value to the target's length: cut when longer,
// padded with spaces (zero bytes for binary) when the type is fixed.
void FitLength(SqlValue& v) {
  const SqlType& t = v.type;
  if (ClassOf(t.code) == SqlClass::kText) {
    const std::int32_t room = CharacterLength(t);
    if (room >= 0 && static_cast<std::int32_t>(v.text.size()) > room) v.text.resize(static_cast<std::size_t>(room));
    if (IsFixedText(t.code) && room >= 0 && static_cast<std::int32_t>(v.text.size()) < room)
      v.text.append(static_cast<std::size_t>(room) - v.text.size(), u' ');
  } else if (t.code == kVarBinary || t.code == kBinary) {
    if (t.length >= 0 && static_cast<std::int32_t>(v.binary.size()) > t.length)
      v.binary.resize(static_cast<std::size_t>(t.length));
    if (t.code == kBinary && t.length >= 0 && static_cast<std::int32_t>(v.binary.size()) < t.length)
      v.binary.resize(static_cast<std::size_t>(t.length), 0);
  }
}

}  // namespace

std::optional<SqlValue> ConvertValue(const SqlValue& in, const SqlType& raw_target, int style, std::string& why) {
  const SqlType t = Normalized(raw_target);
  if (ClassOf(t.code) == SqlClass::kUnknown) return Fail(why, "conversion to this type is not made");
  if (in.is_null) return SqlValue::Null(t);
  const SqlClass from = ClassOf(in.type.code);
  std::optional<SqlValue> out;
  if (ClassOf(t.code) == SqlClass::kText) {
    auto text = TextOf(in, t, style, why);
    if (!text) return std::nullopt;
    out = Of(t);
    out->text = std::move(*text);
  } else if (from == SqlClass::kText) {
    out = FromText(in, t, why);
  } else if (from == SqlClass::kDateTime) {
    out = FromDateTime(in, t, why);
  } else if (ClassOf(t.code) == SqlClass::kDateTime) {
    out = NumberToDateTime(in, t, why);
  } else if (from == SqlClass::kBinary) {
    if (ClassOf(t.code) == SqlClass::kBinary) {
      if (t.code == kGuid && in.binary.size() < 16) return Fail(why, "too short a value for a uniqueidentifier");
      out = in;
      out->type = t;
      if (t.code == kGuid) out->binary.resize(16);
    } else {
      out = BinaryToNumber(in, t, why);
    }
  } else if (ClassOf(t.code) == SqlClass::kBinary) {
    out = NumberToBinary(in, t, why);
  } else {
    switch (from) {
      case SqlClass::kInteger:
        out = ExactValue(ExactNumber::FromInt(in.integer), t, why);
        break;
      case SqlClass::kDecimal:
        out = ExactValue(in.exact, t, why);
        break;
      case SqlClass::kMoney: {
        ExactNumber n = ExactNumber::FromUnits(in.integer, 4);
        // money rounds on its way to an integer; decimal cuts.
        if (ClassOf(t.code) == SqlClass::kInteger && t.code != kBit) n.Rescale(0);
        out = ExactValue(n, t, why);
        break;
      }
      case SqlClass::kFloat: {
        if (!std::isfinite(in.real)) return Overflow(why, t.code);
        if (ClassOf(t.code) == SqlClass::kFloat) {
          out = Of(t);
          out->real = t.code == kReal ? static_cast<double>(static_cast<float>(in.real)) : in.real;
          if (t.code == kReal && !std::isfinite(out->real)) return Overflow(why, t.code);
          break;
        }
        if (ClassOf(t.code) == SqlClass::kInteger) {
          if (t.code == kBit) {
            out = IntegerValue(in.real != 0 ? 1 : 0, t, why);
            break;
          }
          const double whole = std::trunc(in.real);
          if (whole < -9.2233720368547758e18 || whole >= 9.2233720368547758e18) return Overflow(why, t.code);
          out = IntegerValue(static_cast<std::int64_t>(whole), t, why);
          break;
        }
        const auto n = ExactNumber::FromDouble(in.real, std::min<int>(38, t.scale + 1));
        if (!n) return Overflow(why, t.code);
        out = ExactValue(*n, t, why);
        break;
      }
      default:
        return Fail(why, std::string("conversion from ") + TypeWord(in.type.code) + " is not made");
    }
  }
  if (!out) return std::nullopt;
  FitLength(*out);
  return out;
}

bool ParseDateTimeText(const std::u16string& text, std::int64_t& day, std::int64_t& ticks, std::int16_t& offset,
                       bool& has_date, bool& has_time) {
  const std::string s = Trimmed(Ascii(text));
  day = kDay1900;
  ticks = 0;
  offset = 0;
  has_date = has_time = false;
  std::size_t i = 0;
  auto number = [&](int max_digits, int& digits) {
    std::int64_t v = 0;
    digits = 0;
    while (i < s.size() && digits < max_digits && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i++] - '0');
      ++digits;
    }
    return v;
  };
  auto valid_date = [](std::int64_t y, std::int64_t m, std::int64_t d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kDays[m - 1]) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
  };
  int digits = 0;
  const std::size_t start = i;
  const std::int64_t first = number(8, digits);
  if (digits == 8 && (i == s.size() || s[i] == ' ' || s[i] == 'T')) {
    const std::int64_t y = first / 10000, m = first / 100 % 100, d = first % 100;
    if (!valid_date(y, m, d)) return false;
    day = DayNumberFromCivil(y, static_cast<int>(m), static_cast<int>(d));
    has_date = true;
  } else if (digits == 4 && i < s.size() && (s[i] == '-' || s[i] == '/' || s[i] == '.')) {
    const char sep = s[i++];
    const std::int64_t m = number(2, digits);
    if (digits == 0 || i >= s.size() || s[i] != sep) return false;
    ++i;
    const std::int64_t d = number(2, digits);
    if (digits == 0 || !valid_date(first, m, d)) return false;
    day = DayNumberFromCivil(first, static_cast<int>(m), static_cast<int>(d));
    has_date = true;
  } else if (digits >= 1 && digits <= 2 && i < s.size() && (s[i] == '/' || s[i] == '-' || s[i] == '.')) {
    // month/day/year, the order of the default language
    const char sep = s[i++];
    const std::int64_t d = number(2, digits);
    if (digits == 0 || i >= s.size() || s[i] != sep) return false;
    ++i;
    std::int64_t y = number(4, digits);
    if (digits == 2) y += y < 50 ? 2000 : 1900;
    else if (digits != 4) return false;
    if (!valid_date(y, first, d)) return false;
    day = DayNumberFromCivil(y, static_cast<int>(first), static_cast<int>(d));
    has_date = true;
  } else {
    i = start;
  }
  if (has_date && i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
  if (i < s.size()) {
    const std::int64_t hh = number(2, digits);
    if (digits == 0 || i >= s.size() || s[i] != ':') return false;
    ++i;
    const std::int64_t mi = number(2, digits);
    if (digits == 0) return false;
    std::int64_t ss = 0, fraction = 0;
    if (i < s.size() && s[i] == ':') {
      ++i;
      ss = number(2, digits);
      if (digits == 0) return false;
      if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = number(7, digits);
        for (int k = digits; k < 7; ++k) fraction *= 10;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;  // digits past the seventh
      }
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i + 1 < s.size() + 1 && i < s.size() && (s.compare(i, 2, "AM") == 0 || s.compare(i, 2, "PM") == 0 ||
                                                 s.compare(i, 2, "am") == 0 || s.compare(i, 2, "pm") == 0)) {
      const bool pm = s[i] == 'P' || s[i] == 'p';
      i += 2;
      if (hh < 1 || hh > 12) return false;
      const std::int64_t h24 = (hh % 12) + (pm ? 12 : 0);
      ticks = ((h24 * 60 + mi) * 60 + ss) * 10000000 + fraction;
    } else {
      if (hh > 23) return false;
      ticks = ((hh * 60 + mi) * 60 + ss) * 10000000 + fraction;
    }
    if (mi > 59 || ss > 59) return false;
    has_time = true;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      const bool negative = s[i++] == '-';
      const std::int64_t oh = number(2, digits);
      if (digits == 0 || i >= s.size() || s[i] != ':') return false;
      ++i;
      const std::int64_t om = number(2, digits);
      if (digits == 0 || oh > 14 || om > 59) return false;
      offset = static_cast<std::int16_t>((negative ? -1 : 1) * (oh * 60 + om));
      // The stored time is UTC.
      ticks -= std::int64_t{offset} * 600000000;
      while (ticks < 0) ticks += kTicksPerDay, --day;
      while (ticks >= kTicksPerDay) ticks -= kTicksPerDay, ++day;
    } else if (i < s.size() && s[i] == 'Z') {
      ++i;
    }
  }
  return i == s.size() && (has_date || has_time);
}

}  // namespace vx
