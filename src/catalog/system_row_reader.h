// Reading system-table rows by column name: typed getters over one row of a
// TableStore, and the walk over a store's rows in either storage mode
// (rows in memory, or rows in the store's row file).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/table_store.h"
#include "storage/item.h"

namespace vx {

// Asked before each row of a long walk; true = the user asked to stop.
using StopCallback = std::function<bool()>;

// One row of a system store. In memory mode `row` is the row; in file mode
// it is null and the store's selected row is read.
//
// Missing columns and short values give the neutral result (0 or an empty
// text); names are compared case-sensitively.
class SystemRow {
 public:
  SystemRow(TableStore& store, const ROWS* row) : store_(store), row_(row) {}

  std::int32_t Int32(std::string_view column) const;
  std::int64_t Int64(std::string_view column) const;
  // The low 16 bits; callers cast to signed where the column is signed.
  std::uint16_t Int16(std::string_view column) const;
  std::uint8_t Byte(std::string_view column) const;
  // wide: UTF-16LE up to the first zero code unit; otherwise single-byte
  // text in the database code page up to the first zero byte. UTF-8 result.
  std::string Text(std::string_view column, bool wide) const;
  // The value itself (a copy), for callers that need the raw bytes.
  std::optional<ITEM> Item(std::string_view column) const;

  TableStore& Store() const { return store_; }

 private:
  // Calls f with the value's bytes, or returns `neutral` when there is none.
  template <typename T, typename F>
  T With(std::string_view column, T neutral, F&& f) const;

  TableStore& store_;
  const ROWS* row_;
};

// Calls `visit` for every row of the store in row order. `stop` is asked
// before each row; the walk ends when it answers true (result false).
bool WalkSystemRows(TableStore& store, const StopCallback& stop,
                    const std::function<void(const SystemRow&)>& visit);

// The same walk over the rows whose indexes are given (row order of the
// store); used to revisit rows found by an earlier walk.
bool WalkSelectedRows(TableStore& store, const std::vector<std::size_t>& rows, const StopCallback& stop,
                      const std::function<void(const SystemRow&)>& visit);

}  // namespace vx
