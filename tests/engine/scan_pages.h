// Test helpers for the page scan: system-table pages with rows that carry an
// object id and a name, and reading those back from a store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/table_store.h"
#include "fixtures/page_builder.h"
#include "support/text.h"

namespace vx::testing {

// A row of a system table whose layout keeps an int id at offset 4 and the
// name as first variable column (SysObjects, SysSchObjs).
inline fixtures::RowSpec SysRow(std::int32_t id, const std::string& name, std::size_t columns = 11) {
  fixtures::RowSpec row;
  row.Put<std::int32_t>(4, id);
  row.PutBytes(8, fixtures::Bytes(40, 0));  // the rest of the fixed part
  row.null_bits.assign(columns, false);
  row.AddVar(fixtures::Utf16(name));
  return row;
}

struct PageLink {
  std::uint32_t page = 0;
  std::uint16_t file = 1;
};

// A data page of a system table with rows for the given ids.
inline fixtures::Page SysPage(std::uint32_t object_id, std::uint16_t index_id, PageLink self, PageLink prev,
                              PageLink next, const std::vector<std::int32_t>& ids) {
  fixtures::PageHeaderSpec h;
  h.type = 1;
  h.object_id = object_id;
  h.index_id = index_id;
  h.page_id = self.page;
  h.file_id = self.file;
  h.prev_page = prev.page;
  h.prev_file = prev.page ? prev.file : 0;
  h.next_page = next.page;
  h.next_file = next.page ? next.file : 0;
  std::vector<fixtures::RowSpec> rows;
  for (std::int32_t id : ids) rows.push_back(SysRow(id, "obj" + std::to_string(id)));
  return fixtures::DataPage(h, rows);
}

// A page of another kind with just a header.
inline fixtures::Page PlainPage(std::uint8_t type, PageLink self, std::uint32_t object_id = 0) {
  fixtures::PageHeaderSpec h;
  h.type = type;
  h.page_id = self.page;
  h.file_id = self.file;
  h.object_id = object_id;
  return fixtures::PageBuilder(h).Build();
}

// The "id" values of a store's rows, in row order (memory or row file).
inline std::vector<std::int32_t> StoreIds(TableStore& store) {
  std::vector<std::int32_t> ids;
  for (std::size_t k = 0; k < store.RowCount(); ++k) {
    std::optional<ITEM> item;
    if (store.StorageMode() == 0) {
      item = store.GetColumnItem(&store.MemoryRows()[k], "id");
    } else {
      store.SelectRow(k);
      item = store.GetColumnItem(nullptr, "id");
    }
    ids.push_back(item ? I32(item->Value(), 0) : -1);
  }
  return ids;
}

// The "name" values of a store's rows in memory.
inline std::vector<std::string> StoreNames(TableStore& store) {
  std::vector<std::string> names;
  for (const ROWS& row : store.MemoryRows()) {
    auto item = store.GetColumnItem(&row, "name");
    names.push_back(item ? Utf16ToUtf8(item->Value()) : "");
  }
  return names;
}

}  // namespace vx::testing
