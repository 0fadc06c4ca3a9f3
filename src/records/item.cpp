#include "records/item.h"

#include <algorithm>

#include "support/text.h"

namespace vx {

void ITEM::SetRaw(ByteSpan data, std::int32_t large_object_flag) {
  large_object = large_object_flag;
  length = static_cast<std::uint32_t>(data.size());
  bytes.clear();
  if (data.empty()) return;
  bytes.reserve(data.size() + 2);
  bytes.assign(data.begin(), data.end());
  bytes.push_back(0);
  bytes.push_back(0);
}

void ITEM::SetText(std::string_view utf8) {
  const std::string wide = Utf8ToUtf16Bytes(utf8);
  length = static_cast<std::uint32_t>(wide.size());
  bytes.clear();
  // No text (a large value that could not be assembled) is no value.
  if (wide.empty()) return;
  bytes.assign(wide.begin(), wide.end());
  bytes.push_back(0);
  bytes.push_back(0);
}

bool ITEM::IsNullMarker() const {
  static const std::string marker = Utf8ToUtf16Bytes(kNullMarker);
  return length == marker.size() && bytes.size() >= marker.size() &&
         std::equal(marker.begin(), marker.end(), bytes.begin());
}

ITEM MakeMarker(std::string_view text, std::uint8_t literal) {
  ITEM item;
  item.SetText(text);
  item.literal = literal;
  return item;
}

ITEM MakeEmptyValue() {
  ITEM item;
  item.bytes.assign(2, 0);
  return item;
}

}  // namespace vx
