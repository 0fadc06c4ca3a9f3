// Decoding one row of a data page into column values, against a table's
// description.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <string>
#include <unordered_map>

#include "records/column_set_xml.h"
#include "records/computed_columns.h"
#include "records/page_dictionary.h"
#include "records/sparse_vector.h"
#include "storage/item.h"
#include "storage/table_store.h"
#include "support/byte_reader.h"

namespace vx {

// Hook for values whose variable-column entry points to data kept elsewhere
// (large objects); given the in-row pointer bytes and the column's type
// code, it may replace the item's bytes. Unset: the pointer bytes are kept.
using LargeValueHook = std::function<void(ITEM& item, std::uint32_t type_code)>;

struct RowDecodeContext {
  int version_family = 2;  // 0 SQL Server 2000, otherwise 2005 and later
  LargeValueHook large_value;
};

// Decodes the row at `row_offset` of the 8192-byte page and appends one ITEM
// per descriptor column to `out`; appends nothing when the row breaks a rule
// of the row layout. A computed column the server does not store takes no
// place in the record; when the table has its computed-column facts
// attached, its value is worked out from the row's other columns.
void ParseRowValues(ByteSpan page, std::size_t row_offset, const TableStore& table,
                    const RowDecodeContext& context, std::vector<ITEM>& out);

// The same for many rows of one table: where each column lives in a record
// is worked out once, and the items of the previous row are refilled in
// place. The table and context must outlive the decoder and stay unchanged.
class RowDecoder {
 public:
  RowDecoder(const TableStore& table, const RowDecodeContext& context);
  ~RowDecoder();
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;

  // Makes `row` one ITEM per descriptor column of the row at `row_offset`;
  // false, with `row` emptied, when the row breaks a rule of the row layout.
  // A record in the compressed layout (2005 family and later) is read with
  // its page's compression information; a value in it that cannot be made
  // whole becomes a marker saying why. Sparse columns are read from the
  // row's sparse vector (absent: NULL; a vector that breaks its layout
  // makes every sparse value and the column set a marker saying why), and
  // the column set is the XML of the row's sparse values.
  bool DecodeInto(ByteSpan page, std::size_t row_offset, std::vector<ITEM>& row);
  // Values of the last decoded row that could not be made whole (markers
  // in their place): data lost, not NULL.
  std::size_t UnreadableValues() const { return unreadable_values_; }

 private:
  struct Plan;
  struct Layout;
  // Gives a column the record stores nothing for (unread, or computed from
  // the others) its marker; false for a column read from the record.
  static bool MarkUnstored(const Plan& plan, ITEM& item);
  bool DecodeCompressed(ByteSpan page, std::size_t row_offset, std::vector<ITEM>& row);
  void FillSparse(ByteSpan page, std::size_t row_offset, std::vector<ITEM>& row);
  void SparseItem(const Plan& plan, const SparseValue& value, ITEM& item);
  // The bytes of a compressed column made whole, or false with `why`.
  bool CompressedBytes(const Plan& plan, const CompressedColumn& column, std::size_t index,
                       std::vector<std::uint8_t>& out, std::string& why);
  const TableStore& table_;
  const RowDecodeContext& context_;
  std::shared_ptr<const ComputedColumns> computed_;
  std::vector<Plan> plan_;
  std::unique_ptr<Layout> layout_;
  PageDictionary dictionary_;
  bool dictionary_ok_ = false;
  CompressedRecord compressed_;
  std::vector<std::uint8_t> whole_;
  std::vector<std::uint8_t> expanded_;
  // Sparse columns: their descriptor positions, by column id too.
  std::vector<std::size_t> sparse_columns_;
  std::unordered_map<std::uint32_t, std::size_t> sparse_index_;
  bool sparse_only_ = false;  // the table stores nothing but sparse columns
  std::vector<SparseValue> sparse_values_;
  std::vector<std::uint8_t> sparse_seen_;
  ColumnSetXml column_set_;
  std::size_t unreadable_values_ = 0;
};

// Reads the null bitmap of a row (⌈columns / 8⌉ bytes after the column count).
bool ReadNullBitmap(ByteSpan page, std::size_t row_offset, std::int32_t column_count, std::size_t fixed_end,
                    std::vector<std::uint8_t>& bits, std::size_t& byte_count);

// One entry of a row's variable-column table: the column's bytes are
// [start, end) relative to the row start; `pointer` is bit 15 of its offset
// entry (the bytes point to data kept elsewhere).
struct VariableColumn {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool pointer = false;
};

// The value of the variable column with the 1-based `index` (a negative index
// is negated): "<NULL>" when the index is outside the table or the bytes are
// empty or outside the page.
ITEM ReadVariableColumn(ByteSpan page, std::size_t row_offset, std::int32_t index,
                        const std::vector<VariableColumn>& columns, std::uint32_t type_code,
                        const RowDecodeContext& context);

// True for the fixed-length type codes.
bool IsFixedLengthType(std::uint32_t type_code);

}  // namespace vx
