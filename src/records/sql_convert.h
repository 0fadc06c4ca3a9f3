// CAST and CONVERT between the base types, as the server makes them for a
// computed column: range checks, rounding and truncation rules, the texts
// of numbers and dates (with the common CONVERT styles), and the parsing of
// texts into numbers and dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/sql_value.h"

namespace vx {

// The value of `in` as `target`; NULL stays NULL (of the target type).
// Nothing, with `why` set, where the server raises an error or where the
// conversion is one this system does not make.
std::optional<SqlValue> ConvertValue(const SqlValue& in, const SqlType& target, int style, std::string& why);

// Data type precedence: the operand of the higher number is converted to the
// type of the other. 0 for types outside the evaluated set.
int TypePrecedence(std::uint32_t code);

// Parses a date and time text the server accepts without a style (ISO forms,
// yyyymmdd, mm/dd/yyyy, times with an optional fraction). `has_date` and
// `has_time` tell which parts the text gave.
bool ParseDateTimeText(const std::u16string& text, std::int64_t& day, std::int64_t& ticks, std::int16_t& offset,
                       bool& has_date, bool& has_time);

}  // namespace vx
