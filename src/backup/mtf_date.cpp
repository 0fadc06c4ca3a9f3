#include "backup/mtf_date.h"

#include <algorithm>
#include <ctime>

namespace vx {

MtfDate DecodeMtfDate(ByteSpan b) {
  const unsigned b0 = U8(b, 0), b1 = U8(b, 1), b2 = U8(b, 2), b3 = U8(b, 3), b4 = U8(b, 4);
  MtfDate d;
  d.year = static_cast<int>(b0 * 64 + (b1 >> 2));
  d.month = static_cast<int>((b1 & 3) * 4 + (b2 >> 6));
  d.day = static_cast<int>((b2 >> 1) & 31);
  d.hour = static_cast<int>((b2 & 1) * 16 + (b3 >> 4));
  d.minute = static_cast<int>((b3 & 15) * 4 + (b4 >> 6));
  d.second = static_cast<int>(b4 & 63);
  return d;
}

std::string FormatSetDate(const MtfDate& date) {
  std::time_t when = 0;
  if (date.year >= 1900) {
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = date.hour;
    tm.tm_min = date.minute;
    tm.tm_sec = date.second;
    tm.tm_isdst = -1;
    when = std::mktime(&tm);
    if (when == static_cast<std::time_t>(-1)) when = 0;
  }
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[64] = {};
  std::strftime(buffer, sizeof buffer, "%d/%b/%Y %I:%M:%S %p", &local);
  std::string text(buffer);
  std::replace(text.begin(), text.end(), '/', ' ');
  return text;
}

}  // namespace vx
