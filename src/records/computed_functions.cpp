// The built-in functions computed-column definitions may use: their result
// types and their values. Only deterministic functions whose result does
// not hang on session settings or a collation are evaluated.
#include <algorithm>
#include <cmath>

#include "records/computed_expression.h"
#include "records/sql_convert.h"

namespace vx {

using namespace sqltype;

// Takes the text as given, without cutting or padding it to `type`. A caller whose text could be
// longer than the type allows passes the result through ConvertValue, as CONCAT and REPLACE do.
SqlValue TextValue(std::u16string text, const SqlType& type) {
  SqlValue v;
  v.type = type;
  v.is_null = false;
  v.text = std::move(text);
  return v;
}

// Does not check that `value` fits the type named by `code`, so use it directly only for results
// known to fit. Others are built as kBigInt and narrowed by ConvertValue, which can then fail with
// a reason.
SqlValue IntValue(std::int64_t value, std::uint32_t code) {
  SqlValue v;
  v.type = Normalized(SqlType{code});
  v.is_null = false;
  v.integer = value;
  return v;
}

namespace {

// Takes characters and stores bytes: 10 characters give length 20 for nvarchar and 10 for varchar.
// A negative count means unbounded and becomes -1; larger counts are capped at 4000 or 8000
// characters, so callers may ask for 8000 without looking at the encoding.
SqlType VarText(bool unicode, std::int32_t chars) {
  SqlType t;
  t.code = unicode ? kNVarChar : kVarChar;
  t.length = chars < 0 ? -1 : (unicode ? std::min(chars, 4000) * 2 : std::min(chars, 8000));
  return t;
}

// The text type a value takes when a string function reads it.
SqlType AsText(const SqlType& t) {
  // Fixed-length text becomes variable-length with the same number of characters. Values that are
  // not text are taken as varchar of 30 characters.
  if (ClassOf(t.code) == SqlClass::kText) return VarText(IsUnicodeText(t.code), CharacterLength(t));
  return VarText(false, 30);
}

// Looks at the declared type only, so text made of digits does not count as a number.
bool IsNumeric(const SqlType& t) {
  const SqlClass c = ClassOf(t.code);
  return c == SqlClass::kInteger || c == SqlClass::kDecimal || c == SqlClass::kMoney || c == SqlClass::kFloat;
}

// Both bounds are inclusive. TypeFunction calls this before it touches an argument, since its
// branches index the argument list unchecked.
bool Arity(const ExprNode& call, std::size_t low, std::size_t high, std::string& why) {
  if (call.args.size() >= low && call.args.size() <= high) return true;
  why = call.function + " with " + std::to_string(call.args.size()) + " arguments";
  return false;
}

// Reads through unbounded nvarchar, so no text is cut and no character is lost to a single-byte
// encoding before the function has worked on it. The null flag is not passed on, so callers must
// deal with NULL first.
std::optional<std::u16string> ReadText(const SqlValue& v, std::string& why) {
  const auto t = ConvertValue(v, VarText(true, -1), 0, why);
  if (!t) return std::nullopt;
  return t->text;
}

// Reads through bigint, so a count or position too big for int still reaches the range checks of
// the caller. As with ReadText, NULL must be handled beforehand.
std::optional<std::int64_t> ReadInt(const SqlValue& v, std::string& why) {
  const auto t = ConvertValue(v, Normalized(SqlType{kBigInt}), 0, why);
  if (!t) return std::nullopt;
  return t->integer;
}

// A value that is already a date or time keeps its own type and precision; anything else is
// converted to datetime.
std::optional<SqlValue> ReadDate(const SqlValue& v, std::string& why) {
  if (ClassOf(v.type.code) == SqlClass::kDateTime) return v;
  return ConvertValue(v, Normalized(SqlType{kDateTime}), 0, why);
}

// Case mapping of the letters whose case every collation agrees on; false
// for letters of other scripts, whose mapping is not made here.
bool MapCase(std::u16string& s, bool upper) {
  for (char16_t& c : s) {
    if (upper) {
      // Upper and lower case lie 32 apart in ASCII and Latin-1: 0xE4 becomes 0xC4. 0xF7 and,
      // below, 0xD7 are the division and multiplication signs, which sit inside the letter ranges
      // but have no case.
      if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 32);
    } else {
      if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 32);
    }
    // 0xFF and 0xB5 are Latin-1 characters whose capitals lie outside Latin-1, so the shift by 32
    // can't produce them. They are refused along with the other cased scripts, for both
    // directions.
    const bool cased_elsewhere = (c >= 0x100 && c <= 0x24F) || (c >= 0x370 && c <= 0x52F) ||
                                 (c >= 0x10A0 && c <= 0x10FF) || (c >= 0x1E00 && c <= 0x1FFF) ||
                                 (c >= 0x2C00 && c <= 0x2D2F) || (c >= 0xA640 && c <= 0xA7FF) ||
                                 (c >= 0xFF21 && c <= 0xFF5A) || c == 0xFF || c == 0xB5;
    if (cased_elsewhere) return false;
  }
  return true;
}

// Changes ASCII letters only and keeps the length, so an index in the folded text is the same
// index in the original. ReplaceAll depends on that.
std::u16string Folded(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

// Folded compares only ASCII letters properly. Beyond 0x7F a collation may also treat accents or
// other forms as equal, so such text can't be shown to give one result everywhere.
bool HasCaselessRisk(const std::u16string& s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c >= 0x80; });
}

// 1-based position of `find` in `s` from `start`, or 0.
std::int64_t Position(const std::u16string& find, const std::u16string& s, std::int64_t start) {
  // An empty search text is never found, where std::u16string::find would report a match at the
  // start position.
  if (find.empty()) return 0;
  // A start of zero or less searches from the first character.
  const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  if (from > s.size()) return 0;
  const auto at = s.find(find, from);
  return at == std::u16string::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

// Matching is done on match_s and match_a, while the output is copied from `s`, so a caller can
// match folded text and still keep the original letters. Both pairs must have equal lengths,
// because one index serves both.
std::u16string ReplaceAll(const std::u16string& s, const std::u16string& a, const std::u16string& b,
                          const std::u16string& match_s, const std::u16string& match_a) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!a.empty() && match_s.compare(i, a.size(), match_a) == 0) {
      out += b;
      // Skips the whole match, so matches don't overlap and inserted text is not searched again:
      // replacing "aa" by "b" in "aaa" gives "ba".
      i += a.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

std::int64_t WeekOfDay(std::int64_t day) {
  // 0001-01-01 was a Monday; weeks start on Sunday.
  const std::int64_t shifted = day + 1;
  // Division in C++ cuts toward zero; subtracting 6 first makes it round down for negative days.
  // Day 5, a Saturday, gives 6 / 7 = 0 and day 6, a Sunday, gives 7 / 7 = 1.
  return shifted >= 0 ? shifted / 7 : (shifted - 6) / 7;
}

// Splits the day number into a calendar date for the date parts and takes the time parts from the
// ticks of 100 nanoseconds since midnight.
std::optional<std::int64_t> PartValue(const SqlValue& d, DatePart part, std::string& why) {
  std::int64_t y = 0;
  int m = 0, day = 0;
  CivilFromDay(d.day, y, m, day);
  switch (part) {
    case DatePart::kYear: return y;
    case DatePart::kQuarter: return (m - 1) / 3 + 1;
    case DatePart::kMonth: return m;
    case DatePart::kDayOfYear: return d.day - DayNumberFromCivil(y, 1, 1) + 1;
    case DatePart::kDay: return day;
    // Week 1 holds January 1 however short it is. If January 1 is a Saturday, January 2 is already
    // in week 2.
    case DatePart::kWeek: return WeekOfDay(d.day) - WeekOfDay(DayNumberFromCivil(y, 1, 1)) + 1;
    case DatePart::kHour: return d.ticks / 36000000000;
    case DatePart::kMinute: return d.ticks / 600000000 % 60;
    case DatePart::kSecond: return d.ticks / 10000000 % 60;
    case DatePart::kMillisecond: return d.ticks / 10000 % 1000;
    // Microseconds and nanoseconds count from the start of the second and so include the
    // milliseconds: .1234567 gives 123 milliseconds, 123456 microseconds and 123456700
    // nanoseconds.
    case DatePart::kMicrosecond: return d.ticks / 10 % 1000000;
    case DatePart::kNanosecond: return d.ticks % 10000000 * 100;
    default:
      why = "this date part";
      return std::nullopt;
  }
}

// Years, quarters and months move through the calendar, because their length varies; the other
// units are turned into ticks and added to the day and time of day.
std::optional<SqlValue> DateAdd(DatePart part, std::int64_t n, SqlValue d, std::string& why) {
  auto overflow = [&]() -> std::optional<SqlValue> {
    why = "adding a value to a date caused an overflow";
    return std::nullopt;
  };
  if (n > 1000000000000LL || n < -1000000000000LL) return overflow();
  const bool is_time = d.type.code == kTime;
  if (part == DatePart::kYear || part == DatePart::kQuarter || part == DatePart::kMonth) {
    if (is_time) {
      why = "DATEADD of this part to a time";
      return std::nullopt;
    }
    std::int64_t y = 0;
    int m = 0, day = 0;
    CivilFromDay(d.day, y, m, day);
    const std::int64_t months = part == DatePart::kYear ? n * 12 : part == DatePart::kQuarter ? n * 3 : n;
    // Counts months from year 0, so one addition carries across years. The check below keeps the
    // result in years 1 to 9999: 12 is January of year 1, and 10000 * 12 is January of year 10000.
    std::int64_t total = y * 12 + (m - 1) + months;
    if (total < 12 || total >= 10000 * 12) return overflow();
    y = total / 12;
    m = static_cast<int>(total % 12) + 1;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = kDays[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) last = 29;
    // The day is held to the length of the target month. January 31, 2024 plus one month has total
    // 2024 * 12 + 0 + 1 = 24289, which is February 2024, and day 31 becomes 29.
    d.day = DayNumberFromCivil(y, m, std::min(day, last));
    return d;
  }
  std::int64_t ticks = 0;
  switch (part) {
    case DatePart::kDayOfYear: case DatePart::kDay: ticks = n * kTicksPerDay; break;
    case DatePart::kWeek: ticks = n * 7 * kTicksPerDay; break;
    case DatePart::kHour: ticks = n * 36000000000; break;
    case DatePart::kMinute: ticks = n * 600000000; break;
    case DatePart::kSecond: ticks = n * 10000000; break;
    case DatePart::kMillisecond: ticks = n * 10000; break;
    case DatePart::kMicrosecond: ticks = n * 10; break;
    // A tick is 100 nanoseconds; a remainder below that is cut toward zero, so adding 150
    // nanoseconds adds one tick.
    case DatePart::kNanosecond: ticks = n / 100; break;
    default: why = "this date part"; return std::nullopt;
  }
  // The remainder has the sign of `ticks` and is less than a day, so `total` misses the range of
  // one day by at most one day and a single correction either way is enough. 01:00 minus two hours
  // gives -1 hour, which becomes 23:00 with `days` at -1.
  std::int64_t total = d.ticks + ticks % kTicksPerDay;
  std::int64_t days = ticks / kTicksPerDay;
  if (total < 0) total += kTicksPerDay, --days;
  if (total >= kTicksPerDay) total -= kTicksPerDay, ++days;
  d.ticks = total;
  // A time has no day to carry into, so it wraps around midnight.
  if (!is_time) d.day += days;
  // Day 0 is 0001-01-01 and day 3652058 is 9999-12-31.
  if (!is_time && (d.day < 0 || d.day > 3652058)) return overflow();
  return d;
}

// Counts the unit boundaries crossed from `a` to `b`, not the full units elapsed: 10:59 to 11:01
// is one hour, and December 31 to January 1 is one year. The result is negative when `b` is
// earlier.
std::optional<std::int64_t> DateDiff(DatePart part, const SqlValue& a, const SqlValue& b, std::string& why) {
  auto months = [](const SqlValue& v) {
    std::int64_t y = 0;
    int m = 0, d = 0;
    CivilFromDay(v.day, y, m, d);
    return y * 12 + (m - 1);
  };
  // Both counted in their own time zone's UTC, as stored.
  const __int128 ta = static_cast<__int128>(a.day) * kTicksPerDay + a.ticks;
  const __int128 tb = static_cast<__int128>(b.day) * kTicksPerDay + b.ticks;
  auto boundaries = [&](std::int64_t unit) -> std::int64_t {
    // Rounds down on both sides of zero, so each boundary is counted once wherever the two values
    // lie.
    auto floor_div = [&](__int128 x) { return x >= 0 ? x / unit : (x - unit + 1) / unit; };
    return static_cast<std::int64_t>(floor_div(tb) - floor_div(ta));
  };
  switch (part) {
    // Months are counted from year 0, so dividing by 12 gives the year and dividing by 3 a running
    // quarter number that continues across years.
    case DatePart::kYear: return months(b) / 12 - months(a) / 12;
    case DatePart::kQuarter: return months(b) / 3 - months(a) / 3;
    case DatePart::kMonth: return months(b) - months(a);
    case DatePart::kDayOfYear: case DatePart::kDay: return b.day - a.day;
    case DatePart::kWeek: return WeekOfDay(b.day) - WeekOfDay(a.day);
    case DatePart::kHour: return boundaries(36000000000);
    case DatePart::kMinute: return boundaries(600000000);
    case DatePart::kSecond: return boundaries(10000000);
    case DatePart::kMillisecond: return boundaries(10000);
    case DatePart::kMicrosecond: return boundaries(10);
    case DatePart::kNanosecond: {
      // A tick is a whole number of nanoseconds, so no boundary needs counting. The full date
      // range times 100 does not fit 64 bits, so the product is made in 128 bits and checked
      // before it is narrowed.
      const __int128 d = (tb - ta) * 100;
      if (d > INT64_MAX || d < INT64_MIN) {
        why = "DATEDIFF overflow";
        return std::nullopt;
      }
      return static_cast<std::int64_t>(d);
    }
    default:
      why = "this date part";
      return std::nullopt;
  }
}

// `places` counts decimals, or when negative the digits left of the point; `cut` drops the digits
// instead of rounding. `x` must already have been converted to `type`, as the early returns hand
// back its own type.
std::optional<SqlValue> RoundNumber(const SqlValue& x, std::int64_t places, bool cut, const SqlType& type,
                                    std::string& why) {
  places = std::clamp<std::int64_t>(places, -38, 38);
  if (ClassOf(x.type.code) == SqlClass::kFloat) {
    const double f = std::pow(10.0, static_cast<double>(places));
    const double scaled = x.real * f;
    SqlValue v = x;
    v.real = (cut ? std::trunc(scaled) : std::round(scaled)) / f;
    // Scaling a large value by up to 10^38 can overflow to infinity. Such a value is returned as
    // it was.
    if (!std::isfinite(v.real)) v.real = x.real;
    return v;
  }
  ExactNumber n;
  switch (ClassOf(x.type.code)) {
    case SqlClass::kDecimal: n = x.exact; break;
    case SqlClass::kMoney: n = ExactNumber::FromUnits(x.integer, 4); break;
    default: n = ExactNumber::FromInt(x.integer); break;
  }
  const int keep_scale = n.scale;
  // With no digits beyond `places` there is nothing to round. This also returns integers unchanged
  // for places of zero or more.
  if (places >= keep_scale) return x;
  const auto p = static_cast<int>(places);
  if (p >= 0) {
    if (cut ? !n.Truncate(p) : !n.Rescale(p)) return std::nullopt;
  } else {
    // Rounded to tens, hundreds, ...: shift, round at zero places, shift back.
    ExactNumber shifted = n;
    // Raising the scale divides the value without touching its digits. For 1234.56 at -2 places
    // the scale goes from 2 to 4, giving 12.3456; rounding leaves 12, and multiplying by 100 gives
    // 1200.
    shifted.scale += -p;
    if (cut ? !shifted.Truncate(0) : !shifted.Rescale(0)) return std::nullopt;
    n = shifted;
    if (!n.magnitude.Mul(PowerOfTen(-p))) {
      why = "arithmetic overflow";
      return std::nullopt;
    }
  }
  // Puts back the scale the value came with, so 1200 from a value with two decimals becomes
  // 1200.00.
  if (!n.Rescale(keep_scale)) {
    why = "arithmetic overflow";
    return std::nullopt;
  }
  SqlValue exact;
  // Precision 38 leaves room for a carry into a new digit: 99.9 rounded to zero places is 100.0.
  // Whether that fits the result type is left to the ConvertValue call below.
  exact.type = SqlType{kNumeric, 0, 38, static_cast<std::uint8_t>(keep_scale)};
  exact.type = Normalized(exact.type);
  exact.is_null = false;
  exact.exact = n;
  return ConvertValue(exact, type, 0, why);
}

// Right-aligns the number in `length` characters and gives up decimals until it fits. 123.456 with
// length 5 and 3 decimals is tried as 123.456 and 123.46 before 123.5 fits.
std::optional<SqlValue> StrText(double v, std::int64_t length, std::int64_t decimals, std::string& why) {
  length = std::clamp<std::int64_t>(length, 1, 8000);
  decimals = std::clamp<std::int64_t>(decimals, 0, 16);
  SqlType type = VarText(false, static_cast<std::int32_t>(length));
  for (std::int64_t d = decimals; d >= 0; --d) {
    // Large enough for any double: at most 309 digits before the point, a sign, the point and 16
    // decimals.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(d), v);
    const std::string text = buffer;
    if (static_cast<std::int64_t>(text.size()) <= length) {
      std::u16string out(static_cast<std::size_t>(length) - text.size(), u' ');
      for (char c : text) out.push_back(static_cast<char16_t>(c));
      return TextValue(out, type);
    }
  }
  (void)why;
  // Even without decimals the number is too long, so the field is filled with asterisks: 123 in
  // length 2 gives "**".
  return TextValue(std::u16string(static_cast<std::size_t>(length), u'*'), type);
}

}  // namespace

// Matches names exactly, so call.function must already be in upper case. What is fixed here binds
// EvaluateFunction: it indexes its arguments without counting them and converts to or labels
// results with call.type. A new function needs a branch in both, unless EvaluateNode evaluates it
// lazily.
bool TypeFunction(ExprNode& call, std::string& why) {
  const std::string& f = call.function;
  auto& a = call.args;
  auto arg = [&](std::size_t k) -> const SqlType& { return a[k]->type; };
  auto numeric_arg = [&](std::size_t k) {
    if (IsNumeric(arg(k))) return true;
    why = f + " of a value that is not a number";
    return false;
  };
  if (f == "ISNULL") {
    if (!Arity(call, 2, 2, why)) return false;
    // The first argument decides alone, even if the replacement has a wider type. COALESCE below
    // takes the common type of its arguments instead.
    call.type = arg(0);
    return true;
  }
  if (f == "NULLIF") {
    if (!Arity(call, 2, 2, why)) return false;
    call.type = arg(0);
    return true;
  }
  if (f == "COALESCE" || f == "IIF") {
    if (f == "COALESCE" ? !Arity(call, 2, 1000, why) : !Arity(call, 3, 3, why)) return false;
    std::vector<SqlType> types;
    // IIF starts at 1, because argument 0 is the condition and has no part in the result type.
    for (std::size_t k = f == "IIF" ? 1 : 0; k < a.size(); ++k) types.push_back(arg(k));
    const auto t = CommonType(types, why);
    if (!t) return false;
    call.type = *t;
    return true;
  }
  if (f == "LEN" || f == "DATALENGTH") {
    if (!Arity(call, 1, 1, why)) return false;
    // A negative length marks unbounded text, whose size is counted in bigint.
    call.type = Normalized(SqlType{arg(0).length < 0 ? kBigInt : kInt});
    return true;
  }
  if (f == "LEFT" || f == "RIGHT" || f == "UPPER" || f == "LOWER" || f == "LTRIM" || f == "RTRIM" ||
      f == "TRIM" || f == "REVERSE") {
    const bool takes_count = f == "LEFT" || f == "RIGHT";
    if (!Arity(call, takes_count ? 2 : 1, takes_count ? 2 : 1, why)) return false;
    if (takes_count && !numeric_arg(1)) return false;
    call.type = AsText(arg(0));
    return true;
  }
  if (f == "SUBSTRING") {
    // The order matters: numeric_arg indexes the arguments, so it may run only once Arity has
    // confirmed that they exist.
    if (!Arity(call, 3, 3, why) || !numeric_arg(1) || !numeric_arg(2)) return false;
    call.type = AsText(arg(0));
    return true;
  }
  if (f == "REPLACE") {
    if (!Arity(call, 3, 3, why)) return false;
    const bool unicode = IsUnicodeText(arg(0).code) || IsUnicodeText(arg(1).code) || IsUnicodeText(arg(2).code);
    // Replacing can lengthen the text, so the result gets the widest bounded type, or an unbounded
    // one if the first argument is unbounded. VarText lowers 8000 to 4000 characters for nvarchar.
    call.type = VarText(unicode, arg(0).length < 0 ? -1 : 8000);
    return true;
  }
  if (f == "CHARINDEX") {
    if (!Arity(call, 2, 3, why)) return false;
    call.type = Normalized(SqlType{arg(1).length < 0 ? kBigInt : kInt});
    return true;
  }
  if (f == "REPLICATE") {
    if (!Arity(call, 2, 2, why) || !numeric_arg(1)) return false;
    const SqlType s = AsText(arg(0));
    call.type = VarText(IsUnicodeText(s.code), s.length < 0 ? -1 : 8000);
    return true;
  }
  if (f == "SPACE") {
    if (!Arity(call, 1, 1, why) || !numeric_arg(0)) return false;
    call.type = VarText(false, 8000);
    return true;
  }
  if (f == "CONCAT") {
    if (!Arity(call, 2, 254, why)) return false;
    bool unicode = false;
    std::int32_t chars = 0;
    for (const auto& x : a) {
      const SqlType s = AsText(x->type);
      unicode = unicode || IsUnicodeText(s.code);
      const std::int32_t n = CharacterLength(s);
      // Once one argument is unbounded, the sum stays at -1. An nvarchar of 10 characters joined
      // with an int counts 10 + 30, giving nvarchar of 40 characters.
      chars = (chars < 0 || n < 0) ? -1 : chars + n;
    }
    call.type = VarText(unicode, chars);
    return true;
  }
  if (f == "STR") {
    if (!Arity(call, 1, 3, why) || !numeric_arg(0)) return false;
    std::int32_t length = 10;
    if (a.size() > 1) {
      // The length becomes part of the result type, which must be known before any row is read, so
      // it has to be a literal that is not NULL.
      if (a[1]->kind != ExprNode::Kind::kLiteral || a[1]->literal.is_null) {
        why = "STR with a length that is not a constant";
        return false;
      }
      length = static_cast<std::int32_t>(std::clamp<std::int64_t>(a[1]->literal.integer, 1, 8000));
    }
    call.type = VarText(false, length);
    return true;
  }
  if (f == "ASCII" || f == "UNICODE") {
    if (!Arity(call, 1, 1, why)) return false;
    call.type = Normalized(SqlType{kInt});
    return true;
  }
  if (f == "CHAR" || f == "NCHAR") {
    if (!Arity(call, 1, 1, why) || !numeric_arg(0)) return false;
    call.type = Normalized(SqlType{f == "CHAR" ? kChar : kNChar, f == "CHAR" ? 1 : 2, 0, 0});
    return true;
  }
  if (f == "ABS" || f == "SIGN" || f == "CEILING" || f == "FLOOR" || f == "ROUND") {
    if (!(f == "ROUND" ? Arity(call, 2, 3, why) : Arity(call, 1, 1, why)) || !numeric_arg(0)) return false;
    // A bit gives an int result; other numbers keep their own type.
    SqlType t = arg(0).code == kBit ? Normalized(SqlType{kInt}) : Normalized(arg(0));
    if (ClassOf(t.code) == SqlClass::kDecimal && (f == "CEILING" || f == "FLOOR")) {
      // Whole numbers need no decimals; the precision stays as it was.
      t.scale = 0;
      t = Normalized(t);
    }
    call.type = t;
    return true;
  }
  if (f == "SQRT") {
    if (!Arity(call, 1, 1, why) || !numeric_arg(0)) return false;
    call.type = Normalized(SqlType{kFloat});
    return true;
  }
  if (f == "YEAR" || f == "MONTH" || f == "DAY") {
    if (!Arity(call, 1, 1, why)) return false;
    call.type = Normalized(SqlType{kInt});
    return true;
  }
  if (f == "DATEPART") {
    // The date part is not an argument but sits in call.part, so DATEPART has one argument here,
    // and DATEDIFF and DATEADD have two.
    if (!Arity(call, 1, 1, why)) return false;
    call.type = Normalized(SqlType{kInt});
    return true;
  }
  if (f == "DATEDIFF" || f == "DATEDIFF_BIG") {
    if (!Arity(call, 2, 2, why)) return false;
    call.type = Normalized(SqlType{f == "DATEDIFF" ? kInt : kBigInt});
    return true;
  }
  if (f == "DATEADD") {
    if (!Arity(call, 2, 2, why) || !numeric_arg(0)) return false;
    call.type = ClassOf(arg(1).code) == SqlClass::kDateTime ? arg(1) : Normalized(SqlType{kDateTime});
    return true;
  }
  if (f == "EOMONTH") {
    if (!Arity(call, 1, 2, why)) return false;
    call.type = Normalized(SqlType{kDate});
    return true;
  }
  if (f == "DATEFROMPARTS") {
    if (!Arity(call, 3, 3, why)) return false;
    call.type = Normalized(SqlType{kDate});
    return true;
  }
  if (f == "DATENAME") {
    why = "DATENAME depends on the session's language";
    return false;
  }
  why = "function " + f + " is not evaluated";
  return false;
}

// Expects a call that TypeFunction accepted and an empty `why`: NULLIF and REPLICATE take a
// non-empty `why` as a sign of failure, so an old message would make them fail.
std::optional<SqlValue> EvaluateFunction(const ExprNode& call, std::vector<SqlValue>& a, std::string& why) {
  const std::string& f = call.function;
  const SqlType& type = call.type;
  const bool any_null = std::any_of(a.begin(), a.end(), [](const SqlValue& v) { return v.is_null; });
  // CONCAT and NULLIF come before the common NULL rule because they treat NULL differently. CONCAT
  // skips it, so arguments that are all NULL give an empty text.
  if (f == "CONCAT") {
    std::u16string out;
    for (const SqlValue& v : a) {
      if (v.is_null) continue;
      const auto t = ReadText(v, why);
      if (!t) return std::nullopt;
      out += *t;
    }
    return ConvertValue(TextValue(out, VarText(true, -1)), type, 0, why);
  }
  if (f == "NULLIF") {
    if (a[0].is_null) return SqlValue::Null(type);
    const auto c = CompareValues(a[0], a[1], why);
    // No result with an empty `why` means the comparison is unknown, not failed; the first
    // argument is then returned, as it is when the two differ.
    if (!c && !why.empty()) return std::nullopt;
    return (c && *c == 0) ? SqlValue::Null(type) : a[0];
  }
  // From here on no argument is NULL, which is what lets the branches below use ReadText, ReadInt
  // and ReadDate without checking.
  if (any_null) return SqlValue::Null(type);
  if (f == "LEN") {
    // Trailing spaces are not counted, so "ab  " has length 2. The count is in UTF-16 units, so a
    // character outside the basic plane counts as two.
    auto t = ReadText(a[0], why);
    if (!t) return std::nullopt;
    while (!t->empty() && t->back() == u' ') t->pop_back();
    return ConvertValue(IntValue(static_cast<std::int64_t>(t->size()), kBigInt), type, 0, why);
  }
  if (f == "DATALENGTH") {
    // Measured on the stored form of the value, so unlike LEN it works on values of any type that
    // StoredFromValue can encode and does not drop trailing spaces.
    std::vector<std::uint8_t> bytes;
    if (!StoredFromValue(a[0], bytes)) {
      why = "DATALENGTH of this value";
      return std::nullopt;
    }
    return ConvertValue(IntValue(static_cast<std::int64_t>(bytes.size()), kBigInt), type, 0, why);
  }
  if (f == "ASCII" || f == "UNICODE") {
    const auto t = ReadText(a[0], why);
    if (!t) return std::nullopt;
    if (t->empty()) return SqlValue::Null(type);
    if (f == "ASCII") {
      const auto bytes = EncodeSingleByte(t->substr(0, 1));
      return IntValue(bytes.empty() ? 0 : bytes[0], kInt);
    }
    return IntValue((*t)[0], kInt);
  }
  if (f == "CHAR" || f == "NCHAR") {
    const auto n = ReadInt(a[0], why);
    if (!n) return std::nullopt;
    // Codes out of range give NULL rather than an error. The check also makes the casts below
    // lossless for the function that uses each one.
    if (*n < 0 || *n > (f == "CHAR" ? 255 : 0xFFFF)) return SqlValue::Null(type);
    const auto byte = static_cast<std::uint8_t>(*n);
    const std::u16string c = f == "CHAR" ? DecodeSingleByte(ByteSpan(&byte, 1))
                                         : std::u16string(1, static_cast<char16_t>(*n));
    return TextValue(c, type);
  }
  if (f == "LEFT" || f == "RIGHT" || f == "SUBSTRING") {
    const auto t = ReadText(a[0], why);
    if (!t) return std::nullopt;
    std::int64_t start = 1, count = 0;
    if (f == "SUBSTRING") {
      const auto s = ReadInt(a[1], why);
      const auto n = s ? ReadInt(a[2], why) : std::nullopt;
      if (!n) return std::nullopt;
      start = *s;
      count = *n;
    } else {
      const auto n = ReadInt(a[1], why);
      if (!n) return std::nullopt;
      count = *n;
      // RIGHT becomes a substring: 2 of 5 characters start at 4. A count of 8 starts at -2, which
      // is moved up to 1 below and yields the whole text.
      if (f == "RIGHT") start = static_cast<std::int64_t>(t->size()) - count + 1;
    }
    if (count < 0) {
      why = "an invalid length passed to " + f;
      return std::nullopt;
    }
    // Characters from `start` (1-based, possibly before the text) on, `count` positions long.
    const std::int64_t first = std::max<std::int64_t>(start, 1);
    // The end is taken from the unclamped start, so positions before the text use up part of the
    // count: SUBSTRING of "abcde" from 0 for 3 ends before position 3 and gives "ab".
    const std::int64_t end = std::min<std::int64_t>(start + count, static_cast<std::int64_t>(t->size()) + 1);
    std::u16string out;
    // A start beyond the text leaves `end` at or below `first`. Without the test, substr could be
    // given a position past the end and throw.
    if (end > first) out = t->substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(end - first));
    return TextValue(out, type);
  }
  if (f == "UPPER" || f == "LOWER" || f == "LTRIM" || f == "RTRIM" || f == "TRIM" || f == "REVERSE") {
    auto t = ReadText(a[0], why);
    if (!t) return std::nullopt;
    if (f == "UPPER" || f == "LOWER") {
      if (!MapCase(*t, f == "UPPER")) {
        why = "case mapping of letters beyond Latin-1 is not evaluated";
        return std::nullopt;
      }
    } else if (f == "REVERSE") {
      std::reverse(t->begin(), t->end());
    } else {
      // For text made only of spaces find_first_not_of returns npos, and the minimum turns that
      // into the full length, so everything is erased.
      if (f != "RTRIM") t->erase(0, std::min(t->size(), t->find_first_not_of(u' ')));
      if (f != "LTRIM") {
        while (!t->empty() && t->back() == u' ') t->pop_back();
      }
    }
    return TextValue(*t, type);
  }
  if (f == "REPLACE" || f == "CHARINDEX") {
    // The two functions take their arguments in opposite order: REPLACE has the text first,
    // CHARINDEX the text to find.
    const std::size_t text_arg = f == "REPLACE" ? 0 : 1, find_arg = f == "REPLACE" ? 1 : 0;
    const auto s = ReadText(a[text_arg], why);
    const auto find = s ? ReadText(a[find_arg], why) : std::nullopt;
    if (!find) return std::nullopt;
    // The result a case-insensitive collation gives must be the one a
    // case-sensitive one gives, or it depends on the column's collation.
    if (f == "CHARINDEX") {
      std::int64_t start = 1;
      if (a.size() > 2) {
        const auto st = ReadInt(a[2], why);
        if (!st) return std::nullopt;
        start = *st;
      }
      const std::int64_t exact = Position(*find, *s, start);
      // Searches once as written and once with case folded, and answers only if both agree. "b" in
      // "ABab" is at 4 exactly but at 2 when folded, so it is refused; in "Aab" both give 3.
      if (HasCaselessRisk(*s) || HasCaselessRisk(*find) || Position(Folded(*find), Folded(*s), start) != exact) {
        why = "the result of CHARINDEX depends on the column's collation";
        return std::nullopt;
      }
      return ConvertValue(IntValue(exact, kBigInt), type, 0, why);
    }
    const auto by = ReadText(a[2], why);
    if (!by) return std::nullopt;
    const std::u16string exact = ReplaceAll(*s, *find, *by, *s, *find);
    // The replacement text is not checked, because it is only copied and never compared.
    if (HasCaselessRisk(*s) || HasCaselessRisk(*find) ||
        ReplaceAll(*s, *find, *by, Folded(*s), Folded(*find)) != exact) {
      why = "the result of REPLACE depends on the column's collation";
      return std::nullopt;
    }
    return ConvertValue(TextValue(exact, VarText(true, -1)), type, 0, why);
  }
  if (f == "REPLICATE" || f == "SPACE") {
    const auto n = ReadInt(a[f == "SPACE" ? 0 : 1], why);
    if (!n) return std::nullopt;
    if (*n < 0) return SqlValue::Null(type);
    const std::u16string unit = f == "SPACE" ? std::u16string(u" ") : ReadText(a[0], why).value_or(u"");
    // value_or hides a failed ReadText behind an empty text, so the failure is recognised by
    // `why`.
    if (!why.empty()) return std::nullopt;
    const std::int32_t room = CharacterLength(type);
    const std::int64_t cap = room < 0 ? (1 << 20) : room;
    std::u16string out;
    for (std::int64_t i = 0; i < *n && static_cast<std::int64_t>(out.size()) < cap; ++i) out += unit;
    // The loop adds whole units and can overshoot: "abc" reaches 8001 characters against a limit
    // of 8000, and the last one is cut off.
    if (static_cast<std::int64_t>(out.size()) > cap) out.resize(static_cast<std::size_t>(cap));
    return TextValue(out, type);
  }
  if (f == "STR") {
    const auto x = ConvertValue(a[0], Normalized(SqlType{kFloat}), 0, why);
    if (!x) return std::nullopt;
    std::int64_t length = 10, decimals = 0;
    if (a.size() > 1) {
      const auto l = ReadInt(a[1], why);
      if (!l) return std::nullopt;
      length = *l;
    }
    if (a.size() > 2) {
      const auto d = ReadInt(a[2], why);
      if (!d) return std::nullopt;
      decimals = *d;
    }
    return StrText(x->real, length, decimals, why);
  }
  if (f == "ABS" || f == "SIGN") {
    const auto x = ConvertValue(a[0], type, 0, why);
    if (!x) return std::nullopt;
    SqlValue v = *x;
    switch (ClassOf(type.code)) {
      case SqlClass::kFloat:
        v.real = f == "ABS" ? std::fabs(v.real) : (v.real > 0) - (v.real < 0);
        return v;
      case SqlClass::kDecimal:
        if (f == "ABS") {
          v.exact.negative = false;
        } else {
          const int s = v.exact.IsZero() ? 0 : (v.exact.negative ? -1 : 1);
          // Built at the scale of the result type, so the sign of -2.50 is -1.00.
          v.exact = ExactNumber::FromInt(s, type.scale);
        }
        return v;
      default: {
        // Money is held as an integer count of ten-thousandths, so a sign of 1 is stored as 10000.
        const std::int64_t unit = ClassOf(type.code) == SqlClass::kMoney ? 10000 : 1;
        if (f == "SIGN") {
          v.integer = unit * ((v.integer > 0) - (v.integer < 0));
          return v;
        }
        // The lowest value has no positive counterpart: negating INT64_MIN is undefined in C++,
        // and smallmoney holds only 32 bits. Money needs this check because it returns below
        // without ConvertValue; the smaller integer types are range-checked there.
        if (v.integer == INT64_MIN || (type.code == kSmallMoney && v.integer == INT32_MIN)) {
          why = "arithmetic overflow";
          return std::nullopt;
        }
        const std::int64_t magnitude = v.integer < 0 ? -v.integer : v.integer;
        if (ClassOf(type.code) == SqlClass::kMoney) {
          v.integer = magnitude;
          return v;
        }
        return ConvertValue(IntValue(magnitude, kBigInt), type, 0, why);
      }
    }
  }
  if (f == "CEILING" || f == "FLOOR") {
    const SqlValue& x = a[0];
    if (ClassOf(x.type.code) == SqlClass::kFloat) {
      SqlValue v = x;
      v.real = f == "FLOOR" ? std::floor(v.real) : std::ceil(v.real);
      return ConvertValue(v, type, 0, why);
    }
    ExactNumber n;
    switch (ClassOf(x.type.code)) {
      case SqlClass::kDecimal: n = x.exact; break;
      case SqlClass::kMoney: n = ExactNumber::FromUnits(x.integer, 4); break;
      default: return ConvertValue(x, type, 0, why);
    }
    ExactNumber whole = n;
    whole.Truncate(0);
    ExactNumber back = whole;
    // Brings the cut value back to the original scale to see whether a fraction was lost. Equal
    // values are already whole and need no step.
    back.Rescale(n.scale);
    if (ExactCompare(back, n) != 0) {
      // Cut toward zero; a fraction left moves a negative value down, a positive one up.
      const bool up = f == "CEILING";
      // Cutting -2.5 gives -2, which is already the ceiling; the floor needs one step more, to -3.
      // For 2.5 it is the other way round. The sign comes from `n`, because for -0.5 the cut value
      // is zero.
      if (up != n.negative) {
        ExactNumber one = ExactNumber::FromInt(up ? 1 : -1);
        ExactNumber moved;
        if (!ExactAdd(whole, one, moved)) return std::nullopt;
        whole = moved;
      }
    }
    SqlValue v;
    v.type = Normalized(SqlType{kNumeric, 0, 38, 0});
    v.is_null = false;
    v.exact = whole;
    return ConvertValue(v, type, 0, why);
  }
  if (f == "ROUND") {
    const auto places = ReadInt(a[1], why);
    if (!places) return std::nullopt;
    bool cut = false;
    if (a.size() > 2) {
      const auto c = ReadInt(a[2], why);
      if (!c) return std::nullopt;
      // Any third argument other than zero makes ROUND cut instead of round.
      cut = *c != 0;
    }
    const auto x = ConvertValue(a[0], type, 0, why);
    if (!x) return std::nullopt;
    return RoundNumber(*x, *places, cut, type, why);
  }
  if (f == "SQRT") {
    const auto x = ConvertValue(a[0], type, 0, why);
    if (!x) return std::nullopt;
    if (x->real < 0) {
      why = "an invalid floating point operation";
      return std::nullopt;
    }
    SqlValue v = *x;
    v.real = std::sqrt(v.real);
    return v;
  }
  if (f == "YEAR" || f == "MONTH" || f == "DAY" || f == "DATEPART") {
    const auto d = ReadDate(a[0], why);
    if (!d) return std::nullopt;
    const DatePart part = f == "YEAR" ? DatePart::kYear : f == "MONTH" ? DatePart::kMonth
                          : f == "DAY" ? DatePart::kDay : call.part;
    if (d->type.code == kTime && (part == DatePart::kYear || part == DatePart::kMonth || part == DatePart::kDay)) {
      // A time has 1900-01-01 for its date.
      return IntValue(part == DatePart::kYear ? 1900 : 1, kInt);
    }
    const auto v = PartValue(*d, part, why);
    if (!v) return std::nullopt;
    // No conversion is needed: the largest part, 999999900 nanoseconds, fits an int.
    return IntValue(*v, kInt);
  }
  if (f == "DATEADD") {
    const auto n = ReadInt(a[0], why);
    // Each read runs only if the one before succeeded, so one test covers both and `why` keeps the
    // first reason. DATEDIFF and DATEFROMPARTS chain their reads the same way.
    const auto d = n ? ConvertValue(a[1], type, 0, why) : std::nullopt;
    if (!d) return std::nullopt;
    return DateAdd(call.part, *n, *d, why);
  }
  if (f == "DATEDIFF" || f == "DATEDIFF_BIG") {
    const auto x = ReadDate(a[0], why);
    const auto y = x ? ReadDate(a[1], why) : std::nullopt;
    if (!y) return std::nullopt;
    const auto d = DateDiff(call.part, *x, *y, why);
    if (!d) return std::nullopt;
    // DATEDIFF and DATEDIFF_BIG share the 64-bit count; they differ only in the type it is
    // converted to here.
    return ConvertValue(IntValue(*d, kBigInt), type, 0, why);
  }
  if (f == "EOMONTH") {
    auto d = ReadDate(a[0], why);
    if (!d) return std::nullopt;
    if (a.size() > 1) {
      const auto n = ReadInt(a[1], why);
      if (!n) return std::nullopt;
      // DateAdd may lower the day to fit a shorter month, which does no harm, as only year and
      // month are used afterwards.
      d = DateAdd(DatePart::kMonth, *n, *d, why);
      if (!d) return std::nullopt;
    }
    std::int64_t y = 0;
    int m = 0, day = 0;
    CivilFromDay(d->day, y, m, day);
    // The last day is found as the day before the first of the next month, so leap years need no
    // case of their own: for February 2024 it is March 1 less one, the 29th. December moves on to
    // January of the next year.
    const std::int64_t next = m == 12 ? DayNumberFromCivil(y + 1, 1, 1) : DayNumberFromCivil(y, m + 1, 1);
    SqlValue v;
    v.type = type;
    v.is_null = false;
    v.day = next - 1;
    return v;
  }
  if (f == "DATEFROMPARTS") {
    const auto y = ReadInt(a[0], why);
    const auto m = y ? ReadInt(a[1], why) : std::nullopt;
    const auto d = m ? ReadInt(a[2], why) : std::nullopt;
    if (!d) return std::nullopt;
    std::int64_t yy = 0;
    int mm = 0, dd = 0;
    // Checked before the conversion so that the casts to int can't lose digits.
    const bool in_range = *y >= 1 && *y <= 9999 && *m >= 1 && *m <= 12 && *d >= 1 && *d <= 31;
    if (in_range) CivilFromDay(DayNumberFromCivil(*y, static_cast<int>(*m), static_cast<int>(*d)), yy, mm, dd);
    // A day up to 31 may still not exist in its month. Turning the date into a day number and back
    // exposes it: February 30 can't come back as February 30.
    if (!in_range || yy != *y || mm != *m || dd != *d) {
      why = "cannot construct data type date, some of the arguments have values which are not valid";
      return std::nullopt;
    }
    SqlValue v;
    v.type = type;
    v.is_null = false;
    v.day = DayNumberFromCivil(*y, static_cast<int>(*m), static_cast<int>(*d));
    return v;
  }
  why = "function " + f + " is not evaluated";
  return std::nullopt;
}

}  // namespace vx
