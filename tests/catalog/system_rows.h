// Test helper: fills the stores of the system catalogues with rows given by
// column name, kept in memory or in row files as a scan would keep them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage/table_store.h"
#include "fixtures/page_builder.h"
#include "storage/item.h"

namespace vx::testing {

using fixtures::Bytes;
using fixtures::LE;
using fixtures::Utf16;

inline Bytes Chars(const std::string& text) { return Bytes(text.begin(), text.end()); }

using Values = std::vector<std::pair<std::string, Bytes>>;

// Stores one row in `store`'s column order: named columns get their bytes,
// the others the "<NULL>" marker, as the decoder leaves them.
inline void AddRow(TableStore& store, const Values& values, int mode, const std::filesystem::path& folder) {
  std::vector<ITEM> row;
  for (const std::string& column : store.Columns().names) {
    ITEM item = MakeMarker(kNullMarker, 0);
    for (const auto& [name, bytes] : values) {
      if (name == column) {
        item = ITEM{};
        item.SetRaw(ByteSpan(bytes), 0);
      }
    }
    row.push_back(std::move(item));
  }
  store.StoreRow(std::move(row), mode, folder.string() + "/");
}

}  // namespace vx::testing
