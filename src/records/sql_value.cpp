/*
 * Converts between the stored bytes of a column and a typed SqlValue, and holds the type facts and
 * calendar arithmetic this needs. ValueFromStored normalizes the declared type, then reads by
 * class; StoredFromValue writes the little-endian form back. The class decides which field carries
 * the value: `integer` for integers and money, `exact` for decimals, `real`, `text` or `binary`,
 * and `day`, `ticks` and `offset` for dates and times. StoredFromValue uses the value's type as it
 * stands, so its length and scale must already be normalized. Either direction signals bytes or
 * values that do not fit by an empty optional or false.
 */
#include "records/sql_value.h"

#include <bit>
#include <cstring>
#include <unordered_map>

#include "support/code_page.h"
#include "support/text.h"

namespace vx {

using namespace sqltype;

SqlClass ClassOf(std::uint32_t code) {
  switch (code) {
    case kTinyInt: case kSmallInt: case kInt: case kBigInt: case kBit:
      return SqlClass::kInteger;
    case kDecimal: case kNumeric:
      return SqlClass::kDecimal;
    case kMoney: case kSmallMoney:
      return SqlClass::kMoney;
    case kFloat: case kReal:
      return SqlClass::kFloat;
    case kVarChar: case kChar: case kNVarChar: case kNChar:
      return SqlClass::kText;
    case kDate: case kTime: case kDateTime2: case kDateTimeOffset: case kSmallDateTime: case kDateTime:
      return SqlClass::kDateTime;
    case kGuid: case kVarBinary: case kBinary:
      return SqlClass::kBinary;
    default:
      return SqlClass::kUnknown;
  }
}

bool IsUnicodeText(std::uint32_t code) { return code == kNVarChar || code == kNChar; }
// Binary counts here as well, so a true result does not prove that the type holds text.
bool IsFixedText(std::uint32_t code) { return code == kChar || code == kNChar || code == kBinary; }

// Type lengths are in bytes: an nvarchar of length 20 holds 10 characters. A negative length,
// meaning no limit, comes back as -1.
std::int32_t CharacterLength(const SqlType& type) {
  if (type.length < 0) return -1;
  return IsUnicodeText(type.code) ? type.length / 2 : type.length;
}

// Fills in the length, precision and scale that the code alone determines. Text and binary types
// keep the length they came with.
SqlType Normalized(SqlType t) {
  switch (t.code) {
    case kTinyInt: t.length = 1; t.precision = 3; t.scale = 0; break;
    case kSmallInt: t.length = 2; t.precision = 5; t.scale = 0; break;
    case kInt: t.length = 4; t.precision = 10; t.scale = 0; break;
    case kBigInt: t.length = 8; t.precision = 19; t.scale = 0; break;
    case kBit: t.length = 1; t.precision = 1; t.scale = 0; break;
    case kMoney: t.length = 8; t.precision = 19; t.scale = 4; break;
    case kSmallMoney: t.length = 4; t.precision = 10; t.scale = 4; break;
    case kFloat: t.length = 8; t.precision = 53; t.scale = 0; break;
    case kReal: t.length = 4; t.precision = 24; t.scale = 0; break;
    case kDecimal: case kNumeric:
      // Precision is repaired first because the scale is then capped by it.
      if (t.precision == 0 || t.precision > 38) t.precision = 18;
      if (t.scale > t.precision) t.scale = t.precision;
      // One sign byte plus 4, 8, 12 or 16 bytes of magnitude. Four bytes reach past 4 billion,
      // enough for 9 digits. StoredFromValue writes exactly this many bytes.
      t.length = t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
      break;
    case kDateTime: t.length = 8; t.scale = 3; break;
    case kSmallDateTime: t.length = 4; t.scale = 0; break;
    case kDate: t.length = 3; t.scale = 0; break;
    case kTime: case kDateTime2: case kDateTimeOffset:
      // Keeps the index 7 - scale into kPow10 from going below zero.
      if (t.scale > 7) t.scale = 7;
      break;
    case kGuid: t.length = 16; break;
    default: break;
  }
  return t;
}

// A new SqlValue starts out NULL, which is why the code that fills one sets `is_null` to false.
SqlValue SqlValue::Null(const SqlType& type) {
  SqlValue v;
  v.type = type;
  return v;
}

std::int64_t DayNumberFromCivil(std::int64_t year, int month, int day) {
  // Days from 0001-01-01 (day 0), proleptic Gregorian.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Rounds down for negative years as well, so that the year within the 400-year cycle stays in 0
  // to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Years are counted from March, which puts the leap day at the very end. March is month 0 and
  // February month 11.
  const std::int64_t mp = (month + 9) % 12;
  // Gives the days before each month without a table: April, month 1, starts at (153 + 2) / 5 =
  // 31. For 0001-01-01 the month is 10 and the day 306, which the final subtraction brings to 0.
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306;  // counted from 0000-03-01, 306 days before 0001-01-01
}

void CivilFromDay(std::int64_t n, std::int64_t& year, int& month, int& day) {
  const std::int64_t z = n + 306;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take leap days out before dividing by 365. On the last day of a cycle, 146096,
  // plain division would give year 400; here (146096 - 100 + 4 - 1) / 365 gives 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so the civil year is one higher.
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

namespace {

// Indexed by 7 - scale: the factor from a type's own time unit to ticks of 100 ns. A time(3)
// counts milliseconds, each 10000 ticks.
constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Bytes of the time part of time, datetime2 and datetimeoffset by scale.
std::size_t TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// Accepts short spans, such as the 3 bytes of a date. Each byte is widened before the shift, which
// would otherwise lose the high ones.
std::uint64_t ReadUnsignedLE(ByteSpan b) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < b.size() && i < 8; ++i) v |= std::uint64_t{b[i]} << (8 * i);
  return v;
}

// Writes the low `n` bytes and drops the rest unchecked, so range checks belong before the call.
// Negative numbers come out in two's complement.
void PutUnsignedLE(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::optional<SqlValue> ReadDateTime(ByteSpan b, const SqlType& t, SqlValue v) {
  switch (t.code) {
    case kDateTime: {
      if (b.size() != 8) return std::nullopt;
      const std::uint32_t ticks300 = U32(b, 0);
      // A day has 25,920,000 ticks of 1/300 s. The conversion below rounds: 1 becomes 33333 and 2
      // becomes 66667.
      if (ticks300 >= 300u * 86400u) return std::nullopt;
      v.day = kDay1900 + I32(b, 4);
      // 1/300 s to 100 ns, to the nearest unit.
      v.ticks = (static_cast<std::int64_t>(ticks300) * 100000 + 1) / 3;
      return v;
    }
    case kSmallDateTime: {
      if (b.size() != 4) return std::nullopt;
      const std::uint16_t minutes = U16(b, 0);
      if (minutes >= 1440) return std::nullopt;
      v.day = kDay1900 + U16(b, 2);
      v.ticks = std::int64_t{minutes} * 600000000;
      return v;
    }
    case kDate:
      if (b.size() != 3) return std::nullopt;
      v.day = static_cast<std::int64_t>(ReadUnsignedLE(b));
      return v;
    default:
      break;
  }
  // Three bytes suffice up to scale 2, since a day has 8,640,000 hundredths of a second. The time
  // comes first, then 3 bytes of date, then 2 of offset: datetimeoffset(7) takes 5 + 3 + 2 = 10.
  const std::size_t tb = TimeBytes(t.scale);
  const std::size_t want = tb + (t.code == kTime ? 0 : 3) + (t.code == kDateTimeOffset ? 2 : 0);
  if (b.size() != want) return std::nullopt;
  const std::uint64_t units = ReadUnsignedLE(b.first(tb));
  const std::int64_t ticks = static_cast<std::int64_t>(units) * kPow10[7 - t.scale];
  // The widest stored number times its factor still fits 64 bits, so testing after the
  // multiplication is sound.
  if (ticks >= kTicksPerDay) return std::nullopt;
  v.ticks = ticks;
  if (t.code != kTime) v.day = static_cast<std::int64_t>(ReadUnsignedLE(b.subspan(tb, 3)));
  if (t.code == kDateTimeOffset) v.offset = I16(b, tb + 3);
  return v;
}

bool StoreDateTime(const SqlValue& v, std::vector<std::uint8_t>& out) {
  const SqlType& t = v.type;
  switch (t.code) {
    case kDateTime: {
      // Rounds to the nearest 1/300 s and undoes the reading exactly: 33333 gives 149999 / 100000
      // = 1.
      std::int64_t t300 = (v.ticks * 3 + 50000) / 100000;
      std::int64_t day = v.day;
      // Rounding can reach midnight: 23:59:59.999 becomes 25,920,000, which is tick 0 of the next
      // day. The range test must follow this carry, as the day may have moved past the last one
      // allowed.
      if (t300 >= 300 * 86400) {
        t300 -= 300 * 86400;
        ++day;
      }
      const std::int64_t rel = day - kDay1900;
      if (rel < -53690 || rel > 2958463) return false;
      PutUnsignedLE(out, static_cast<std::uint64_t>(t300), 4);
      PutUnsignedLE(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(rel)), 4);
      return true;
    }
    case kSmallDateTime: {
      // To the nearest minute; 29.998 seconds rounds down, 29.999 up.
      std::int64_t minutes = v.ticks / 600000000;
      if (v.ticks % 600000000 >= 299990000) ++minutes;
      std::int64_t day = v.day;
      if (minutes >= 1440) {
        minutes -= 1440;
        ++day;
      }
      const std::int64_t rel = day - kDay1900;
      // The day is stored as an unsigned 16-bit number, so nothing before 1900-01-01 fits.
      if (rel < 0 || rel > 65535) return false;
      PutUnsignedLE(out, static_cast<std::uint64_t>(minutes), 2);
      PutUnsignedLE(out, static_cast<std::uint64_t>(rel), 2);
      return true;
    }
    case kDate:
      // Day 3652058 is 9999-12-31, the last day with a four-digit year.
      if (v.day < 0 || v.day > 3652058) return false;
      PutUnsignedLE(out, static_cast<std::uint64_t>(v.day), 3);
      return true;
    default:
      break;
  }
  if (v.ticks < 0 || v.ticks >= kTicksPerDay) return false;
  // Digits beyond the scale are cut off, not rounded: 12:00:00.9 as time(0) is stored as 12:00:00.
  const std::int64_t units = v.ticks / kPow10[7 - t.scale];
  PutUnsignedLE(out, static_cast<std::uint64_t>(units), TimeBytes(t.scale));
  if (t.code != kTime) {
    // By now the time bytes are already in `out`, so its content counts only when the result is
    // true.
    if (v.day < 0 || v.day > 3652058) return false;
    PutUnsignedLE(out, static_cast<std::uint64_t>(v.day), 3);
  }
  if (t.code == kDateTimeOffset) PutUnsignedLE(out, static_cast<std::uint16_t>(v.offset), 2);
  return true;
}

// Relies on `v.type` being normalized, as its length is the exact size demanded. Tinyint is read
// unsigned, the wider types signed.
std::optional<SqlValue> ReadInteger(ByteSpan b, SqlValue v) {
  const std::size_t want = static_cast<std::size_t>(v.type.length);
  if (b.size() != want) return std::nullopt;
  switch (v.type.code) {
    case kTinyInt: v.integer = b[0]; break;
    case kBit: v.integer = b[0] != 0 ? 1 : 0; break;
    case kSmallInt: v.integer = I16(b, 0); break;
    case kInt: v.integer = I32(b, 0); break;
    default: v.integer = I64(b, 0); break;
  }
  return v;
}

}  // namespace

std::optional<SqlValue> ValueFromStored(ByteSpan b, const SqlType& raw_type) {
  const SqlType t = Normalized(raw_type);
  SqlValue v;
  v.type = t;
  v.is_null = false;
  switch (ClassOf(t.code)) {
    case SqlClass::kInteger:
      return ReadInteger(b, v);
    case SqlClass::kMoney:
      // The byte count picks the width, not the type code; both widths end up in `integer` as
      // ten-thousandths.
      if (b.size() == 8) {
        v.integer = I64(b, 0);
      } else if (b.size() == 4) {
        v.integer = I32(b, 0);
      } else {
        return std::nullopt;
      }
      return v;
    case SqlClass::kDecimal: {
      if (b.size() < 2 || b.size() > 17) return std::nullopt;
      v.exact.negative = b[0] == 0;
      U256 m;
      // Byte 0 is the sign, and the magnitude follows with its lowest byte first, so the loop runs
      // from the end down to index 1. Bytes 39 30 (hex) give 48 * 256 + 57 = 12345, which is
      // 123.45 at scale 2.
      for (std::size_t i = b.size(); i-- > 1;) {
        m.MulSmall(256);
        m.Add(U256(b[i]));
      }
      v.exact.magnitude = m;
      v.exact.scale = t.scale;
      // Zero has a single form, whatever the sign byte said.
      if (m.IsZero()) v.exact.negative = false;
      return v;
    }
    case SqlClass::kFloat:
      if (b.size() == 8) {
        v.real = std::bit_cast<double>(U64(b, 0));
      } else if (b.size() == 4) {
        v.real = static_cast<double>(std::bit_cast<float>(U32(b, 0)));
      } else {
        return std::nullopt;
      }
      return v;
    case SqlClass::kText:
      if (IsUnicodeText(t.code)) {
        // An odd last byte cannot form a UTF-16 unit and is left out.
        const std::u16string text = Utf8ToUtf16(Utf16ToUtf8(b.first(b.size() & ~std::size_t{1})));
        v.text = text;
      } else {
        v.text = DecodeSingleByte(b);
      }
      return v;
    case SqlClass::kDateTime:
      return ReadDateTime(b, t, v);
    case SqlClass::kBinary:
      if (t.code == kGuid && b.size() != 16) return std::nullopt;
      v.binary.assign(b.begin(), b.end());
      return v;
    case SqlClass::kUnknown:
      break;
  }
  return std::nullopt;
}

bool StoredFromValue(const SqlValue& v, std::vector<std::uint8_t>& out) {
  // Clearing comes first, so a NULL value leaves `out` empty along with the false result.
  out.clear();
  if (v.is_null) return false;
  const SqlType& t = v.type;
  switch (ClassOf(t.code)) {
    case SqlClass::kInteger:
      PutUnsignedLE(out, static_cast<std::uint64_t>(v.integer), static_cast<std::size_t>(t.length));
      return true;
    case SqlClass::kMoney:
      PutUnsignedLE(out, static_cast<std::uint64_t>(v.integer), t.code == kMoney ? 8 : 4);
      return true;
    case SqlClass::kDecimal: {
      out.push_back(v.exact.negative ? 0 : 1);
      U256 m = v.exact.magnitude;
      // Each division yields the lowest remaining byte, the reverse of the reading loop. A rest
      // after the last byte means the number does not fit the type's length, and the result is
      // false. The scale is not adjusted here, so it must already match the type.
      for (std::int32_t i = 1; i < t.length; ++i) out.push_back(static_cast<std::uint8_t>(m.DivSmall(256)));
      return m.IsZero();
    }
    case SqlClass::kFloat:
      if (t.code == kFloat) {
        PutUnsignedLE(out, std::bit_cast<std::uint64_t>(v.real), 8);
      } else {
        PutUnsignedLE(out, std::bit_cast<std::uint32_t>(static_cast<float>(v.real)), 4);
      }
      return true;
    case SqlClass::kText:
      // Text is written at its own length, with no padding or cutting to that of the type.
      if (IsUnicodeText(t.code)) {
        for (char16_t c : v.text) PutUnsignedLE(out, c, 2);
      } else {
        out = EncodeSingleByte(v.text);
      }
      return true;
    case SqlClass::kDateTime:
      return StoreDateTime(v, out);
    case SqlClass::kBinary:
      out = v.binary;
      return true;
    case SqlClass::kUnknown:
      break;
  }
  return false;
}

std::u16string DecodeSingleByte(ByteSpan bytes) {
  // Zero bytes are characters of the value, not its end.
  std::u16string text;
  std::size_t start = 0;
  // The test allows `start` to equal the size, which covers empty input and a final zero byte: "A"
  // and a zero give the piece "A", the zero, then an empty piece that ends the loop.
  while (start <= bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    text += Utf8ToUtf16(DecodeAnsi(bytes.subspan(start, end - start)).text);
    if (end == bytes.size()) break;
    text.push_back(u'\0');
    start = end + 1;
  }
  return text;
}

std::vector<std::uint8_t> EncodeSingleByte(const std::u16string& text) {
  // The high half of a single-byte code page, mapped back from its characters.
  thread_local std::uint32_t table_page = 0;
  // Each thread has its own table, so no lock is needed; it is rebuilt when the code page differs
  // from the one it was made for.
  thread_local std::unordered_map<char16_t, std::uint8_t> high;
  const std::uint32_t page = AnsiCodePage();
  if (table_page != page) {
    high.clear();
    // For a multi-byte page the table stays empty, and each character outside ASCII is written as
    // a question mark.
    if (!IsMultiByteCodePage(page)) {
      for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        const std::u16string c = Utf8ToUtf16(DecodeAnsi(ByteSpan(&byte, 1)).text);
        // Bytes that do not decode to exactly one UTF-16 unit get no entry. If two bytes give the
        // same character, the lower one is kept.
        if (c.size() == 1) high.emplace(c[0], byte);
      }
    }
    table_page = page;
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<std::uint8_t>(c));
    } else if (auto it = high.find(c); it != high.end()) {
      out.push_back(it->second);
    } else {
      // The loss is silent, and it is per UTF-16 unit: a surrogate pair turns into two question
      // marks.
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace vx
