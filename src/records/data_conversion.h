// Turns one stored column value into text: the record grid's display texts
// and the bare values that data scripts wrap into SQL literals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/item.h"

namespace vx {

class CDataConversion {
 public:
  // The value's text for a column of the given type code and scale. In
  // display mode the texts are the grid's ("True", "01/15/2020  13:45:30",
  // "<Binary data>"). In script mode the text is what the literal builder
  // quotes: no value is shortened or rounded, date and time values are ISO
  // 8601 with every stored fraction digit (datetime as
  // "YYYY-MM-DDTHH:MM:SS.mmm"), float and real in their shortest round-trip
  // form. Single quotes are left as stored. A value that is NULL or cannot
  // be read gives "NULL" or "<NULL>"; text is UTF-8.
  static std::string GetValueText(const ITEM& value, std::int32_t type_code, std::uint8_t scale, bool display);

  // Script-mode text that keeps a NULL apart from a stored text that reads
  // "NULL" or is empty: nothing for the decoder's NULL marker, a value
  // without bytes, and a non-text value that could not be read.
  static std::optional<std::string> GetScriptValue(const ITEM& value, std::int32_t type_code, std::uint8_t scale);

  // True for the codes whose script text is stored character data.
  static bool IsTextType(std::int32_t type_code);
};

}  // namespace vx
