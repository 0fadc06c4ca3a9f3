#include "records/compressed_value.h"

#include <algorithm>

#include "records/exact_number.h"
#include "support/scsu_decoder.h"

namespace vx {

namespace {

enum TypeCode : std::uint32_t {
  kUniqueIdentifier = 36, kDate = 40, kTime = 41, kDateTime2 = 42, kDateTimeOffset = 43,
  kTinyInt = 48, kSmallInt = 52, kInt = 56, kSmallDateTime = 58, kReal = 59, kMoney = 60, kDateTime = 61,
  kFloat = 62, kBit = 104, kDecimal = 106, kNumeric = 108, kSmallMoney = 122, kBigInt = 127,
  kVarBinary = 165, kVarChar = 167, kBinary = 173, kChar = 175, kTimestamp = 189, kNVarChar = 231,
  kNChar = 239,
};

bool Refuse(std::string& why, std::string reason) {
  why = std::move(reason);
  return false;
}

void PutLE(std::uint64_t value, std::size_t size, std::vector<std::uint8_t>& out) {
  out.resize(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i < 8 ? value >> (8 * i) : 0);
}

// The big-endian integer with its top bit flipped, sign-extended.
bool SignedValue(ByteSpan stored, std::size_t size, std::int64_t& value, std::string& why) {
  if (stored.size() > size) return Refuse(why, "it is longer than its type");
  if (stored.empty()) {
    value = 0;
    return true;
  }
  std::uint64_t u = 0;
  for (std::uint8_t b : stored) u = (u << 8) | b;
  const std::uint64_t top = std::uint64_t{1} << (8 * stored.size() - 1);
  u ^= top;
  if ((u & top) != 0 && stored.size() < 8) u |= ~((top << 1) - 1);
  value = static_cast<std::int64_t>(u);
  return true;
}

bool FitsSigned(std::int64_t value, std::size_t size) {
  if (size >= 8) return true;
  const std::int64_t limit = std::int64_t{1} << (8 * size - 1);
  return value >= -limit && value < limit;
}

// Big-endian bytes with leading zeros left out, back to little-endian.
bool UnsignedBytes(ByteSpan stored, std::size_t size, std::vector<std::uint8_t>& out, std::string& why) {
  if (stored.size() > size) return Refuse(why, "it is longer than its type");
  out.assign(size, 0);
  for (std::size_t i = 0; i < stored.size(); ++i) out[i] = stored[stored.size() - 1 - i];
  return true;
}

// Big-endian bytes with trailing zeros left out, back to little-endian.
bool FloatBytes(ByteSpan stored, std::size_t size, std::vector<std::uint8_t>& out, std::string& why) {
  if (stored.size() > size) return Refuse(why, "it is longer than its type");
  out.assign(size, 0);
  for (std::size_t i = 0; i < stored.size(); ++i) out[size - 1 - i] = stored[i];
  return true;
}

bool Padded(ByteSpan stored, std::size_t size, std::uint8_t pad0, std::uint8_t pad1,
            std::vector<std::uint8_t>& out, std::string& why) {
  if (stored.size() > size) return Refuse(why, "it is longer than its type");
  out.assign(stored.begin(), stored.end());
  while (out.size() < size) out.push_back(out.size() % 2 == 0 ? pad0 : pad1);
  return true;
}

// An odd byte count is Unicode compression (SCSU); an even one the plain
// UTF-16LE. The server keeps a compressed form only when it is shorter, and
// reading has to tell the two apart by length alone, so it never stores an
// even-length compressed form.
bool UnicodeText(ByteSpan stored, std::vector<std::uint8_t>& out, std::string& why) {
  out.clear();
  if (stored.size() % 2 == 0) {
    out.assign(stored.begin(), stored.end());
    return true;
  }
  std::string error;
  if (!DecodeScsu(stored, out, error)) return Refuse(why, "its Unicode compression cannot be read (" + error + ")");
  return true;
}

bool DecimalBytes(const CompressedColumnType& type, ByteSpan stored, std::vector<std::uint8_t>& out,
                  std::string& why) {
  const std::size_t size = type.max_length;
  if (size < 5 || size > 17) return Refuse(why, "its column length is not a decimal's");
  out.assign(size, 0);
  out[0] = 1;
  if (stored.empty()) return true;
  std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
  const bool negative = (bytes[0] & 0x80) == 0;
  if (negative)
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(~b);
  const int exponent = (bytes[0] & 0x7F) - 64;
  const std::size_t bits = 8 * (bytes.size() - 1);
  const std::size_t groups = (bits + 9) / 10;
  U256 digits;
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 10; ++k) {
      const std::size_t bit = 10 * g + k;
      const std::uint32_t on = bit < bits ? (bytes[1 + bit / 8] >> (7 - bit % 8)) & 1u : 0u;
      group = (group << 1) | on;
    }
    if (group > 999) return Refuse(why, "a group of its digits is over 999");
    if (!digits.MulSmall(1000) || !digits.Add(U256(group))) return Refuse(why, "it has too many digits");
  }
  // The value is 0.<digits> * 10^exponent; the column keeps it * 10^scale.
  const int shift = exponent + type.scale - static_cast<int>(3 * groups);
  if (shift >= 0) {
    if (shift > 76 || !digits.Mul(PowerOfTen(shift))) return Refuse(why, "it is too large for its column");
  } else {
    if (-shift > 76) return Refuse(why, "it has more decimals than its column");
    U256 remainder;
    digits.Div(PowerOfTen(-shift), remainder);
    if (!remainder.IsZero()) return Refuse(why, "it has more decimals than its column");
  }
  for (std::size_t i = 1; i < size; ++i) out[i] = static_cast<std::uint8_t>(digits.DivSmall(256));
  if (!digits.IsZero()) return Refuse(why, "it is too large for its column");
  out[0] = negative ? 0 : 1;
  return true;
}

}  // namespace

bool IsVariableLengthStringType(std::uint32_t type_code) {
  return type_code == kVarChar || type_code == kNVarChar || type_code == kVarBinary;
}

bool ExpandCompressedValue(const CompressedColumnType& type, ByteSpan stored, std::vector<std::uint8_t>& out,
                           std::string& why) {
  const std::size_t size = type.max_length;
  std::int64_t value = 0;
  switch (type.type_code) {
    case kTinyInt:
      if (stored.size() > 1) return Refuse(why, "it is longer than its type");
      PutLE(stored.empty() ? 0 : stored[0], 1, out);
      return true;
    case kSmallInt:
    case kInt:
    case kBigInt:
    case kSmallMoney:
    case kMoney: {
      const std::size_t width = type.type_code == kSmallInt ? 2
                                : (type.type_code == kInt || type.type_code == kSmallMoney) ? 4 : 8;
      if (!SignedValue(stored, width, value, why)) return false;
      if (!FitsSigned(value, width)) return Refuse(why, "it is out of its type's range");
      PutLE(static_cast<std::uint64_t>(value), width, out);
      return true;
    }
    case kDateTime: {
      if (!SignedValue(stored, 8, value, why)) return false;
      const auto u = static_cast<std::uint64_t>(value);
      out.resize(8);
      WriteLE<std::uint32_t>(out.data(), static_cast<std::uint32_t>(u & 0xFFFFFFFFu));
      WriteLE<std::uint32_t>(out.data() + 4, static_cast<std::uint32_t>(u >> 32));
      return true;
    }
    case kSmallDateTime:
      return UnsignedBytes(stored, 4, out, why);
    case kDate:
    case kTime:
    case kDateTime2:
    case kDateTimeOffset:
      if (size == 0 || size > 10) return Refuse(why, "its column length is not its type's");
      return UnsignedBytes(stored, size, out, why);
    case kReal:
      return FloatBytes(stored, 4, out, why);
    case kFloat:
      return FloatBytes(stored, 8, out, why);
    case kDecimal:
    case kNumeric:
      return DecimalBytes(type, stored, out, why);
    case kBit:
      PutLE(stored.empty() ? 0 : 1, 1, out);
      return true;
    case kChar:
      return Padded(stored, size, ' ', ' ', out, why);
    case kBinary:
      return Padded(stored, size, 0, 0, out, why);
    case kNChar: {
      std::vector<std::uint8_t> text;
      if (!UnicodeText(stored, text, why)) return false;
      return Padded(ByteSpan(text), size, ' ', 0, out, why);
    }
    case kNVarChar:
      return UnicodeText(stored, out, why);
    case kUniqueIdentifier:
    case kTimestamp:
      if (stored.size() != size) return Refuse(why, "its length is not its type's");
      out.assign(stored.begin(), stored.end());
      return true;
    default:
      out.assign(stored.begin(), stored.end());
      return true;
  }
}

}  // namespace vx
