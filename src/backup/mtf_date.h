// The MTF compressed date (5 bytes) and the date text shown for a set.
#pragma once

#include <string>

#include "support/byte_reader.h"

namespace vx {

struct MtfDate {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

MtfDate DecodeMtfDate(ByteSpan five_bytes);

// Local-time text "%d %b %Y %I:%M:%S %p" (the "/" of "%d/%b/%Y" replaced by
// spaces); a year below 1900 shows the epoch.
std::string FormatSetDate(const MtfDate& date);

}  // namespace vx
