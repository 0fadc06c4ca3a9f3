/*
 * Works out binary operators over typed SQL values in two stages: ArithmeticType picks the result
 * type from the operand types, and Arithmetic then computes the value in that type. Operands are
 * first converted to a wide working form (64-bit integer, double, or exact decimal), and the
 * computed number goes through ConvertValue or a direct check to fit the narrower result type.
 * CompareValues likewise brings both sides to one common type before comparing. CommonType settles
 * one type for a list of alternatives. No state is kept between calls; a failure comes back as an
 * empty optional, with the reason in `why`.
 */
#include "records/sql_operators.h"

#include <algorithm>
#include <cmath>

#include "records/sql_convert.h"

namespace vx {

using namespace sqltype;

namespace {

// The classes whose values ExactOf can turn into an ExactNumber without loss.
bool IsExactClass(SqlClass c) { return c == SqlClass::kInteger || c == SqlClass::kDecimal || c == SqlClass::kMoney; }
bool IsNumberClass(SqlClass c) { return IsExactClass(c) || c == SqlClass::kFloat; }

// Builds a numeric type and forces it into range: precision 1 to 38, scale 0 to that precision.
// The result rules can therefore pass raw sums, and Normalized then fills in the storage length.
SqlType Decimal(int precision, int scale) {
  SqlType t;
  t.code = kNumeric;
  t.precision = static_cast<std::uint8_t>(std::clamp(precision, 1, 38));
  t.scale = static_cast<std::uint8_t>(std::clamp(scale, 0, static_cast<int>(t.precision)));
  return Normalized(t);
}

// Precision past 38: the integral digits are kept and the scale gives way,
// down to 6 digits for products and quotients.
SqlType ReduceProduct(int p, int s) {
  // With 32 integral digits both branches leave 6 for the scale, so they meet there. Precision 45
  // with scale 20 has 25 integral digits and becomes (38, 13); precision 77 with scale 20 has 57
  // and becomes (38, 6), giving up integral digits instead.
  if (p > 38) {
    const int integral = p - s;
    s = integral <= 32 ? std::min(s, 38 - integral) : std::min(s, 6);
    p = 38;
  }
  return Decimal(p, s);
}

// Expects both operands already in decimal form, as DecimalTypeOf gives them, since it reads
// nothing but precision and scale.
SqlType DecimalResult(ArithmeticOp op, const SqlType& a, const SqlType& b) {
  const int p1 = a.precision, s1 = a.scale, p2 = b.precision, s2 = b.scale;
  switch (op) {
    case ArithmeticOp::kAdd:
    case ArithmeticOp::kSubtract: {
      // One extra digit leaves room for the carry: (10, 2) + (8, 4) has 8 integral and 4 fraction
      // digits, giving (13, 4). Past 38 digits the scale may drop to 0 here, without the floor of
      // 6 that ReduceProduct uses.
      const int integral = std::max(p1 - s1, p2 - s2);
      int s = std::max(s1, s2);
      int p = s + integral + 1;
      if (p > 38) {
        s = std::max(0, 38 - integral);
        p = 38;
      }
      return Decimal(p, s);
    }
    case ArithmeticOp::kMultiply:
      return ReduceProduct(p1 + p2 + 1, s1 + s2);
    case ArithmeticOp::kDivide: {
      // For (10, 2) / (5, 1) the scale is max(6, 2 + 5 + 1) = 8 and the precision 10 - 2 + 1 + 8 =
      // 17.
      const int s = std::max(6, s1 + p2 + 1);
      return ReduceProduct(p1 - s1 + s2 + s, s);
    }
    default: {
      // A remainder is smaller than the divisor and no larger than the dividend, so the smaller
      // count of integral digits is enough.
      const int s = std::max(s1, s2);
      return ReduceProduct(std::min(p1 - s1, p2 - s2) + s, s);
    }
  }
}

// Lengths are in characters. A negative length means no limit, and one such operand makes the
// whole result unlimited, so it must be tested before the sum is capped.
std::int32_t AddLengths(std::int32_t a, std::int32_t b, std::int32_t cap) {
  if (a < 0 || b < 0) return -1;
  return std::min(a + b, cap);
}

std::optional<SqlValue> Convert(const SqlValue& v, const SqlType& t, std::string& why) {
  return ConvertValue(v, t, 0, why);
}

// Money is held as a whole number of ten-thousandths: 12.5 is the integer 125000, read here with
// scale 4. The default branch treats the value as an integer, so callers must pass exact classes
// alone.
ExactNumber ExactOf(const SqlValue& v) {
  switch (ClassOf(v.type.code)) {
    case SqlClass::kDecimal: return v.exact;
    case SqlClass::kMoney: return ExactNumber::FromUnits(v.integer, 4);
    default: return ExactNumber::FromInt(v.integer);
  }
}

// Takes operands already widened to 64 bits, so overflow is caught twice: here for 64-bit
// arithmetic, then in the final conversion for the result type.
std::optional<SqlValue> IntegerResult(ArithmeticOp op, std::int64_t x, std::int64_t y, const SqlType& t,
                                      std::string& why) {
  std::int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case ArithmeticOp::kAdd: overflow = __builtin_add_overflow(x, y, &r); break;
    case ArithmeticOp::kSubtract: overflow = __builtin_sub_overflow(x, y, &r); break;
    case ArithmeticOp::kMultiply: overflow = __builtin_mul_overflow(x, y, &r); break;
    case ArithmeticOp::kDivide:
    case ArithmeticOp::kModulo:
      if (y == 0) {
        why = "divide by zero";
        return std::nullopt;
      }
      // This quotient is one more than INT64_MAX and the machine division may trap even for the
      // remainder, so neither operator may run. Division reports overflow; the remainder is
      // mathematically 0.
      if (x == INT64_MIN && y == -1) {
        overflow = op == ArithmeticOp::kDivide;
        r = 0;
      } else {
        r = op == ArithmeticOp::kDivide ? x / y : x % y;
      }
      break;
    case ArithmeticOp::kBitAnd: r = x & y; break;
    case ArithmeticOp::kBitOr: r = x | y; break;
    case ArithmeticOp::kBitXor: r = x ^ y; break;
  }
  if (overflow) {
    why = "arithmetic overflow";
    return std::nullopt;
  }
  SqlValue v;
  v.type = t;
  v.is_null = false;
  v.integer = r;
  // The result must fit its own type: tinyint + tinyint stays tinyint.
  SqlValue wide = v;
  // Labelling the number as bigint makes Convert check its range against `t`. For two tinyint
  // values 200 + 100, the 300 is formed without trouble and refused at this step.
  wide.type = Normalized(SqlType{kBigInt});
  return Convert(wide, t, why);
}

// Computes without rounding where it can, brings the result to `result_scale`, and lets Convert
// fit it to `t`. The bitwise operators have no case here; ArithmeticType refuses them for decimal
// and money.
std::optional<SqlValue> ExactResult(ArithmeticOp op, const ExactNumber& x, const ExactNumber& y, int result_scale,
                                    const SqlType& t, std::string& why) {
  ExactNumber r;
  bool ok = false;
  switch (op) {
    case ArithmeticOp::kAdd: ok = ExactAdd(x, y, r); break;
    case ArithmeticOp::kSubtract: ok = ExactSubtract(x, y, r); break;
    case ArithmeticOp::kMultiply: ok = ExactMultiply(x, y, r); break;
    case ArithmeticOp::kDivide:
      if (y.IsZero()) {
        why = "divide by zero";
        return std::nullopt;
      }
      // Division needs the scale up front because a quotient such as 1 / 3 has no finite decimal
      // form.
      ok = ExactDivide(x, y, result_scale, r);
      break;
    case ArithmeticOp::kModulo:
      if (y.IsZero()) {
        why = "divide by zero";
        return std::nullopt;
      }
      ok = ExactModulo(x, y, r);
      break;
    default:
      break;
  }
  if (!ok || !r.Rescale(result_scale)) {
    why = "arithmetic overflow";
    return std::nullopt;
  }
  SqlValue v;
  // The widest numeric at this scale is a carrier type: it lets Convert see the full value before
  // it is narrowed to the precision of `t`, or to money.
  v.type = Normalized(SqlType{kNumeric, 0, 38, static_cast<std::uint8_t>(result_scale)});
  v.is_null = false;
  v.exact = r;
  if (!r.FitsPrecision(38)) {
    why = "arithmetic overflow";
    return std::nullopt;
  }
  return Convert(v, t, why);
}

std::optional<SqlValue> FloatResult(ArithmeticOp op, double x, double y, const SqlType& t, std::string& why) {
  double r = 0;
  switch (op) {
    case ArithmeticOp::kAdd: r = x + y; break;
    case ArithmeticOp::kSubtract: r = x - y; break;
    case ArithmeticOp::kMultiply: r = x * y; break;
    case ArithmeticOp::kDivide:
      if (y == 0) {
        why = "divide by zero";
        return std::nullopt;
      }
      r = x / y;
      break;
    default:
      why = "this operator does not take float values";
      return std::nullopt;
  }
  // Rounding to float has to come before the finite check: 1e39 is finite as a double but becomes
  // infinity as a real, and must count as overflow.
  if (t.code == kReal) r = static_cast<double>(static_cast<float>(r));
  if (!std::isfinite(r)) {
    why = "arithmetic overflow";
    return std::nullopt;
  }
  SqlValue v;
  v.type = t;
  v.is_null = false;
  v.real = r;
  return v;
}

// datetime and smalldatetime plus or minus a number of days (or another
// datetime, counted from 1900-01-01).
std::optional<SqlValue> DateArithmetic(ArithmeticOp op, const SqlValue& a, const SqlValue& b, const SqlType& t,
                                       std::string& why) {
  // Turns an operand into days since 1900-01-01, with the time as a fraction: 1900-01-02 12:00 is
  // 1.5. Adding 2 gives 3.5, which converts back to 1900-01-04 12:00.
  auto days_of = [&](const SqlValue& v) -> std::optional<double> {
    if (ClassOf(v.type.code) == SqlClass::kDateTime)
      return static_cast<double>(v.day - kDay1900) + static_cast<double>(v.ticks) / kTicksPerDay;
    auto f = Convert(v, Normalized(SqlType{kFloat}), why);
    if (!f) return std::nullopt;
    return f->real;
  };
  const auto x = days_of(a), y = days_of(b);
  if (!x || !y) return std::nullopt;
  SqlValue days;
  days.type = Normalized(SqlType{kFloat});
  days.is_null = false;
  days.real = op == ArithmeticOp::kAdd ? *x + *y : *x - *y;
  return Convert(days, t, why);
}

// Text compared the way a case-insensitive collation would, trailing spaces
// left out; a pair whose order differs between a case-sensitive and a
// case-insensitive reading is not decided here.
std::optional<int> CompareText(std::u16string a, std::u16string b, std::string& why) {
  while (!a.empty() && a.back() == u' ') a.pop_back();
  while (!b.empty() && b.back() == u' ') b.pop_back();
  // Compares UTF-16 code units, folding just the ASCII letters when asked. If one text is a prefix
  // of the other, the shorter comes first.
  auto order = [](const std::u16string& x, const std::u16string& y, bool fold) {
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
      char16_t c = x[i], d = y[i];
      if (fold) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (d >= u'a' && d <= u'z') d = static_cast<char16_t>(d - 32);
      }
      if (c != d) return c < d ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
  };
  const int folded = order(a, b, true);
  const int exact = order(a, b, false);
  const bool plain = std::all_of(a.begin(), a.end(), [](char16_t c) { return c < 0x80; }) &&
                     std::all_of(b.begin(), b.end(), [](char16_t c) { return c < 0x80; });
  // "a" against "B" is greater by code unit but smaller once folded, so it stays undecided; so
  // does "abc" against "ABC". Outside ASCII, code unit order says nothing about collation order,
  // and identical texts are the one case still answered.
  if (folded != exact || !plain) {
    if (exact == 0) return 0;
    why = "comparing these texts depends on the column's collation";
    return std::nullopt;
  }
  return exact;
}

}  // namespace

// The precision is the digit count of the largest value: 2147483647 has 10 digits, and the largest
// bigint has 19. Types not listed keep their own precision and scale, within the limits set by
// Decimal.
SqlType DecimalTypeOf(const SqlType& t) {
  switch (t.code) {
    case kTinyInt: return Decimal(3, 0);
    case kSmallInt: return Decimal(5, 0);
    // Integer constants bring only their own digits.
    case kInt: return Decimal(t.precision > 0 && t.precision < 10 ? t.precision : 10, 0);
    case kBigInt: return Decimal(19, 0);
    case kBit: return Decimal(1, 0);
    case kMoney: return Decimal(19, 4);
    case kSmallMoney: return Decimal(10, 4);
    default: return Decimal(t.precision, t.scale);
  }
}

// The order of the tests matters: unknown types, text pairs and binary are settled before
// precedence is consulted, so the switch below sees at most one text operand.
std::optional<SqlType> ArithmeticType(ArithmeticOp op, const SqlType& a, const SqlType& b, std::string& why) {
  const SqlClass ca = ClassOf(a.code), cb = ClassOf(b.code);
  if (ca == SqlClass::kUnknown || cb == SqlClass::kUnknown) {
    why = "an operand of a type that is not evaluated";
    return std::nullopt;
  }
  if (ca == SqlClass::kText && cb == SqlClass::kText) {
    if (op != ArithmeticOp::kAdd) {
      why = "arithmetic on text";
      return std::nullopt;
    }
    const bool unicode = IsUnicodeText(a.code) || IsUnicodeText(b.code);
    SqlType t;
    t.code = unicode ? kNVarChar : kVarChar;
    // In characters first, so that varchar + nvarchar counts each character once.
    const std::int32_t chars = AddLengths(CharacterLength(a), CharacterLength(b), unicode ? 4000 : 8000);
    // The length goes back to bytes. varchar(10) + nvarchar(10) has 20 characters, so the nvarchar
    // result has length 40.
    t.length = chars < 0 ? -1 : (unicode ? chars * 2 : chars);
    return t;
  }
  if (ca == SqlClass::kBinary || cb == SqlClass::kBinary) {
    why = "arithmetic on binary values";
    return std::nullopt;
  }
  // On equal precedence the left operand wins. `low` is found by address, because both operands
  // may have the same type code.
  const SqlType& high = TypePrecedence(a.code) >= TypePrecedence(b.code) ? a : b;
  const SqlType& low = &high == &a ? b : a;
  const bool bitwise =
      op == ArithmeticOp::kBitAnd || op == ArithmeticOp::kBitOr || op == ArithmeticOp::kBitXor;
  switch (ClassOf(high.code)) {
    case SqlClass::kDateTime:
      // The other operand must be a number or one of these same two types; text is refused even
      // though it could be converted.
      if ((high.code == kDateTime || high.code == kSmallDateTime) && !bitwise &&
          (op == ArithmeticOp::kAdd || op == ArithmeticOp::kSubtract) &&
          (IsNumberClass(ClassOf(low.code)) || low.code == kDateTime || low.code == kSmallDateTime))
        return Normalized(SqlType{high.code});
      why = "arithmetic on this date or time type";
      return std::nullopt;
    case SqlClass::kFloat:
      if (bitwise || op == ArithmeticOp::kModulo) {
        why = "this operator does not take float values";
        return std::nullopt;
      }
      return Normalized(SqlType{high.code == kFloat ? kFloat : kReal});
    case SqlClass::kDecimal:
      if (bitwise) break;
      // Integer and money operands enter by their decimal form: numeric(5, 2) + int is (5, 2) with
      // (10, 0), which gives (13, 2).
      return DecimalResult(op, DecimalTypeOf(a), DecimalTypeOf(b));
    case SqlClass::kMoney:
      if (bitwise) break;
      return Normalized(SqlType{high.code});
    case SqlClass::kInteger:
      // bit takes part in arithmetic as int.
      return Normalized(SqlType{high.code == kBit && !bitwise ? kInt : high.code});
    default:
      break;
  }
  why = "this operator does not take these types";
  return std::nullopt;
}

std::optional<SqlValue> Arithmetic(ArithmeticOp op, const SqlValue& a, const SqlValue& b, const SqlType& t,
                                   std::string& why) {
  // This comes before any conversion or zero test, so NULL / 0 is NULL and not an error.
  if (a.is_null || b.is_null) return SqlValue::Null(t);
  const SqlClass rc = ClassOf(t.code);
  if (rc == SqlClass::kText) {
    const auto x = Convert(a, t, why);
    // The second operand is converted only if the first succeeded, which keeps the first failure's
    // reason in `why`. The other branches do the same.
    const auto y = x ? Convert(b, t, why) : std::nullopt;
    if (!y) return std::nullopt;
    SqlValue v = *x;
    v.text += y->text;
    // Concatenation past the type's length is cut silently, not reported; a negative room means no
    // limit.
    const std::int32_t room = CharacterLength(t);
    if (room >= 0 && static_cast<std::int32_t>(v.text.size()) > room) v.text.resize(static_cast<std::size_t>(room));
    return v;
  }
  if (rc == SqlClass::kDateTime) return DateArithmetic(op, a, b, t, why);
  if (rc == SqlClass::kFloat) {
    // Real operands are computed as doubles too, and FloatResult rounds once at the end.
    const SqlType f = Normalized(SqlType{kFloat});
    const auto x = Convert(a, f, why);
    const auto y = x ? Convert(b, f, why) : std::nullopt;
    if (!y) return std::nullopt;
    return FloatResult(op, x->real, y->real, t, why);
  }
  if (rc == SqlClass::kInteger) {
    const auto x = Convert(a, Normalized(SqlType{kBigInt}), why);
    const auto y = x ? Convert(b, Normalized(SqlType{kBigInt}), why) : std::nullopt;
    if (!y) return std::nullopt;
    return IntegerResult(op, x->integer, y->integer, t, why);
  }
  // Exact operands keep their own scale; text operands take the result's type.
  auto exact_operand = [&](const SqlValue& v) -> std::optional<ExactNumber> {
    if (IsExactClass(ClassOf(v.type.code))) return ExactOf(v);
    const auto c = Convert(v, rc == SqlClass::kMoney ? t : Decimal(38, std::min<int>(t.scale, 38)), why);
    if (!c) return std::nullopt;
    return ExactOf(*c);
  };
  const auto x = exact_operand(a);
  const auto y = x ? exact_operand(b) : std::nullopt;
  if (!y) return std::nullopt;
  // Money has a fixed scale of 4, so a product of two money values, exact to 8 places, is brought
  // back to 4.
  return ExactResult(op, *x, *y, rc == SqlClass::kMoney ? 4 : t.scale, t, why);
}

std::optional<int> CompareValues(const SqlValue& a, const SqlValue& b, std::string& why) {
  if (a.is_null || b.is_null) return std::nullopt;
  const SqlClass ca = ClassOf(a.type.code), cb = ClassOf(b.type.code);
  if (ca == SqlClass::kText && cb == SqlClass::kText) return CompareText(a.text, b.text, why);
  const SqlType& high = TypePrecedence(a.type.code) >= TypePrecedence(b.type.code) ? a.type : b.type;
  SqlType common = high;
  // Mixed exact classes meet in a wide decimal instead of the higher type, since a large bigint
  // would not fit into smallmoney and the comparison would fail.
  if (IsExactClass(ca) && IsExactClass(cb) && ca != cb) common = Decimal(38, std::max(a.type.scale, b.type.scale));
  if (ClassOf(common.code) == SqlClass::kDecimal) {
    // Taking the larger scale keeps every fraction digit of two exact operands: numeric(5, 2) and
    // numeric(10, 4) are compared as (38, 4).
    common = Decimal(38, std::max(DecimalTypeOf(a.type).scale, DecimalTypeOf(b.type).scale));
  }
  const auto x = ConvertValue(a, common, 0, why);
  const auto y = x ? ConvertValue(b, common, 0, why) : std::nullopt;
  if (!y) return std::nullopt;
  auto sign = [](auto p, auto q) { return p < q ? -1 : (q < p ? 1 : 0); };
  switch (ClassOf(common.code)) {
    case SqlClass::kInteger:
    case SqlClass::kMoney:
      return sign(x->integer, y->integer);
    case SqlClass::kDecimal:
      return ExactCompare(x->exact, y->exact);
    case SqlClass::kFloat:
      return sign(x->real, y->real);
    case SqlClass::kDateTime: {
      // The time of day decides only between equal days.
      const int d = sign(x->day, y->day);
      return d != 0 ? d : sign(x->ticks, y->ticks);
    }
    case SqlClass::kBinary:
      return x->binary == y->binary ? 0 : (x->binary < y->binary ? -1 : 1);
    default:
      why = "values of these types are not compared";
      return std::nullopt;
  }
}

std::optional<SqlType> CommonType(const std::vector<SqlType>& types, std::string& why) {
  if (types.empty()) {
    why = "no value";
    return std::nullopt;
  }
  SqlType high = types[0];
  for (const SqlType& t : types) {
    if (ClassOf(t.code) == SqlClass::kUnknown) {
      why = "a value of a type that is not evaluated";
      return std::nullopt;
    }
    // The strict test keeps the earliest of several types with equal precedence.
    if (TypePrecedence(t.code) > TypePrecedence(high.code)) high = t;
  }
  switch (ClassOf(high.code)) {
    case SqlClass::kDecimal: {
      int scale = 0, integral = 0;
      // Scale and integral digits are maximised separately, so numeric(5, 2) with int needs 10 + 2
      // digits and gives (12, 2). Types that are not exact add nothing.
      for (const SqlType& t : types) {
        if (!IsExactClass(ClassOf(t.code))) continue;
        const SqlType d = DecimalTypeOf(t);
        scale = std::max<int>(scale, d.scale);
        integral = std::max<int>(integral, d.precision - d.scale);
      }
      // Integral digits win when the total passes 38: (38, 0) with (10, 4) becomes (38, 0).
      return Decimal(std::min(38, scale + integral), std::min(scale, 38 - std::min(integral, 38)));
    }
    case SqlClass::kText: {
      bool unicode = false;
      std::int32_t chars = 0;
      for (const SqlType& t : types) {
        unicode = unicode || IsUnicodeText(t.code);
        const std::int32_t n = CharacterLength(t);
        // Once one length is unlimited, -1 sticks for the rest of the loop.
        chars = (chars < 0 || n < 0) ? -1 : std::max(chars, n);
      }
      SqlType t;
      t.code = unicode ? kNVarChar : kVarChar;
      t.length = chars < 0 ? -1 : (unicode ? chars * 2 : chars);
      return t;
    }
    case SqlClass::kBinary:
      if (high.code == kVarBinary || high.code == kBinary) {
        std::int32_t bytes = 0;
        // Here too a negative length is unlimited and stays so; the result is variable-length even
        // if all inputs are fixed.
        for (const SqlType& t : types) bytes = (bytes < 0 || t.length < 0) ? -1 : std::max(bytes, t.length);
        return SqlType{kVarBinary, bytes, 0, 0};
      }
      return Normalized(high);
    case SqlClass::kDateTime: {
      SqlType t = Normalized(high);
      for (const SqlType& u : types)
        if (ClassOf(u.code) == SqlClass::kDateTime) t.scale = std::max(t.scale, u.scale);
      // These three types have a fixed scale, so one picked up from another branch in the loop is
      // put back.
      if (high.code == kDateTime || high.code == kSmallDateTime || high.code == kDate) t.scale = Normalized(high).scale;
      return t;
    }
    default:
      return Normalized(high);
  }
}

}  // namespace vx
