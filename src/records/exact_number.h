// Exact fixed-point numbers for evaluating computed columns: a sign, an
// unsigned 256-bit magnitude and a decimal scale. 256 bits hold the exact
// product of two 38-digit operands, so decimal arithmetic rounds once, to
// the result type, the way the server does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Unsigned 256-bit integer, eight 32-bit limbs, least significant first.
class U256 {
 public:
  U256() = default;
  explicit U256(std::uint64_t v);

  bool IsZero() const;
  // Nothing when the value needs more than 64 bits.
  std::optional<std::uint64_t> ToU64() const;
  int Compare(const U256& other) const;
  // Each returns false on overflow (the result is then unspecified).
  bool Add(const U256& other);
  bool MulSmall(std::uint32_t factor);
  bool Mul(const U256& other);
  // this -= other, requires this >= other.
  void Sub(const U256& other);
  // this /= divisor; returns the remainder.
  std::uint32_t DivSmall(std::uint32_t divisor);
  // this /= divisor (non-zero); `remainder` receives what is left.
  void Div(const U256& divisor, U256& remainder);
  // Number of decimal digits (0 for zero).
  int DecimalDigits() const;
  std::string ToDecimalText() const;
  double ToDouble() const;

 private:
  int HighestBit() const;
  bool Bit(int k) const { return (limb_[static_cast<std::size_t>(k / 32)] >> (k % 32)) & 1u; }
  void ShiftLeft1();

  std::array<std::uint32_t, 8> limb_{};
};

// 10^k as a U256, for k up to 76.
U256 PowerOfTen(int k);

struct ExactNumber {
  bool negative = false;
  U256 magnitude;
  int scale = 0;

  // The integer v, written with `scale` decimals (FromInt(5, 2) is 5.00).
  static ExactNumber FromInt(std::int64_t v, int scale = 0);
  // v units of 10^-scale (FromUnits(12345, 4) is 1.2345), as money keeps its value.
  static ExactNumber FromUnits(std::int64_t v, int scale);
  // Parses [+|-]digits[.digits] (no exponent); nothing when malformed or
  // longer than 76 digits.
  static std::optional<ExactNumber> Parse(std::string_view text);
  // The value rounded half away from zero to 17 significant digits of the
  // double, then to `scale`; nothing for NaN and infinities.
  static std::optional<ExactNumber> FromDouble(double v, int scale);

  bool IsZero() const { return magnitude.IsZero(); }
  // Rounds (half away from zero) or extends to `new_scale`; false on overflow.
  bool Rescale(int new_scale);
  // Cuts toward zero to `new_scale` (no rounding); false on overflow.
  bool Truncate(int new_scale);
  // Digits left of the point.
  int IntegerDigits() const;
  // True when the value fits decimal(precision, scale) at its own scale.
  bool FitsPrecision(int precision) const;
  // Nothing when out of the int64 range; the fraction is cut off.
  std::optional<std::int64_t> ToInt64() const;
  double ToDouble() const;
  // Digits with the point placed by the scale; "-" for negative non-zero values.
  std::string ToText() const;
};

// Exact results at the larger scale of the operands (add, subtract), the
// sum of the scales (multiply); false on overflow of 256 bits.
bool ExactAdd(const ExactNumber& a, const ExactNumber& b, ExactNumber& out);
bool ExactSubtract(const ExactNumber& a, const ExactNumber& b, ExactNumber& out);
bool ExactMultiply(const ExactNumber& a, const ExactNumber& b, ExactNumber& out);
// a / b rounded half away from zero to `scale`; false when b is zero or on overflow.
bool ExactDivide(const ExactNumber& a, const ExactNumber& b, int scale, ExactNumber& out);
// a % b with the sign of a, at the larger scale; false when b is zero.
bool ExactModulo(const ExactNumber& a, const ExactNumber& b, ExactNumber& out);
int ExactCompare(const ExactNumber& a, const ExactNumber& b);

}  // namespace vx
