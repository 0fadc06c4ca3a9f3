// Typed SQL values for evaluating computed columns: one value of a base type
// (integers, bit, decimal, money, float, character, date and time, binary,
// uniqueidentifier), read from the bytes a record stores and written back
// in the same form, so that the value formatters print it like any stored
// value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/exact_number.h"
#include "support/byte_reader.h"

namespace vx {

namespace sqltype {
inline constexpr std::uint32_t kTinyInt = 48, kSmallInt = 52, kInt = 56, kBigInt = 127, kBit = 104;
inline constexpr std::uint32_t kDecimal = 106, kNumeric = 108, kMoney = 60, kSmallMoney = 122;
inline constexpr std::uint32_t kFloat = 62, kReal = 59;
inline constexpr std::uint32_t kVarChar = 167, kChar = 175, kNVarChar = 231, kNChar = 239;
inline constexpr std::uint32_t kDate = 40, kTime = 41, kDateTime2 = 42, kDateTimeOffset = 43;
inline constexpr std::uint32_t kSmallDateTime = 58, kDateTime = 61;
inline constexpr std::uint32_t kGuid = 36, kVarBinary = 165, kBinary = 173;
}  // namespace sqltype

// What a value holds, by the family of its type.
enum class SqlClass : std::uint8_t { kInteger, kDecimal, kMoney, kFloat, kText, kDateTime, kBinary, kUnknown };

struct SqlType {
  std::uint32_t code = 0;
  // Bytes for character and binary types, -1 for (max); unused elsewhere.
  std::int32_t length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;

  bool operator==(const SqlType&) const = default;
};

SqlClass ClassOf(std::uint32_t code);
bool IsUnicodeText(std::uint32_t code);
bool IsFixedText(std::uint32_t code);  // char, nchar, binary: padded to their length
// Characters a character type holds (its length in bytes, halved for the
// Unicode types); -1 for (max).
std::int32_t CharacterLength(const SqlType& type);
// The type with its usual defaults filled in: the width of integers, money
// and floats, the precision of a decimal, the scale of the date types.
SqlType Normalized(SqlType type);

struct SqlValue {
  SqlType type;
  bool is_null = true;
  std::int64_t integer = 0;          // integers and bit; money and smallmoney in 1/10000
  ExactNumber exact;                 // decimal and numeric, at the type's scale
  double real = 0;                   // float and real
  std::u16string text;               // character types
  std::vector<std::uint8_t> binary;  // binary types and uniqueidentifier, as stored
  std::int64_t day = 0;              // date part: days since 0001-01-01
  std::int64_t ticks = 0;            // time part: 100 ns units since midnight
  std::int16_t offset = 0;           // datetimeoffset: minutes east of UTC

  static SqlValue Null(const SqlType& type);
};

// Reads a stored value of `type`; nothing when the bytes do not fit the type.
std::optional<SqlValue> ValueFromStored(ByteSpan bytes, const SqlType& type);
// The bytes a record would store for `value` (which must already be of its
// column's type). False when the value has no stored form.
bool StoredFromValue(const SqlValue& value, std::vector<std::uint8_t>& out);

// Calendar helpers shared by the conversions and the date functions.
std::int64_t DayNumberFromCivil(std::int64_t year, int month, int day);
void CivilFromDay(std::int64_t day_number, std::int64_t& year, int& month, int& day);
inline constexpr std::int64_t kTicksPerDay = 864000000000;
inline constexpr std::int64_t kDay1900 = 693595;  // 1900-01-01

// Single-byte text of the process code page to UTF-16 and back; characters
// the code page lacks become '?', as the server writes them.
std::u16string DecodeSingleByte(ByteSpan bytes);
std::vector<std::uint8_t> EncodeSingleByte(const std::u16string& text);

}  // namespace vx
