#include "catalog/system_row_reader.h"

#include <algorithm>

#include "support/byte_reader.h"
#include "support/code_page.h"
#include "support/text.h"

namespace vx {

namespace {

// The value's bytes as the getters see them (the decoder's length, clipped
// to what the buffer really holds).
ByteSpan ValueBytes(const ITEM& item) {
  return ByteSpan(item.bytes.data(), std::min<std::size_t>(item.length, item.bytes.size()));
}

}  // namespace

template <typename T, typename F>
T SystemRow::With(std::string_view column, T neutral, F&& f) const {
  if (store_.StorageMode() != 1) {
    if (row_ == nullptr) return neutral;
    const ITEM* item = store_.PeekColumnItem(*row_, column);
    return item ? f(*item) : neutral;
  }
  const std::optional<ITEM> item = store_.GetColumnItem(nullptr, column);
  return item ? f(*item) : neutral;
}

std::int32_t SystemRow::Int32(std::string_view column) const {
  return With<std::int32_t>(column, 0, [](const ITEM& v) { return I32(ValueBytes(v), 0); });
}

std::int64_t SystemRow::Int64(std::string_view column) const {
  return With<std::int64_t>(column, 0, [](const ITEM& v) { return I64(ValueBytes(v), 0); });
}

std::uint16_t SystemRow::Int16(std::string_view column) const {
  return With<std::uint16_t>(column, 0, [](const ITEM& v) { return U16(ValueBytes(v), 0); });
}

std::uint8_t SystemRow::Byte(std::string_view column) const {
  return With<std::uint8_t>(column, 0, [](const ITEM& v) { return U8(ValueBytes(v), 0); });
}

std::string SystemRow::Text(std::string_view column, bool wide) const {
  return With<std::string>(column, std::string(), [wide](const ITEM& v) {
    if (!wide) return DecodeAnsi(ValueBytes(v)).text;
    // An odd byte count still ends in a whole code unit: its high byte is
    // the first of the two zero bytes that follow every value.
    std::size_t n = std::min<std::size_t>(v.length, v.bytes.size());
    if (n % 2 == 1 && n < v.bytes.size()) ++n;
    return Utf16ToUtf8(ByteSpan(v.bytes.data(), n), true);
  });
}

std::optional<ITEM> SystemRow::Item(std::string_view column) const {
  return With<std::optional<ITEM>>(column, std::nullopt, [](const ITEM& v) { return std::optional<ITEM>(v); });
}

bool WalkSystemRows(TableStore& store, const StopCallback& stop,
                    const std::function<void(const SystemRow&)>& visit) {
  if (store.StorageMode() != 1) {
    for (const ROWS& row : store.MemoryRows()) {
      if (stop && stop()) return false;
      visit(SystemRow(store, &row));
    }
    return true;
  }
  const std::size_t count = store.RowCount();
  for (std::size_t k = 0; k < count; ++k) {
    if (stop && stop()) return false;
    store.SelectRow(k);
    visit(SystemRow(store, nullptr));
  }
  return true;
}

bool WalkSelectedRows(TableStore& store, const std::vector<std::size_t>& rows, const StopCallback& stop,
                      const std::function<void(const SystemRow&)>& visit) {
  const bool memory = store.StorageMode() != 1;
  const std::size_t count = memory ? store.MemoryRows().size() : store.RowCount();
  for (std::size_t k : rows) {
    if (stop && stop()) return false;
    if (k >= count) continue;
    if (memory) {
      visit(SystemRow(store, &store.MemoryRows()[k]));
    } else {
      store.SelectRow(k);
      visit(SystemRow(store, nullptr));
    }
  }
  return true;
}

}  // namespace vx
