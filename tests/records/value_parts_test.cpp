#include "records/value_parts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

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

}  // namespace
}  // namespace vx
