// One decoded column value (ITEM) and one stored row (ROWS).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

struct ITEM {
  // The value's bytes followed by two zero bytes; empty when there are none
  // (a missing value). A stored empty string or binary value has length 0
  // and just the two zero bytes.
  std::vector<std::uint8_t> bytes;
  std::uint32_t length = 0;
  std::int32_t large_object = 0;  // bytes came from an off-row pointer
  std::uint8_t literal = 0;       // bytes are a text of the decoder's own
  // NULL: the bytes spell the "<NULL>" marker. Kept apart from the bytes, so
  // that a stored text that spells it is not taken for NULL.
  bool null_value = false;

  // Copies n bytes (n = 0 leaves the item without bytes) and sets the
  // large-object flag.
  void SetRaw(ByteSpan data, std::int32_t large_object_flag);
  // Stores the UTF-16LE code units of a UTF-8 text (an empty text leaves
  // the item without bytes); the large-object flag is left alone.
  void SetText(std::string_view utf8);

  // In-place forms of MakeMarker and MakeEmptyValue below: the item's
  // buffer is kept for the next value.
  void SetMarker(std::string_view text, std::uint8_t literal_flag);
  void SetEmptyValue();

  ByteSpan Value() const { return ByteSpan(bytes.data(), length); }
  // True for the decoder's NULL (made by SetMarker or SetText with the
  // "<NULL>" marker); never for stored bytes, whatever they spell.
  bool IsNullMarker() const { return null_value; }
  // True for a stored value of length 0 ('' or 0x), as opposed to no value.
  bool IsEmptyValue() const { return length == 0 && !bytes.empty(); }
};

// Marker texts made by the row decoder.
inline constexpr std::string_view kNullMarker = "<NULL>";
inline constexpr std::string_view kFormulaMarker = "Formula based data";

ITEM MakeMarker(std::string_view text, std::uint8_t literal);
// A stored value of length 0: an empty string or binary value, not NULL.
ITEM MakeEmptyValue();

// One row kept in memory: one value per descriptor column, in order.
struct ROWS {
  std::vector<ITEM> items;
};

}  // namespace vx
