// What the restore targets share: standard SQL quoting of names and texts
// read from a backup, and the class of value each SQL Server column type
// is written as.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/table_schema.h"

namespace vx {

// "name" with every '"' doubled; a zero character (which no target takes
// in a name) becomes "_".
std::string QuoteSqlName(std::string_view name);
// 'text' with every "'" doubled and zero characters left out.
std::string QuoteSqlText(std::string_view text);

// How a column's values are written.
enum class ValueClass : std::uint8_t {
  kInteger,  // tinyint, smallint, int, bigint, bit
  kExact,    // decimal, numeric, money, smallmoney: exact decimal text
  kReal,     // float, real
  kText,     // character data, dates and times (ISO 8601), GUIDs, xml, sql_variant
  kBinary,   // binary, varbinary, image, timestamp, CLR types
};
ValueClass ValueClassOf(const api::Column& column);

// The bytes of lower-case or upper-case hex digits (an odd last digit is
// left out).
void HexToBytes(std::string_view hex, std::vector<std::uint8_t>& out);

}  // namespace vx
