#include "catalog/column_name_index.h"

#include "storage/page_format.h"
#include "support/text.h"

namespace vx {

namespace {

// Leaf row: status byte, object id (4), number (2), column id (4), column
// count 4, one null-bitmap byte, variable count, end offsets, then the name.
constexpr std::size_t kColumnCountAt = 11;
constexpr std::uint16_t kColumnCount = 4;
constexpr std::size_t kVariableCountAt = 14;
constexpr std::size_t kEndsAt = 16;
constexpr std::uint8_t kIndexRecord = 3;
constexpr std::uint8_t kHasNullBitmap = 0x10;
constexpr std::uint8_t kHasVariableColumns = 0x20;
constexpr std::size_t kMaxNameBytes = 256;  // sysname
constexpr std::size_t kLevelAt = 3;

}  // namespace

std::uint64_t ColumnNameIndexUnit(CQuorvelSysTables2005& tables, const StopCallback& stop) {
  std::uint64_t rowset = 0;
  if (TableStore* rowsets = tables.Find("SysRowSets")) {
    WalkSystemRows(*rowsets, stop, [&](const SystemRow& row) {
      if (static_cast<std::uint32_t>(row.Int32("idmajor")) == kColumnParsObject &&
          row.Int32("idminor") == kColumnNameIndexId)
        rowset = static_cast<std::uint64_t>(row.Int64("rowsetid"));
    });
  }
  if (TableStore* indexes = tables.Find("SysIdxStats"); indexes && rowset == 0) {
    WalkSystemRows(*indexes, stop, [&](const SystemRow& row) {
      if (static_cast<std::uint32_t>(row.Int32("id")) == kColumnParsObject && row.Int32("indid") == kColumnNameIndexId)
        rowset = static_cast<std::uint64_t>(row.Int64("rowset"));
    });
  }
  std::uint64_t unit = 0;
  if (TableStore* units = tables.Find("SysAllocUnits"); units && rowset != 0) {
    constexpr std::uint8_t kInRowData = 1;
    WalkSystemRows(*units, stop, [&](const SystemRow& row) {
      if (row.Byte("type") == kInRowData && static_cast<std::uint64_t>(row.Int64("ownerid")) == rowset)
        unit = static_cast<std::uint64_t>(row.Int64("auid"));
    });
  }
  return unit != 0 ? unit : AllocationUnitOf(kColumnNameIndexId, kColumnParsObject);
}

bool ReadColumnNameIndexPage(ByteSpan page, std::uint64_t unit, ColumnNameIndex& names) {
  if (page.size() < kPageSize) return false;
  const PageHeader h = ReadPageHeader(page);
  if (h.type != kIndexPage || AllocationUnitOf(h.index_id, h.object_id) != unit || U8(page, kLevelAt) != 0)
    return false;
  // Rows lie between the header and the slot array.
  const std::size_t slots = std::min<std::size_t>(h.slot_count, (kPageSize - kPageHeaderSize) / 2);
  const std::size_t rows_end = kPageSize - 2 * slots;
  for (std::size_t t = 0; t < slots; ++t) {
    const std::size_t at = SlotOffset(page, t);
    if (at < kPageHeaderSize || at + kEndsAt + 2 > rows_end) continue;
    const std::uint8_t status = page[at];
    if (((status >> 1) & 7u) != kIndexRecord || (status & kHasNullBitmap) == 0 ||
        (status & kHasVariableColumns) == 0)
      continue;
    if (U16(page, at + kColumnCountAt) != kColumnCount || U16(page, at + kVariableCountAt) == 0) continue;
    const std::uint32_t object_id = U32(page, at + 1);
    const std::uint16_t number = U16(page, at + 5);
    const std::uint32_t column_id = U32(page, at + 7);
    const std::size_t first = at + kEndsAt + 2 * std::size_t{U16(page, at + kVariableCountAt)};
    const std::size_t end = at + (U16(page, at + kEndsAt) & 0x7FFFu);
    if (number != 0 || column_id == 0 || end < first || end > rows_end || (end - first) % 2 != 0 ||
        end - first > kMaxNameBytes || end == first)
      continue;
    names[{object_id, column_id}] = Utf16ToUtf8(page.subspan(first, end - first));
  }
  return true;
}

}  // namespace vx
