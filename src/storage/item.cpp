#include "storage/item.h"

#include <algorithm>

#include "support/text.h"

namespace vx {

namespace {

// Bytes of a UTF-16LE text followed by the two zero bytes.
std::vector<std::uint8_t> TerminatedUtf16(std::string_view utf8) {
  std::string wide;
  AppendUtf16Bytes(wide, utf8);
  std::vector<std::uint8_t> bytes(wide.size() + 2, 0);
  std::copy(wide.begin(), wide.end(), bytes.begin());
  return bytes;
}

}  // namespace

void ITEM::SetRaw(ByteSpan data, std::int32_t large_object_flag) {
  large_object = large_object_flag;
  null_value = false;
  length = static_cast<std::uint32_t>(data.size());
  bytes.clear();
  if (data.empty()) return;
  // Two zero bytes end the copy, so a text can be read up to its end. The
  // vector keeps its room from row to row: no zero fill, no new allocation.
  bytes.reserve(data.size() + 2);
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.push_back(0);
  bytes.push_back(0);
}

void ITEM::SetText(std::string_view utf8) {
  // The decoder's markers come again and again: their bytes are made once.
  static const std::vector<std::uint8_t> null_marker = TerminatedUtf16(kNullMarker);
  static const std::vector<std::uint8_t> formula_marker = TerminatedUtf16(kFormulaMarker);
  if (utf8 == kNullMarker || utf8 == kFormulaMarker) {
    bytes = utf8 == kNullMarker ? null_marker : formula_marker;
    length = static_cast<std::uint32_t>(bytes.size() - 2);
    null_value = utf8 == kNullMarker;
    return;
  }
  static thread_local std::string wide;
  wide.clear();
  AppendUtf16Bytes(wide, utf8);
  // No text (a large value that could not be assembled) is no value.
  SetRaw(ByteSpan(reinterpret_cast<const std::uint8_t*>(wide.data()), wide.size()), large_object);
}

void ITEM::SetMarker(std::string_view text, std::uint8_t literal_flag) {
  large_object = 0;
  SetText(text);
  literal = literal_flag;
}

void ITEM::SetEmptyValue() {
  bytes.assign(2, 0);
  length = 0;
  null_value = false;
  large_object = 0;
  literal = 0;
}

ITEM MakeMarker(std::string_view text, std::uint8_t literal) {
  ITEM item;
  item.SetMarker(text, literal);
  return item;
}

ITEM MakeEmptyValue() {
  ITEM item;
  item.SetEmptyValue();
  return item;
}

}  // namespace vx
