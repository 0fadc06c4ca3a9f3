#include "records/row_decoder.h"

#include <algorithm>
#include <string>

#include "records/column_set_xml.h"
#include "records/compressed_value.h"
#include "records/sparse_vector.h"
#include "records/record_links.h"

namespace vx {

namespace {

constexpr std::size_t kPageSize = 8192;
constexpr std::uint8_t kHasNullBitmap = 0x10;
constexpr std::uint8_t kHasVariablePart = 0x20;
constexpr std::uint32_t kBitType = 104;
constexpr std::uint32_t kXmlType = 241;

// The generic parts of one record, as far as the row rules let them be read.
struct RowLayout {
  std::size_t fixed_end = 0;
  std::int32_t column_count = 0;
  bool has_bitmap = false;
  std::vector<std::uint8_t> null_bits;
  std::vector<VariableColumn> variables;
};

// The variable-column count at `count_at` and its offset array; the first
// column's data starts `first_data` (relative to the record) past the array.
void ReadVariableArray(ByteSpan page, std::size_t count_at, std::size_t first_data,
                       std::vector<VariableColumn>& variables) {
  const std::optional<std::uint16_t> v = ReadLE<std::uint16_t>(page, count_at);
  if (!v) return;
  std::int64_t start = static_cast<std::int64_t>(first_data) + 2 * static_cast<std::int64_t>(*v);
  for (std::size_t k = 0; k < *v; ++k) {
    const std::optional<std::uint16_t> entry = ReadLE<std::uint16_t>(page, count_at + 2 + 2 * k);
    if (!entry) break;  // the entry would lie beyond the page
    const std::int32_t end = *entry & 0x1FFF;
    variables.push_back(
        VariableColumn{static_cast<std::int32_t>(std::min<std::int64_t>(start, INT32_MAX)), end, (*entry & 0x8000) != 0});
    start = end;
  }
}

void ClearLayout(RowLayout& row) {
  row.fixed_end = 0;
  row.column_count = 0;
  row.has_bitmap = false;
  row.null_bits.clear();
  row.variables.clear();
}

// The variable columns of the record at p, whose count is at count_at. A
// forwarded record ends with the back pointer to its stub, which is no
// column's value, in either record layout.
void ReadVariablePart(ByteSpan page, std::size_t p, std::uint8_t status_a, std::size_t count_at,
                      std::size_t first_data, RowLayout& row) {
  ReadVariableArray(page, count_at, first_data, row.variables);
  if (RecordTypeOf(status_a) != RecordType::kForwarded || row.variables.empty()) return;
  const VariableColumn& last = row.variables.back();
  if (last.start >= 0 &&
      IsBackPointer(page, p + static_cast<std::size_t>(last.start), p + static_cast<std::size_t>(last.end)))
    row.variables.pop_back();
}

// A record of a table whose stored columns are all sparse has neither a
// column count nor a null bitmap: the variable-column count follows the
// fixed part, and the sparse vector is the one variable column.
bool ReadSparseOnlyLayout(ByteSpan page, std::size_t p, RowLayout& row) {
  ClearLayout(row);
  if (p >= page.size() || page.size() - p < 4) return false;
  // A primary record without variable columns has status A zero here.
  const std::uint8_t status_a = page[p];
  if (page[p + 1] != 0) return false;
  row.fixed_end = U16(page, p + 2);
  if (row.fixed_end < 4 || p + row.fixed_end > page.size()) return false;
  if (status_a & kHasVariablePart) ReadVariablePart(page, p, status_a, p + row.fixed_end, row.fixed_end + 2, row);
  return true;
}

bool ReadRowLayout(ByteSpan page, std::size_t p, RowLayout& row) {
  ClearLayout(row);
  if (p >= page.size() || page.size() - p < 4) return false;
  const std::uint8_t status_a = page[p];
  // Status A carries the record type and the versioning-tag bit too; only a
  // zero byte marks an unusable slot.
  if (status_a == 0 || page[p + 1] != 0) return false;

  row.fixed_end = U16(page, p + 2);
  if (row.fixed_end == 0 || p + row.fixed_end > page.size()) return false;
  const std::optional<std::int16_t> count = ReadLE<std::int16_t>(page, p + row.fixed_end);
  if (!count || *count < 1) return false;
  row.column_count = *count;  // at most 32767 < 8192 is checked next
  if (row.column_count > 8192) return false;

  std::size_t bitmap_bytes = 0;
  if (status_a & kHasNullBitmap) {
    if (!ReadNullBitmap(page, p, row.column_count, row.fixed_end, row.null_bits, bitmap_bytes)) return false;
    row.has_bitmap = true;
  }

  if (status_a & kHasVariablePart)
    ReadVariablePart(page, p, status_a, p + row.fixed_end + bitmap_bytes + 2, row.fixed_end + 4 + bitmap_bytes, row);
  return true;
}

// Where a descriptor column lives in the record, found through the catalogue.
struct ColumnPlace {
  std::int64_t reference = 0;  // physical column id; 0 no storage, -1 unknown
  std::int64_t leaf = 0;       // > 0 fixed offset, < 0 -(variable ordinal), 0 unknown
  std::int64_t bit = 0;
  bool physical_found = false;
};

void FindPhysical(const PhysicalColumns& physical, ColumnPlace& place) {
  if (place.reference <= 0) return;
  for (std::size_t k = 0; k < physical.ids.size() && k < physical.leaf_offsets.size(); ++k) {
    if (physical.ids[k] != static_cast<std::uint64_t>(place.reference)) continue;
    place.leaf = physical.leaf_offsets[k];
    place.bit = k < physical.bit_positions.size() ? physical.bit_positions[k] : 0;
    place.physical_found = true;
    return;
  }
}

ColumnPlace LocateColumn(const TableStore& table, std::uint32_t column_id, int version_family) {
  const ColumnDescriptorSet& cols = table.Columns();
  ColumnPlace place;
  if (version_family != 0) {
    // The reference list is indexed by column id, not by descriptor position.
    const bool known = std::find(cols.column_ids.begin(), cols.column_ids.end(), column_id) != cols.column_ids.end();
    if (known && column_id != 0 && column_id <= cols.physical_refs.size())
      place.reference = cols.physical_refs[column_id - 1];
    if (place.reference != 0 && place.reference != -1) FindPhysical(table.Physical(), place);
    return place;
  }
  for (std::size_t k = 0; k < cols.column_ids.size() && k < cols.physical_refs.size(); ++k) {
    if (cols.column_ids[k] == column_id) {
      place.reference = cols.physical_refs[k];
      break;
    }
  }
  FindPhysical(table.Physical(), place);
  return place;
}

void SetNull(ITEM& item) { item.SetMarker(kNullMarker, 0); }

// varchar, nvarchar and varbinary (of any length, max included).
bool HoldsEmptyValues(std::uint32_t type_code) { return type_code == 167 || type_code == 231 || type_code == 165; }

void ReadFixedColumnInto(ITEM& item, ByteSpan page, std::size_t p, std::int64_t offset, std::uint32_t type_code,
                         std::uint32_t max_length, std::int64_t bit) {
  const std::uint64_t at = p + static_cast<std::uint64_t>(offset);
  if (type_code == kBitType && max_length == 1) {
    // A catalogue bit position past 7 continues into the following bytes.
    const std::uint64_t byte_at = at + static_cast<std::uint64_t>(bit / 8);
    if (bit < 0 || byte_at >= page.size()) return SetNull(item);
    const std::uint8_t value = static_cast<std::uint8_t>(page[byte_at] & (1u << (bit % 8)));
    item.SetRaw(ByteSpan(&value, 1), 0);
    item.literal = 0;
    return;
  }
  if (at > page.size() || page.size() - at < max_length) return SetNull(item);
  item.SetRaw(page.subspan(at, max_length), 0);
  item.literal = 0;
}

void ReadVariableColumnInto(ITEM& item, ByteSpan page, std::size_t row_offset, std::int32_t index,
                            const std::vector<VariableColumn>& columns, std::uint32_t type_code,
                            const RowDecodeContext& context) {
  const std::int64_t k = index < 0 ? -static_cast<std::int64_t>(index) : index;
  if (k <= 0 || static_cast<std::uint64_t>(k) > columns.size()) return SetNull(item);
  const VariableColumn& column = columns[static_cast<std::size_t>(k - 1)];
  // An empty stored value reads as NULL as well.
  if (!(0 < column.start && column.start < column.end && column.end < static_cast<std::int32_t>(kPageSize)))
    return SetNull(item);
  if (row_offset > page.size() || page.size() - row_offset < static_cast<std::size_t>(column.end))
    return SetNull(item);
  item.SetRaw(page.subspan(row_offset + static_cast<std::size_t>(column.start),
                           static_cast<std::size_t>(column.end - column.start)),
              column.pointer ? 1 : 0);
  item.literal = 0;
  if (column.pointer && context.large_value) context.large_value(item, type_code);
}

}  // namespace

bool IsFixedLengthType(std::uint32_t type_code) {
  switch (type_code) {
    case 36: case 48: case 52: case 56: case 58: case 59: case 60: case 61: case 62:
    case 104: case 106: case 108: case 122: case 127: case 173: case 175: case 189: case 239:
      return true;
    default:
      return false;
  }
}

bool ReadNullBitmap(ByteSpan page, std::size_t row_offset, std::int32_t column_count, std::size_t fixed_end,
                    std::vector<std::uint8_t>& bits, std::size_t& byte_count) {
  bits.clear();
  byte_count = 0;
  if (column_count < 1) return false;
  const std::size_t n = static_cast<std::size_t>(column_count);
  const std::size_t bytes = (n + 7) / 8;
  const std::size_t at = row_offset + fixed_end + 2;
  if (at > page.size() || page.size() - at < bytes) return false;
  bits.resize(n);
  for (std::size_t j = 0; j < n; ++j) bits[j] = static_cast<std::uint8_t>((page[at + j / 8] >> (j % 8)) & 1);
  byte_count = bytes;
  return true;
}

ITEM ReadVariableColumn(ByteSpan page, std::size_t row_offset, std::int32_t index,
                        const std::vector<VariableColumn>& columns, std::uint32_t type_code,
                        const RowDecodeContext& context) {
  ITEM item;
  ReadVariableColumnInto(item, page, row_offset, index, columns, type_code, context);
  return item;
}

// What the catalogue says about one descriptor column, worked out once per
// table: whether it is read at all, and where it lives in a record.
struct RowDecoder::Plan {
  // kSparse: the value is in the row's sparse vector; kColumnSet: made
  // from the sparse values.
  enum class Action : std::uint8_t { kUnread, kFormula, kRead, kSparse, kColumnSet };
  Action action = Action::kRead;
  std::uint32_t type = 0;
  std::uint32_t max_length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  std::int64_t d = 0;    // physical column id (its null bit is d - 1)
  std::int64_t c = 0;    // > 0 fixed offset, <= 0 -(variable ordinal)
  std::int64_t bit = 0;  // bit columns: bit position from the offset
  std::uint32_t column_id = 0;
};

struct RowDecoder::Layout : RowLayout {};

RowDecoder::RowDecoder(const TableStore& table, const RowDecodeContext& context)
    : table_(table), context_(context), computed_(ComputedColumnsOf(table)), layout_(std::make_unique<Layout>()) {
  const ColumnDescriptorSet& cols = table.Columns();
  const std::size_t count = cols.Count();
  plan_.resize(count);

  std::int64_t running_fixed = 4;
  std::int64_t running_variable = -1;
  std::int64_t running_bits = 0;
  std::int64_t bit_byte = 4;  // byte holding the current group of eight running bits
  std::size_t stored_columns = 0;

  for (std::size_t i = 0; i < count; ++i) {
    Plan& plan = plan_[i];
    const std::uint32_t type = cols.type_codes[i];
    const std::uint32_t max_length = i < cols.max_lengths.size() ? cols.max_lengths[i] : 0;
    const std::uint32_t column_id = i < cols.column_ids.size() ? cols.column_ids[i] : 0;
    const std::int32_t read_flag = i < cols.read_flags.size() ? cols.read_flags[i] : 1;
    const bool fixed_type = IsFixedLengthType(type);
    const bool bit_type = type == kBitType;
    plan.type = type;
    plan.max_length = max_length;
    plan.precision = i < cols.precisions.size() ? cols.precisions[i] : 0;
    plan.scale = i < cols.scales.size() ? cols.scales[i] : 0;

    const ColumnPlace place = LocateColumn(table, column_id, context.version_family);
    if (context.version_family == 0 && (place.reference == -1 || (place.reference != 0 && !place.physical_found))) {
      plan.action = Plan::Action::kUnread;
      continue;
    }
    if (read_flag == 0) {
      plan.action = Plan::Action::kUnread;
      continue;
    }
    // Sparse columns live in the sparse vector, the column set nowhere:
    // neither moves the running offsets.
    if (computed_ && computed_->Info().IsColumnSet(i)) {
      plan.action = Plan::Action::kColumnSet;
      continue;
    }
    if (computed_ && computed_->Info().IsSparse(i) && column_id != 0) {
      plan.action = Plan::Action::kSparse;
      plan.column_id = column_id;
      sparse_columns_.push_back(i);
      sparse_index_.emplace(column_id, i);
      continue;
    }
    // A computed column the server does not store has no bytes in the
    // record: it moves neither the running offsets nor the null bits.
    const bool derived = computed_ && computed_->Info().IsComputed(i) && !computed_->Info().IsPersisted(i);
    if (place.reference == 0 || derived) {
      plan.action = Plan::Action::kFormula;
      continue;
    }

    // Where the column would sit if the catalogue gave no place: bit columns
    // share one byte per eight, reserved by the first of the eight.
    const bool new_bit_byte = bit_type && running_bits % 8 == 0;
    const std::int64_t running_place =
        bit_type ? (new_bit_byte ? running_fixed : bit_byte) : (fixed_type ? running_fixed : running_variable);

    std::int64_t d = place.reference;
    std::int64_t c = place.leaf;
    std::int64_t bit = place.bit;
    if (d == -1) {
      c = running_place;
      d = column_id;
      bit = running_bits % 8;
    }
    if (c == 0) c = running_place;

    if (bit_type) {
      if (new_bit_byte) bit_byte = running_fixed++;
      ++running_bits;
    } else if (fixed_type) {
      running_fixed += max_length;
    } else {
      --running_variable;
    }
    plan.d = d;
    plan.c = c;
    plan.bit = bit;
    ++stored_columns;
  }
  sparse_only_ = !sparse_columns_.empty() && stored_columns == 0;
  sparse_seen_.resize(count);
}

RowDecoder::~RowDecoder() = default;

bool RowDecoder::MarkUnstored(const Plan& plan, ITEM& item) {
  if (plan.action == Plan::Action::kUnread) {
    item.SetMarker(kNullMarker, 1);
    return true;
  }
  if (plan.action == Plan::Action::kFormula) {
    item.SetMarker(kFormulaMarker, 1);
    return true;
  }
  return false;
}

bool RowDecoder::DecodeInto(ByteSpan page, std::size_t row_offset, std::vector<ITEM>& values) {
  page = page.first(std::min(page.size(), kPageSize));
  unreadable_values_ = 0;
  if (context_.version_family != 0 && row_offset < page.size() && IsCompressedRecord(page[row_offset]))
    return DecodeCompressed(page, row_offset, values);
  RowLayout& row = *layout_;
  // Without a null bitmap, a table of sparse columns alone keeps its own
  // record layout.
  const bool sparse_only =
      sparse_only_ && row_offset < page.size() && (page[row_offset] & kHasNullBitmap) == 0;
  if (!(sparse_only ? ReadSparseOnlyLayout(page, row_offset, row) : ReadRowLayout(page, row_offset, row))) {
    values.clear();
    return false;
  }

  const auto fixed_end = static_cast<std::int64_t>(row.fixed_end);
  const auto variable_count = static_cast<std::int64_t>(row.variables.size());
  values.resize(plan_.size());
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    const Plan& plan = plan_[i];
    ITEM& item = values[i];
    if (MarkUnstored(plan, item)) continue;
    if (plan.action == Plan::Action::kSparse || plan.action == Plan::Action::kColumnSet) continue;
    const std::int64_t d = plan.d;
    std::int64_t c = plan.c;

    // A column added after the row was written lies beyond the row's own
    // column count: it is NULL, not bytes found elsewhere in the row.
    if (context_.version_family != 0 && d > row.column_count) {
      SetNull(item);
      continue;
    }

    if (c > fixed_end) c &= 0xFF;

    bool known_not_null = false;
    if (row.has_bitmap) {
      const std::int64_t null_bit = d < 1 ? static_cast<std::int64_t>(i) : d - 1;
      if (null_bit < static_cast<std::int64_t>(row.null_bits.size())) {
        if (row.null_bits[null_bit] != 0) {
          SetNull(item);
          continue;
        }
        known_not_null = true;
      }
    }

    if (c >= 1) {
      ReadFixedColumnInto(item, page, row_offset, c, plan.type, plan.max_length, plan.bit);
      continue;
    }
    const std::int64_t k = -c;
    if (k > variable_count) {
      // Trailing NULL variable columns are left out of the offset array, and
      // columns added later are absent from older rows: either way NULL.
      SetNull(item);
      continue;
    }
    // A zero-length string or binary value the null bitmap says is not NULL
    // is an empty value; reading it as NULL would lose '' on the way out.
    const VariableColumn entry = k >= 1 ? row.variables[static_cast<std::size_t>(k - 1)] : VariableColumn{};
    if (known_not_null && HoldsEmptyValues(plan.type) && !entry.pointer && entry.start == entry.end &&
        entry.start > 0 && entry.end < static_cast<std::int32_t>(kPageSize)) {
      item.SetEmptyValue();
      continue;
    }
    ReadVariableColumnInto(item, page, row_offset, static_cast<std::int32_t>(k), row.variables, plan.type, context_);
  }
  if (!sparse_columns_.empty()) FillSparse(page, row_offset, values);
  if (computed_) computed_->FillRow(table_, values);
  return true;
}

// The sparse vector is the record's last variable column, a complex one.
void RowDecoder::FillSparse(ByteSpan page, std::size_t row_offset, std::vector<ITEM>& values) {
  for (const std::size_t i : sparse_columns_) SetNull(values[i]);
  column_set_.Clear();
  ByteSpan vector;
  if (!layout_->variables.empty()) {
    const VariableColumn& last = layout_->variables.back();
    if (last.pointer && 0 < last.start && last.start <= last.end && row_offset <= page.size() &&
        static_cast<std::size_t>(last.end) <= page.size() - row_offset)
      vector = page.subspan(row_offset + static_cast<std::size_t>(last.start),
                            static_cast<std::size_t>(last.end - last.start));
  }
  std::string why;
  bool whole = true;
  if (IsSparseVector(vector)) {
    whole = ReadSparseVector(vector, sparse_values_, why);
    std::fill(sparse_seen_.begin(), sparse_seen_.end(), 0);
    for (std::size_t k = 0; whole && k < sparse_values_.size(); ++k) {
      const SparseValue& value = sparse_values_[k];
      const auto it = sparse_index_.find(value.column_id);
      // A column dropped since the row was written has nothing to show.
      if (it == sparse_index_.end()) continue;
      if (sparse_seen_[it->second]) {
        why = "its sparse vector holds column " + std::to_string(value.column_id) + " twice";
        whole = false;
        break;
      }
      sparse_seen_[it->second] = 1;
      SparseItem(plan_[it->second], value, values[it->second]);
    }
  }
  if (!whole) {
    const std::string marker = "<value not readable: " + why + ">";
    for (const std::size_t i : sparse_columns_) values[i].SetMarker(marker, 1);
  }
  const ColumnDescriptorSet& cols = table_.Columns();
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (plan_[i].action != Plan::Action::kColumnSet) continue;
    if (!whole) {
      values[i].SetMarker("<value not readable: " + why + ">", 1);
      continue;
    }
    if (column_set_.Empty()) {
      for (const std::size_t k : sparse_columns_) {
        const Plan& plan = plan_[k];
        column_set_.Add(k < cols.names.size() ? cols.names[k] : std::string(), values[k],
                        ExportColumn{static_cast<std::int32_t>(plan.type), static_cast<std::int16_t>(plan.max_length),
                                     plan.precision, plan.scale});
      }
    }
    column_set_.Store(values[i]);
  }
}

void RowDecoder::SparseItem(const Plan& plan, const SparseValue& value, ITEM& item) {
  if (value.pointer) {
    item.SetRaw(value.bytes, 1);
    item.literal = 0;
    if (context_.large_value) context_.large_value(item, plan.type);
    return;
  }
  const std::size_t size = value.bytes.size();
  if (plan.type == kBitType) {
    if (size != 1) {
      item.SetMarker("<value not readable: its sparse bit value has " + std::to_string(size) + " bytes>", 1);
      return;
    }
    const std::uint8_t bit = value.bytes[0] != 0 ? 1 : 0;
    item.SetRaw(ByteSpan(&bit, 1), 0);
    item.literal = 0;
    return;
  }
  if (IsFixedLengthType(plan.type)) {
    // Fixed-length character and binary values may come trimmed; every
    // other fixed type takes exactly its width.
    const bool padded = plan.type == 173 || plan.type == 175 || plan.type == 239;
    if (size == 0 || size > plan.max_length || (!padded && size != plan.max_length)) {
      item.SetMarker("<value not readable: its sparse value has " + std::to_string(size) + " bytes where the type takes " +
                         std::to_string(plan.max_length) + ">",
                     1);
      return;
    }
  } else if (size == 0) {
    if (HoldsEmptyValues(plan.type) || plan.type == kXmlType)
      item.SetEmptyValue();
    else
      SetNull(item);
    return;
  }
  item.SetRaw(value.bytes, 0);
  item.literal = 0;
}

bool RowDecoder::CompressedBytes(const Plan& plan, const CompressedColumn& column, std::size_t index,
                                 std::vector<std::uint8_t>& out, std::string& why) {
  ByteSpan stored = column.bytes;
  if (column.kind == static_cast<std::uint8_t>(CdKind::kPageSymbol)) {
    const std::optional<std::uint16_t> number = PageSymbolNumber(stored);
    const std::optional<ByteSpan> symbol = number ? dictionary_.Symbol(*number) : std::nullopt;
    if (!symbol) {
      why = "it names a page dictionary entry the page does not have";
      return false;
    }
    stored = *symbol;
  }
  if (column.kind == static_cast<std::uint8_t>(CdKind::kEmpty))
    whole_.clear();
  else if (!dictionary_.Expand(index, stored, whole_, why))
    return false;
  return ExpandCompressedValue(CompressedColumnType{plan.type, plan.max_length, plan.precision, plan.scale},
                               ByteSpan(whole_), out, why);
}

bool RowDecoder::DecodeCompressed(ByteSpan page, std::size_t row_offset, std::vector<ITEM>& values) {
  if (!ReadCompressedRecord(page, row_offset, compressed_)) {
    values.clear();
    return false;
  }
  if (!dictionary_.Holds(page)) dictionary_ok_ = dictionary_.Read(page);
  const std::size_t count = compressed_.columns.size();
  values.resize(plan_.size());
  std::string why;
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    const Plan& plan = plan_[i];
    ITEM& item = values[i];
    if (MarkUnstored(plan, item)) continue;
    // The server does not compress a table with sparse columns.
    if (plan.action == Plan::Action::kSparse || plan.action == Plan::Action::kColumnSet) {
      SetNull(item);
      continue;
    }
    // The descriptors follow the physical columns; one past the record's
    // count was added after the row was written.
    if (plan.d < 1 || static_cast<std::uint64_t>(plan.d) > count) {
      SetNull(item);
      continue;
    }
    const std::size_t index = static_cast<std::size_t>(plan.d - 1);
    const CompressedColumn& column = compressed_.columns[index];
    const auto kind = static_cast<CdKind>(column.kind);
    if (kind == CdKind::kNull) {
      SetNull(item);
      continue;
    }
    if (kind == CdKind::kBitOne) {
      const std::uint8_t one = 1;
      item.SetRaw(ByteSpan(&one, 1), 0);
      item.literal = 0;
      continue;
    }
    if (kind == CdKind::kEmpty && IsVariableLengthStringType(plan.type)) {
      item.SetEmptyValue();
      continue;
    }
    if (column.off_row) {
      item.SetRaw(column.bytes, 1);
      item.literal = 0;
      if (context_.large_value) context_.large_value(item, plan.type);
      continue;
    }
    const bool made_whole = dictionary_ok_ ? CompressedBytes(plan, column, index, expanded_, why)
                                           : (why = "its page's compression information is damaged", false);
    if (!made_whole) {
      item.SetMarker("<value not readable: " + why + ">", 1);
      ++unreadable_values_;
      continue;
    }
    if (expanded_.empty()) {
      item.SetEmptyValue();
      continue;
    }
    item.SetRaw(ByteSpan(expanded_), 0);
    item.literal = 0;
  }
  if (computed_) computed_->FillRow(table_, values);
  return true;
}

void ParseRowValues(ByteSpan page, std::size_t row_offset, const TableStore& table,
                    const RowDecodeContext& context, std::vector<ITEM>& out) {
  RowDecoder decoder(table, context);
  std::vector<ITEM> values;
  if (!decoder.DecodeInto(page, row_offset, values)) return;
  for (ITEM& value : values) out.push_back(std::move(value));
}

}  // namespace vx
