#include "records/value_parts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/random_access_file.h"
#include "support/text.h"

namespace vx {
namespace {

constexpr std::array<int, 13> kCommonMonthStarts = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr std::array<int, 13> kLeapMonthStarts = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

constexpr std::uint64_t kLargestStoredValue = std::uint64_t{1} << 31;

int ClampScale(int scale) { return scale < 0 ? 0 : (scale > 7 ? 7 : scale); }

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Decimal digits of an unsigned integer of 32-bit words (least significant
// first); empty for zero.
std::string WordsToDigits(std::vector<std::uint32_t> words) {
  std::string out;
  auto is_zero = [&] {
    for (auto w : words)
      if (w != 0) return false;
    return true;
  };
  while (!is_zero()) {
    std::uint64_t rem = 0;
    for (std::size_t i = words.size(); i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | words[i];
      words[i] = static_cast<std::uint32_t>(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    char chunk[16];
    std::snprintf(chunk, sizeof chunk, "%09u", static_cast<unsigned>(rem));
    out.insert(0, chunk);
  }
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace

std::optional<CivilDate> CivilFromDayNumber(std::int64_t days) {
  if (days < 0) return std::nullopt;
  std::int64_t n400 = days / 146097;
  std::int64_t r = days % 146097;
  std::int64_t n100 = r / 36524;
  if (n100 == 4) n100 = 3;
  r -= n100 * 36524;
  const std::int64_t n4 = r / 1461;
  r %= 1461;
  std::int64_t n1 = r / 365;
  if (n1 == 4) n1 = 3;
  r -= n1 * 365;
  CivilDate date;
  date.year = n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1;
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  const auto& starts = leap ? kLeapMonthStarts : kCommonMonthStarts;
  int month = 1;
  while (month < 12 && r >= starts[static_cast<std::size_t>(month)]) ++month;
  date.month = month;
  date.day = static_cast<int>(r - starts[static_cast<std::size_t>(month - 1)]) + 1;
  return date;
}

std::uint64_t ReadUnsigned(ByteSpan part) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < part.size() && i < 8; ++i) v |= static_cast<std::uint64_t>(part[i]) << (8 * i);
  return v;
}

std::optional<std::int64_t> ReadDayNumber(ByteSpan part) {
  switch (part.size()) {
    case 2: return kDaysTo1900 + U16(part, 0);
    case 4: return kDaysTo1900 + I32(part, 0);
    case 3: return static_cast<std::int64_t>(ReadUnsigned(part));
    default: return std::nullopt;
  }
}

std::optional<std::string> IsoDate(std::int64_t day_number) {
  const auto date = CivilFromDayNumber(day_number);
  if (!date || date->year > 9999) return std::nullopt;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(date->year), date->month, date->day);
  return std::string(buf);
}

std::optional<std::string> IsoLegacyDateTime(ByteSpan value) {
  if (value.size() != 4 && value.size() != 8) return std::nullopt;
  const std::size_t half = value.size() / 2;
  const auto day = ReadDayNumber(value.subspan(half, half));
  if (!day) return std::nullopt;
  const auto date = IsoDate(*day);
  if (!date) return std::nullopt;
  std::uint64_t ms = 0;
  if (half == 2) {
    const std::uint64_t minutes = U16(value, 0);
    if (minutes >= 24 * 60) return std::nullopt;
    ms = minutes * 60000;
  } else {
    const std::uint64_t ticks = U32(value, 0);
    if (ticks >= 300ull * 86400) return std::nullopt;
    ms = (ticks * 10 + 1) / 3;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "T%02u:%02u:%02u.%03u", static_cast<unsigned>(ms / 3600000),
                static_cast<unsigned>(ms / 60000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                static_cast<unsigned>(ms % 1000));
  return *date + buf;
}

std::optional<std::string> IsoTimeOfDay(std::uint64_t units, int scale) {
  scale = ClampScale(scale);
  const std::uint64_t divisor = kPow10[scale];
  const std::uint64_t seconds = units / divisor;
  if (seconds >= 86400) return std::nullopt;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  std::string text(buf);
  if (scale > 0) {
    const std::string fraction = std::to_string(units % divisor);
    text += "." + std::string(static_cast<std::size_t>(scale) - fraction.size(), '0') + fraction;
  }
  return text;
}

std::optional<std::string> IsoTime(ByteSpan value, int scale) {
  if (value.empty() || value.size() > 5) return std::nullopt;
  return IsoTimeOfDay(ReadUnsigned(value), scale);
}

std::optional<std::string> IsoDateTime2(ByteSpan value, int scale) {
  if (value.size() < 4 || value.size() > 8) return std::nullopt;
  const std::size_t time_bytes = value.size() - 3;
  const auto date = IsoDate(static_cast<std::int64_t>(ReadUnsigned(value.subspan(time_bytes, 3))));
  const auto time = IsoTimeOfDay(ReadUnsigned(value.first(time_bytes)), scale);
  if (!date || !time) return std::nullopt;
  return *date + "T" + *time;
}

std::optional<std::string> IsoDateTimeOffset(ByteSpan value, int scale) {
  if (value.size() < 6 || value.size() > 10) return std::nullopt;
  const std::size_t time_bytes = value.size() - 5;
  const std::int64_t offset = I16(value, value.size() - 2);
  std::int64_t day = static_cast<std::int64_t>(ReadUnsigned(value.subspan(time_bytes, 3)));
  const int s = ClampScale(scale);
  const std::uint64_t units = ReadUnsigned(value.first(time_bytes));
  const std::uint64_t utc_seconds = units / kPow10[s];
  if (utc_seconds >= 86400) return std::nullopt;
  std::int64_t local_seconds = static_cast<std::int64_t>(utc_seconds) + offset * 60;
  while (local_seconds < 0) {
    local_seconds += 86400;
    --day;
  }
  while (local_seconds >= 86400) {
    local_seconds -= 86400;
    ++day;
  }
  const auto date = IsoDate(day);
  const auto time = IsoTimeOfDay(static_cast<std::uint64_t>(local_seconds) * kPow10[s] + units % kPow10[s], s);
  if (!date || !time) return std::nullopt;
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  return *date + "T" + *time + (offset < 0 ? "-" : "+") + TwoDigits(static_cast<int>(magnitude / 60)) + ":" +
         TwoDigits(static_cast<int>(magnitude % 60));
}

DecimalDigits ReadDecimalDigits(ByteSpan value) {
  DecimalDigits result;
  if (value.empty()) return result;
  result.negative = value[0] == 0;
  std::size_t words = 0;
  switch (value.size()) {
    case 5: words = 1; break;
    case 9: words = 2; break;
    case 13: words = 3; break;
    case 17: words = 4; break;
    default: return result;
  }
  std::vector<std::uint32_t> magnitude(words);
  for (std::size_t i = 0; i < words; ++i) magnitude[i] = U32(value, 1 + 4 * i);
  result.digits = WordsToDigits(std::move(magnitude));
  return result;
}

std::string ExactDecimalText(ByteSpan value, int scale) {
  const DecimalDigits d = ReadDecimalDigits(value);
  const std::size_t s = scale < 0 ? 0 : static_cast<std::size_t>(scale);
  std::string digits = d.digits.empty() ? "0" : d.digits;
  if (digits.size() <= s) digits.insert(0, s + 1 - digits.size(), '0');
  if (s > 0) digits.insert(digits.size() - s, ".");
  if (d.negative && !d.digits.empty()) digits.insert(0, "-");
  return digits;
}

std::string MoneyText(ByteSpan value) {
  std::int64_t v = 0;
  if (value.size() >= 8)
    v = I64(value, 0);
  else if (value.size() >= 4)
    v = I32(value, 0);
  const bool negative = v < 0;
  const std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
  std::string digits = std::to_string(magnitude);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  digits.insert(digits.size() - 4, ".");
  if (negative) digits.insert(0, "-");
  return digits;
}

std::optional<std::string> GuidText(ByteSpan v) {
  if (v.size() < 16) return std::nullopt;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", v[3], v[2],
                v[1], v[0], v[5], v[4], v[7], v[6], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]);
  return std::string(buf);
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

std::optional<std::string> RoundTripDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::optional<std::string> RoundTripFloat(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string Utf16Text(ByteSpan value) { return Utf16ToUtf8(value, true); }

ByteSpan ItemBytes(const ITEM& value) {
  return ByteSpan(value.bytes.data(), std::min<std::size_t>(value.length, value.bytes.size()));
}

std::string LargeValuePath(const ITEM& value) { return Utf16Text(ItemBytes(value)); }

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  RandomAccessFile file;
  if (path.empty() || !file.Open(path)) return std::nullopt;
  if (file.Size() > kLargestStoredValue) return std::nullopt;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(file.Size()));
  const std::size_t got = data.empty() ? 0 : file.ReadAt(0, data.data(), data.size());
  data.resize(got);
  return data;
}

}  // namespace vx
