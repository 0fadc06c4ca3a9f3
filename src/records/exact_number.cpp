/*
 * Does exact decimal arithmetic on numbers kept as a sign, a 256-bit whole magnitude and a scale,
 * the value being magnitude / 10^scale. U256 supplies the unsigned arithmetic on 32-bit limbs,
 * lowest limb first, and reports overflow through bool results. ExactNumber builds on it to parse,
 * rescale, round and convert, and the free Exact functions combine two numbers, bringing both to a
 * common scale first where the operation needs it. When a function returns false, its output or
 * the changed number may be half done and must be discarded.
 */
#include "records/exact_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vx {

U256::U256(std::uint64_t v) {
  limb_[0] = static_cast<std::uint32_t>(v);
  limb_[1] = static_cast<std::uint32_t>(v >> 32);
}

bool U256::IsZero() const {
  return std::all_of(limb_.begin(), limb_.end(), [](std::uint32_t x) { return x == 0; });
}

// Limbs 0 and 1 make up the low 64 bits; any higher limb that is set means the value does not fit.
std::optional<std::uint64_t> U256::ToU64() const {
  for (std::size_t i = 2; i < limb_.size(); ++i)
    if (limb_[i] != 0) return std::nullopt;
  return (std::uint64_t{limb_[1]} << 32) | limb_[0];
}

// Goes from the highest limb down, since the first difference found there decides.
int U256::Compare(const U256& other) const {
  for (std::size_t i = limb_.size(); i-- > 0;) {
    if (limb_[i] != other.limb_[i]) return limb_[i] < other.limb_[i] ? -1 : 1;
  }
  return 0;
}

bool U256::Add(const U256& other) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limb_.size(); ++i) {
    const std::uint64_t s = std::uint64_t{limb_[i]} + other.limb_[i] + carry;
    limb_[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  return carry == 0;
}

// The number must be at least as large as other; a final borrow is not reported and the result
// would wrap. Div and SignedSum compare before they call this.
void U256::Sub(const U256& other) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < limb_.size(); ++i) {
    std::int64_t d = static_cast<std::int64_t>(limb_[i]) - other.limb_[i] - borrow;
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += std::int64_t{1} << 32;
    limb_[i] = static_cast<std::uint32_t>(d);
  }
}

bool U256::MulSmall(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limb_.size(); ++i) {
    const std::uint64_t p = std::uint64_t{limb_[i]} * factor + carry;
    limb_[i] = static_cast<std::uint32_t>(p);
    carry = p >> 32;
  }
  return carry == 0;
}

// Schoolbook multiplication into 16 columns, twice the width of a number, so overflow shows up as
// a nonzero upper half. The limbs are written back after all products are formed, which lets a
// number be multiplied by itself.
bool U256::Mul(const U256& other) {
  std::array<std::uint64_t, 16> acc{};
  for (std::size_t i = 0; i < limb_.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < other.limb_.size(); ++j) {
      // Cannot overflow 64 bits: (2^32 - 1)^2 plus two values of at most 2^32 - 1 is exactly 2^64
      // - 1.
      const std::uint64_t p = std::uint64_t{limb_[i]} * other.limb_[j] + acc[i + j] + carry;
      acc[i + j] = p & 0xFFFFFFFFu;
      carry = p >> 32;
    }
    acc[i + other.limb_.size()] += carry;
  }
  for (std::size_t i = 0; i < limb_.size(); ++i) limb_[i] = static_cast<std::uint32_t>(acc[i]);
  for (std::size_t i = limb_.size(); i < acc.size(); ++i)
    if (acc[i] != 0) return false;
  return true;
}

// Divides in place and returns the remainder. The rest stays below the divisor, so each partial
// quotient fits in 32 bits. The divisor must not be zero.
std::uint32_t U256::DivSmall(std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (std::size_t i = limb_.size(); i-- > 0;) {
    const std::uint64_t cur = (rest << 32) | limb_[i];
    limb_[i] = static_cast<std::uint32_t>(cur / divisor);
    rest = cur % divisor;
  }
  return static_cast<std::uint32_t>(rest);
}

// Gives -1 for zero, which makes the loop in Div run no times and leaves quotient and remainder at
// zero.
int U256::HighestBit() const {
  for (std::size_t i = limb_.size(); i-- > 0;) {
    if (limb_[i] == 0) continue;
    int b = 31;
    while (((limb_[i] >> b) & 1u) == 0) --b;
    return static_cast<int>(i) * 32 + b;
  }
  return -1;
}

void U256::ShiftLeft1() {
  std::uint32_t carry = 0;
  for (std::uint32_t& x : limb_) {
    const std::uint32_t next = x >> 31;
    x = (x << 1) | carry;
    carry = next;
  }
}

// Binary long division: each bit of the dividend is shifted into the remainder, and the divisor is
// subtracted whenever it fits. 13 / 3 leaves quotient 4 and remainder 1. The divisor must not be
// zero, and remainder must be a separate object from both operands because it is cleared first.
void U256::Div(const U256& divisor, U256& remainder) {
  U256 quotient;
  remainder = U256();
  for (int k = HighestBit(); k >= 0; --k) {
    remainder.ShiftLeft1();
    if (Bit(k)) remainder.limb_[0] |= 1u;
    if (remainder.Compare(divisor) >= 0) {
      remainder.Sub(divisor);
      quotient.limb_[static_cast<std::size_t>(k / 32)] |= 1u << (k % 32);
    }
  }
  *this = quotient;
}

std::string U256::ToDecimalText() const {
  if (IsZero()) return "0";
  U256 v = *this;
  std::string digits;
  while (!v.IsZero()) {
    // Taking nine digits per division keeps the wide divisions few. Digits come out lowest first,
    // and the last chunk may end in padding zeros, which are stripped before the text is reversed.
    std::uint32_t chunk = v.DivSmall(1000000000u);
    for (int i = 0; i < 9; ++i) {
      digits.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Zero counts as no digits, so it fits any precision of 0 or more.
int U256::DecimalDigits() const { return IsZero() ? 0 : static_cast<int>(ToDecimalText().size()); }

// Each step can round, so this is approximate for large values.
double U256::ToDouble() const {
  double v = 0;
  for (std::size_t i = limb_.size(); i-- > 0;) v = v * 4294967296.0 + limb_[i];
  return v;
}

// Overflow is not checked here. 10^77 is the largest power below 2^256, so callers have to bound
// k.
U256 PowerOfTen(int k) {
  U256 v(1);
  for (int i = 0; i < k; ++i) v.MulSmall(10);
  return v;
}

// Keeps the value and writes it with scale decimals: 5 at scale 2 is stored as 500. FromUnits
// instead takes v as the magnitude itself, so 12345 at scale 4 means 1.2345.
ExactNumber ExactNumber::FromInt(std::int64_t v, int scale) {
  ExactNumber n;
  n.negative = v < 0;
  // The magnitude of INT64_MIN is taken without overflowing.
  const std::uint64_t m = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
  n.magnitude = U256(m);
  if (scale > 0) n.magnitude.Mul(PowerOfTen(scale));
  n.scale = scale;
  return n;
}

ExactNumber ExactNumber::FromUnits(std::int64_t v, int scale) {
  ExactNumber n = FromInt(v);
  n.scale = scale;
  return n;
}

// Accepts an optional sign, digits and at most one point; blanks and exponents are refused.
// "-12.50" gives magnitude 1250 and scale 2, keeping the trailing zero.
std::optional<ExactNumber> ExactNumber::Parse(std::string_view text) {
  ExactNumber n;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  bool point = false;
  int digits = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    // 76 digits always fit in 256 bits, which is why the results of MulSmall and Add need no check
    // below. Leading zeros count too.
    if (++digits > 76) return std::nullopt;
    n.magnitude.MulSmall(10);
    n.magnitude.Add(U256(static_cast<std::uint64_t>(c - '0')));
    if (point) ++n.scale;
  }
  if (digits == 0) return std::nullopt;
  if (n.magnitude.IsZero()) n.negative = false;
  return n;
}

// Goes through 17 significant digits, enough to tell any two doubles apart, then rounds to the
// scale. 0.1 prints as 1.0000000000000001e-01, becomes 10000000000000001 at scale 17, and ends as
// 0.10 at scale 2.
std::optional<ExactNumber> ExactNumber::FromDouble(double v, int scale) {
  if (!std::isfinite(v)) return std::nullopt;
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.16e", v);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  const std::string_view text(buffer, static_cast<std::size_t>(n));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return std::nullopt;
  int exponent = 0;
  // from_chars does not accept a leading plus sign, so it is skipped; a minus sign is read as part
  // of the exponent.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  std::string mantissa;
  for (char c : text.substr(0, e))
    if (c != '.') mantissa.push_back(c);
  auto parsed = Parse(mantissa);  // 17 digits: d.dddd… times 10^16
  if (!parsed) return std::nullopt;
  // mantissa * 10^(exponent - 16)
  const int shift = exponent - 16;
  if (shift >= 0) {
    // 17 digits times 10^60 stay below 10^77 and so within 256 bits.
    if (shift > 60 || !parsed->magnitude.Mul(PowerOfTen(shift))) return std::nullopt;
  } else {
    parsed->scale = -shift;
  }
  if (parsed->scale > 76) {
    // Far below the smallest unit of any scale: zero.
    ExactNumber zero;
    zero.scale = scale;
    return zero;
  }
  if (!parsed->Rescale(scale)) return std::nullopt;
  return parsed;
}

// Raising the scale multiplies and can overflow; lowering it rounds half away from zero. 2.345 to
// scale 2 divides 2345 by 10, leaving 234 and rest 5; doubled, that reaches 10, so the result is
// 2.35. The sign is held apart, so -2.345 gives -2.35.
bool ExactNumber::Rescale(int new_scale) {
  if (new_scale == scale) return true;
  if (new_scale > scale) {
    if (new_scale - scale > 76 || !magnitude.Mul(PowerOfTen(new_scale - scale))) return false;
  } else if (scale - new_scale > 76) {
    // More digits cut than 256 bits hold: nothing is left, not even a half.
    magnitude = U256();
  } else {
    U256 rest;
    const U256 divisor = PowerOfTen(scale - new_scale);
    magnitude.Div(divisor, rest);
    // Half away from zero: the remainder doubled reaches the divisor.
    U256 twice = rest;
    twice.Add(rest);
    if (twice.Compare(divisor) >= 0 && !magnitude.Add(U256(1))) return false;
  }
  scale = new_scale;
  // A small negative can round to nothing, as -0.004 does at scale 2; zero is kept without a sign.
  if (magnitude.IsZero()) negative = false;
  return true;
}

// Cuts toward zero instead of rounding: 2.99 and -2.99 become 2 and -2 at scale 0.
bool ExactNumber::Truncate(int new_scale) {
  if (new_scale >= scale) return Rescale(new_scale);
  U256 rest;
  if (scale - new_scale > 76)
    magnitude = U256();
  else
    magnitude.Div(PowerOfTen(scale - new_scale), rest);
  scale = new_scale;
  if (magnitude.IsZero()) negative = false;
  return true;
}

// 123.45 has 5 digits at scale 2, so 3. For 0.05 the difference is -1, which is raised to 0.
int ExactNumber::IntegerDigits() const { return std::max(0, magnitude.DecimalDigits() - scale); }

bool ExactNumber::FitsPrecision(int precision) const { return magnitude.DecimalDigits() <= precision; }

std::optional<std::int64_t> ExactNumber::ToInt64() const {
  ExactNumber whole = *this;
  whole.Truncate(0);
  const auto m = whole.magnitude.ToU64();
  if (!m) return std::nullopt;
  if (negative) {
    // The negative side reaches one further than the positive: 2^63 is allowed here and becomes
    // INT64_MIN.
    if (*m > std::uint64_t{1} << 63) return std::nullopt;
    return static_cast<std::int64_t>(~*m + 1);
  }
  if (*m > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*m);
}

double ExactNumber::ToDouble() const {
  // Through the decimal text: the nearest double, not a product of rounded parts.
  const std::string text = ToText();
  return std::strtod(text.c_str(), nullptr);
}

std::string ExactNumber::ToText() const {
  std::string digits = magnitude.ToDecimalText();
  if (scale > 0) {
    // Pads so that one digit remains before the point: 5 at scale 2 becomes "005" and then "0.05".
    if (digits.size() <= static_cast<std::size_t>(scale))
      digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
  }
  if (negative && !magnitude.IsZero()) digits.insert(0, 1, '-');
  return digits;
}

namespace {

// Raises the smaller scale to the larger, so no digit is lost to rounding; it fails if the widened
// magnitude does not fit.
bool Align(ExactNumber& a, ExactNumber& b) {
  const int s = std::max(a.scale, b.scale);
  return a.Rescale(s) && b.Rescale(s);
}

// Signed sum of two numbers of the same scale.
bool SignedSum(const ExactNumber& a, bool b_negative, const U256& b_magnitude, ExactNumber& out) {
  out.scale = a.scale;
  // Equal signs add the magnitudes. Otherwise the smaller is taken from the larger, whose sign
  // wins: 1.50 - 2.25 arrives as 150 and a negative 225, giving -0.75.
  if (a.negative == b_negative) {
    out.negative = a.negative;
    out.magnitude = a.magnitude;
    return out.magnitude.Add(b_magnitude);
  }
  if (a.magnitude.Compare(b_magnitude) >= 0) {
    out.magnitude = a.magnitude;
    out.magnitude.Sub(b_magnitude);
    out.negative = a.negative;
  } else {
    out.magnitude = b_magnitude;
    out.magnitude.Sub(a.magnitude);
    out.negative = b_negative;
  }
  if (out.magnitude.IsZero()) out.negative = false;
  return true;
}

}  // namespace

bool ExactAdd(const ExactNumber& a, const ExactNumber& b, ExactNumber& out) {
  ExactNumber x = a, y = b;
  if (!Align(x, y)) return false;
  return SignedSum(x, y.negative, y.magnitude, out);
}

bool ExactSubtract(const ExactNumber& a, const ExactNumber& b, ExactNumber& out) {
  ExactNumber x = a, y = b;
  if (!Align(x, y)) return false;
  // Subtraction is addition with the sign of b flipped. Since x and y are copies, out may be the
  // same object as a or b.
  return SignedSum(x, !y.negative, y.magnitude, out);
}

bool ExactMultiply(const ExactNumber& a, const ExactNumber& b, ExactNumber& out) {
  // Overwrites out before b is read, so out must not be the same object as b. Scales add up and
  // nothing is rounded: 1.5 * 0.25 is 15 * 25 = 375 at scale 3.
  out.magnitude = a.magnitude;
  if (!out.magnitude.Mul(b.magnitude)) return false;
  out.scale = a.scale + b.scale;
  out.negative = a.negative != b.negative && !out.magnitude.IsZero();
  return true;
}

// Rounds half away from zero at the requested scale. 2 / 3 at scale 2 computes 2000 / 3 = 666 at
// scale 3, and Rescale makes that 0.67. One guard digit is enough, because the first digit cut off
// alone decides the rounding.
bool ExactDivide(const ExactNumber& a, const ExactNumber& b, int scale, ExactNumber& out) {
  if (b.IsZero()) return false;
  // a / b at scale s + 1 (one guard digit): a * 10^(s + 1 + b.scale - a.scale) / b.
  const int shift = scale + 1 + b.scale - a.scale;
  U256 numerator = a.magnitude;
  U256 divisor = b.magnitude;
  if (shift >= 0) {
    if (shift > 76 || !numerator.Mul(PowerOfTen(shift))) return false;
  } else {
    // When a has more decimals than needed, the divisor is scaled up rather than the numerator
    // down, so no digits of a are lost before the division.
    if (-shift > 76 || !divisor.Mul(PowerOfTen(-shift))) return false;
  }
  U256 rest;
  numerator.Div(divisor, rest);
  out.magnitude = numerator;
  out.scale = scale + 1;
  out.negative = a.negative != b.negative;
  return out.Rescale(scale);
}

bool ExactModulo(const ExactNumber& a, const ExactNumber& b, ExactNumber& out) {
  if (b.IsZero()) return false;
  ExactNumber x = a, y = b;
  if (!Align(x, y)) return false;
  U256 rest;
  U256 q = x.magnitude;
  q.Div(y.magnitude, rest);
  out.magnitude = rest;
  out.scale = x.scale;
  // The result takes the sign of the dividend: -7 modulo 3 is -1. With decimals, 5.5 modulo 2 is
  // worked out as 55 modulo 20 = 15, or 1.5.
  out.negative = x.negative && !rest.IsZero();
  return true;
}

int ExactCompare(const ExactNumber& a, const ExactNumber& b) {
  ExactNumber x = a, y = b;
  if (!Align(x, y)) {
    // Only a difference of more than 76 digits overflows: compare by size.
    const int dx = x.magnitude.DecimalDigits() - x.scale, dy = y.magnitude.DecimalDigits() - y.scale;
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    const int c = dx < dy ? -1 : (dx > dy ? 1 : 0);
    return x.negative ? -c : c;
  }
  // Must come before the sign test, or a zero that carries a negative sign would compare as less
  // than zero.
  if (x.IsZero() && y.IsZero()) return 0;
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  const int c = x.magnitude.Compare(y.magnitude);
  return x.negative ? -c : c;
}

}  // namespace vx
