#include "records/value_parts.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_reader.h"

namespace vx {
namespace {

// Day 0 is 0001-01-01; 1970-01-01 is day 719162.
constexpr std::int64_t kDaysTo1970 = 719162;

TEST(ValueParts, EveryDayOfTheCalendarHasTheDateTheStandardLibraryGives) {
  using namespace std::chrono;
  constexpr std::int64_t kLastDay = 3652058;  // 9999-12-31
  for (std::int64_t n = 0; n <= kLastDay; ++n) {
    const year_month_day ymd{sys_days{days{n - kDaysTo1970}}};
    const auto date = CivilFromDayNumber(n);
    ASSERT_TRUE(date) << n;
    ASSERT_EQ(date->year, static_cast<int>(ymd.year())) << n;
    ASSERT_EQ(date->month, static_cast<int>(static_cast<unsigned>(ymd.month()))) << n;
    ASSERT_EQ(date->day, static_cast<int>(static_cast<unsigned>(ymd.day()))) << n;
  }
  EXPECT_EQ(IsoDate(0), "0001-01-01");
  EXPECT_EQ(IsoDate(kLastDay), "9999-12-31");
  EXPECT_FALSE(IsoDate(kLastDay + 1));
  EXPECT_FALSE(CivilFromDayNumber(-1));
}

TEST(ValueParts, AppendFormsAddToTheTextOrLeaveItAlone) {
  const std::uint8_t datetime[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // 1900-01-01 00:00
  const std::uint8_t bad_time[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};  // past one day
  std::string out = "x";
  EXPECT_TRUE(AppendIsoLegacyDateTime(out, ByteSpan(datetime, sizeof datetime)));
  EXPECT_EQ(out, "x1900-01-01T00:00:00.000");
  EXPECT_FALSE(AppendIsoLegacyDateTime(out, ByteSpan(bad_time, sizeof bad_time)));
  const std::uint8_t bad_datetime2[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};  // 30 hours
  EXPECT_FALSE(AppendIsoDateTime2(out, ByteSpan(bad_datetime2, sizeof bad_datetime2), 7));
  EXPECT_EQ(out, "x1900-01-01T00:00:00.000");

  // decimal(38, s) at its widest: 10^38 - 1.
  std::uint8_t widest[17] = {1};
  const std::uint64_t low = 0x098A224000000000ULL - 1, high = 0x4B3B4CA85A86C47AULL;
  for (int i = 0; i < 8; ++i) {
    widest[1 + i] = static_cast<std::uint8_t>(low >> (8 * i));
    widest[9 + i] = static_cast<std::uint8_t>(high >> (8 * i));
  }
  EXPECT_EQ(ExactDecimalText(ByteSpan(widest, sizeof widest), 0), std::string(38, '9'));
  EXPECT_EQ(ExactDecimalText(ByteSpan(widest, sizeof widest), 38), "0." + std::string(38, '9'));
  widest[0] = 0;
  EXPECT_EQ(ExactDecimalText(ByteSpan(widest, sizeof widest), 2), "-" + std::string(36, '9') + ".99");
  const std::uint8_t negative_zero[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(ExactDecimalText(ByteSpan(negative_zero, 5), 3), "0.000");
  const std::uint8_t one[5] = {1, 1, 0, 0, 0};
  EXPECT_EQ(ExactDecimalText(ByteSpan(one, 5), 4), "0.0001");
  EXPECT_EQ(ExactDecimalText(ByteSpan(one, 4), 2), "0.00");  // no such length: zero
}

// Doubles that are whole numbers of 1/1024ths take a quicker way to their
// text: it must be the text the general search gives, for every kind of
// such value and for the values beside them.
TEST(ValueParts, DoublesTakeTheTextTheStandardLibraryGives) {
  auto general = [](double value) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
  };
  std::vector<double> values = {1.0, -1.0, 10000.0, 100000.0, 1e6, 123000.0, 1200000.0, 2147483647.0,
                                2147483648.0, 2147483647.5, 1.5, 0.5, 3.0 / 1024, 1 + 1.0 / 1024, -14344.90625,
                                1073741823.0 + 1.0 / 1024, 268435455.0 + 1.0 / 256, 16777216.0 + 1.0 / 128};
  std::mt19937_64 random(42);
  for (int i = 0; i < 200000; ++i) {
    const int places = static_cast<int>(random() % 12);
    const double whole = static_cast<double>(random() % (std::uint64_t{1} << (random() % 32)));
    const double value = whole + static_cast<double>(random() % 1024) / static_cast<double>(1 << places);
    values.push_back(random() % 2 ? value : -value);
    values.push_back(std::nextafter(value, 0.0));
    values.push_back(std::round(value) * std::pow(10.0, static_cast<double>(random() % 6)));
  }
  for (const double value : values) {
    std::string text;
    ASSERT_TRUE(AppendRoundTripDouble(text, value));
    ASSERT_EQ(text, general(value)) << general(value);
  }
}

}  // namespace
}  // namespace vx
