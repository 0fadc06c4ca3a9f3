// One stored column value as a cursor hands it out, and a row of them.
// Both are views: valid until the cursor moves to another page (Next may
// do so at any call), never copied by the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "storage/item.h"

namespace vx::api {

class Value {
 public:
  Value() = default;
  explicit Value(const ITEM& item) : item_(&item) {}

  // NULL as stored, or no value read for the column.
  bool IsNull() const { return item_ == nullptr || item_->bytes.empty() || item_->IsNullMarker(); }
  // A stored empty string or binary value ('' or 0x), not NULL.
  bool IsEmpty() const { return item_ != nullptr && item_->IsEmptyValue(); }
  // A text the decoder put in place of a value it could not take from the
  // record (a computed column, a column it could not place); UTF-16.
  bool IsMarker() const { return item_ != nullptr && item_->literal != 0; }
  // An off-row value: Bytes() name where its assembled data is kept (read
  // it through the large-value readers of value_format.h).
  bool IsLargeValue() const { return item_ != nullptr && item_->large_object != 0; }
  // The stored bytes as the record holds them (little-endian).
  ByteSpan Bytes() const { return item_ ? item_->Value() : ByteSpan(); }

  // For the engine's own formatters.
  const ITEM& item() const { return *item_; }
  bool has_item() const { return item_ != nullptr; }

 private:
  const ITEM* item_ = nullptr;
};

class Row {
 public:
  Row() = default;
  explicit Row(std::span<const ITEM> items) : items_(items) {}

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  Value operator[](std::size_t i) const { return i < items_.size() ? Value(items_[i]) : Value(); }

  std::span<const ITEM> items() const { return items_; }

 private:
  std::span<const ITEM> items_;
};

}  // namespace vx::api
