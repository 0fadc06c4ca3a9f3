// Fuzzes the decoding of user-table rows and the export text of each value.
// Input: one option byte (version family, first slot; 0x10 makes every
// third column sparse and the last the column set, 0x20 every column
// sparse), whole 8192-byte
// pages, and then the table's columns in the bytes after the last whole
// page, four bytes each: type, maximum length, leaf offset (signed 16 bits;
// negative: the variable column of that index). Without column bytes a
// layout of every type family is used, so whole pages from real backups are
// inputs as they are.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/computed_columns.h"
#include "records/export_value.h"
#include "records/row_decoder.h"
#include "storage/page_format.h"
#include "storage/table_store.h"

namespace {

// The type codes a user table may have, in the order a column byte picks them.
constexpr std::array<std::uint32_t, 32> kTypes = {
    34, 35, 36, 40, 41, 42, 43, 48, 52, 56, 58, 59, 60, 61, 62, 98,
    99, 104, 106, 108, 122, 127, 165, 167, 173, 175, 189, 231, 239, 241, 240, 0};

struct Column {
  std::uint32_t type;
  std::uint32_t max_length;
  std::int16_t leaf;
};

// Fixed columns at increasing offsets, then variable ones.
const std::vector<Column> kDefaultLayout = {
    {56, 4, 4},    {127, 8, 8},   {61, 8, 16},  {106, 9, 24},  {36, 16, 33}, {62, 8, 49},
    {104, 1, 57},  {42, 8, 58},   {43, 10, 66}, {231, 100, -1}, {167, 50, -2}, {165, 0xFFFF, -3},
    {98, 8016, -4}, {241, 0xFFFF, -5}, {99, 16, -6}};

void Describe(vx::TableStore& table, const std::vector<Column>& columns) {
  std::vector<std::uint32_t> types, lengths, ids;
  std::vector<std::string> names;
  std::vector<std::int16_t> refs, leaves;
  std::vector<std::uint8_t> precisions, scales, bits;
  std::vector<std::int32_t> reads;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    types.push_back(c.type);
    lengths.push_back(c.max_length);
    ids.push_back(static_cast<std::uint32_t>(i + 1));
    names.push_back("c" + std::to_string(i + 1));
    refs.push_back(static_cast<std::int16_t>(i + 1));
    precisions.push_back(static_cast<std::uint8_t>(c.max_length % 39));
    scales.push_back(static_cast<std::uint8_t>(c.max_length % 8));
    reads.push_back(1);
    leaves.push_back(c.leaf);
    bits.push_back(static_cast<std::uint8_t>(c.max_length % 8));
  }
  table.SetColumns("fuzzed", types, names, lengths, ids, refs, precisions, scales, reads);
  table.SetPhysicalColumns(leaves, bits, ids);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  const std::size_t page_count = (size - 1) / vx::kPageSize;
  std::vector<Column> columns;
  for (std::size_t at = 1 + page_count * vx::kPageSize; at + 4 <= size && columns.size() < 64; at += 4) {
    const std::uint32_t type = kTypes[data[at] % kTypes.size()];
    const std::uint32_t max_length = data[at + 1] == 0xFF ? 0xFFFF : data[at + 1];
    const auto leaf = static_cast<std::int16_t>(data[at + 2] | (data[at + 3] << 8));
    columns.push_back({type, max_length, leaf});
  }
  if (columns.empty()) columns = kDefaultLayout;
  vx::TableStore table;
  Describe(table, columns);
  if (options & 0x30) {
    vx::ComputedColumnInfo kinds;
    kinds.flags.assign(columns.size(), 0);
    for (std::size_t i = 0; i < columns.size(); ++i)
      if ((options & 0x20) || i % 3 == 2) kinds.flags[i] = vx::kSparseColumn;
    if (!(options & 0x20)) kinds.flags.back() = vx::kColumnSetColumn;
    vx::AttachComputedColumns(table, std::move(kinds));
  }

  vx::RowDecodeContext context;
  context.version_family = options % 3;
  vx::RowDecoder decoder(table, context);
  std::vector<vx::ITEM> row;
  vx::ExportValue text;
  for (std::size_t p = 0; p < page_count; ++p) {
    const vx::ByteSpan page(data + 1 + p * vx::kPageSize, vx::kPageSize);
    const vx::PageHeader header = vx::ReadPageHeader(page);
    for (std::size_t slot = (options >> 2) % 4; slot < header.slot_count && slot < 8189; ++slot) {
      const std::uint16_t offset = vx::SlotOffset(page, slot);
      if (!vx::IsUsableRowOffset(offset) || !decoder.DecodeInto(page, offset, row)) continue;
      for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) {
        vx::ExportColumn column;
        column.type_code = static_cast<std::int32_t>(columns[i].type);
        column.max_length = static_cast<std::int16_t>(columns[i].max_length);
        column.precision = static_cast<std::uint8_t>(columns[i].max_length % 39);
        column.scale = static_cast<std::uint8_t>(columns[i].max_length % 8);
        vx::FormatExportValueInto(row[i], column, text);
      }
    }
    // The one-row form, with its own per-row layout work.
    if (header.slot_count > 0) {
      std::vector<vx::ITEM> once;
      vx::ParseRowValues(page, vx::SlotOffset(page, 0), table, context, once);
    }
  }
  return 0;
}
