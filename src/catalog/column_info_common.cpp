#include "catalog/column_info_common.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "catalog/column_descriptor_file.h"
#include "records/computed_columns.h"
#include "support/code_page.h"
#include "support/text.h"

namespace vx::column_info {

bool GroupRowsByObject(TableStore& store, const char* id_column, const StopCallback& stop,
                       std::vector<ObjectRows>& out) {
  std::unordered_map<std::uint32_t, std::size_t> slot_of;
  std::size_t k = 0;
  return WalkSystemRows(store, stop, [&](const SystemRow& row) {
    const auto id = static_cast<std::uint32_t>(row.Int32(id_column));
    auto [it, added] = slot_of.try_emplace(id, out.size());
    if (added) out.push_back(ObjectRows{id, {}});
    out[it->second].rows.push_back(k++);
  });
}

namespace {

// One identity field of width w: little-endian two's complement, or for
// decimal and numeric a sign byte (1 = positive) and the magnitude.
std::int32_t IdentityField(ByteSpan field, std::uint32_t type_code) {
  constexpr std::uint32_t kDecimal = 106, kNumeric = 108, kTinyint = 48;
  std::int64_t v = 0;
  if (type_code == kDecimal || type_code == kNumeric) {
    if (field.size() < 2) return 0;
    std::uint64_t magnitude = 0;
    for (std::size_t i = 1; i < field.size() && i <= 8; ++i) magnitude |= std::uint64_t{field[i]} << (8 * (i - 1));
    v = static_cast<std::int64_t>(std::min<std::uint64_t>(magnitude, INT32_MAX));
    if (field[0] == 0) v = -v;
  } else if (field.size() == 1) {
    v = type_code == kTinyint ? field[0] : static_cast<std::int8_t>(field[0]);
  } else if (field.size() == 2) {
    v = I16(field, 0);
  } else if (field.size() == 4) {
    v = I32(field, 0);
  } else if (field.size() == 8) {
    v = I64(field, 0);
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void ReadIdentity(const std::optional<ITEM>& value, std::uint32_t type_code, bool require_status,
                  std::int32_t& seed, std::int32_t& increment) {
  seed = 0;
  increment = 0;
  if (!value) return;
  const ByteSpan bytes(value->bytes.data(), std::min<std::size_t>(value->length, value->bytes.size()));
  if (bytes.size() < 4 || (bytes.size() - 1) % 3 != 0) return;
  const std::size_t w = (bytes.size() - 1) / 3;
  if (require_status && bytes[3 * w] == 0) return;
  increment = IdentityField(bytes.subspan(w, w), type_code);
  seed = IdentityField(bytes.subspan(2 * w, w), type_code);
}

std::int32_t StatusBits(const SystemRow& row, const char* column) {
  const auto item = row.Item(column);
  if (!item || item->literal != 0 || item->IsNullMarker()) return 0;
  const ByteSpan bytes(item->bytes.data(), std::min<std::size_t>(item->length, item->bytes.size()));
  if (bytes.size() == 2) return I16(bytes, 0);
  if (bytes.size() == 4) return I32(bytes, 0);
  return 0;
}

std::string DefinitionText(ByteSpan bytes) {
  const CodePageText single = DecodeAnsi(bytes);
  if (!single.stopped_at_zero && !single.failed) return single.text;
  return Utf16ToUtf8(bytes.first(bytes.size() & ~std::size_t{1}), true);
}

StoredColumnType TypeFromRowsetTypeInfo(std::uint32_t type_info) {
  const std::uint32_t code = type_info & 0xFFu;
  const std::uint32_t high = type_info >> 8;
  const auto low_byte = static_cast<std::uint8_t>(high & 0xFFu);
  const auto second_byte = static_cast<std::uint8_t>((high >> 8) & 0xFFu);
  constexpr std::uint32_t kMax = 65535;  // length -1 as the column rows read
  // time, datetime2 and datetimeoffset: the time part takes 3 to 5 bytes by scale.
  const std::uint8_t time_scale = std::min<std::uint8_t>(low_byte, 7);
  const std::uint32_t time_bytes = time_scale <= 2 ? 3 : (time_scale <= 4 ? 4 : 5);
  auto timed = [&](std::uint32_t extra_bytes, std::uint8_t base_precision) {
    const auto precision = static_cast<std::uint8_t>(time_scale == 0 ? base_precision : base_precision + 1 + time_scale);
    return StoredColumnType{code, time_bytes + extra_bytes, precision, time_scale};
  };
  switch (code) {
    case 48: return {code, 1, 3, 0};     // tinyint
    case 52: return {code, 2, 5, 0};     // smallint
    case 56: return {code, 4, 10, 0};    // int
    case 127: return {code, 8, 19, 0};   // bigint
    case 104: return {code, 1, 1, 0};    // bit
    case 59: return {code, 4, 24, 0};    // real
    case 62: return {code, 8, 53, 0};    // float
    case 60: return {code, 8, 19, 4};    // money
    case 122: return {code, 4, 10, 4};   // smallmoney
    case 58: return {code, 4, 16, 0};    // smalldatetime
    case 61: return {code, 8, 23, 3};    // datetime
    case 40: return {code, 3, 10, 0};    // date
    case 41: return timed(0, 8);         // time
    case 42: return timed(3, 19);        // datetime2
    case 43: return timed(5, 26);        // datetimeoffset
    case 36: return {code, 16, 0, 0};    // uniqueidentifier
    case 189: return {code, 8, 0, 0};    // timestamp
    case 98: return {code, 8016, 0, 0};  // sql_variant
    case 241: return {code, kMax, 0, 0};  // xml
    case 106:
    case 108: {  // decimal, numeric
      const std::uint8_t p = low_byte;
      const std::uint32_t bytes = p <= 9 ? 5 : (p <= 19 ? 9 : (p <= 28 ? 13 : 17));
      return {code, bytes, p, second_byte};
    }
    default: {
      // char, varchar, nchar, nvarchar, binary, varbinary, and the text
      // pointers of text, ntext and image (16).
      const std::uint32_t length = high & 0xFFFFu;
      return {code, length == 0 ? kMax : length, 0, 0};
    }
  }
}

bool WriteDescriptor(std::uint32_t object_id, const WorkingColumns& w, const ColumnBuildContext& context) {
  TableStore descriptor;
  descriptor.SetColumns("usertable", w.type_codes, w.names, w.max_lengths, w.column_ids, w.physical_refs,
                        w.precisions, w.scales, w.read_flags);
  // References are kept whole: from 2005 on there is one per column id.
  if (w.physical_refs.size() > w.Count()) descriptor.SetPhysicalRefs(w.physical_refs);
  descriptor.SetPhysicalColumns(w.leaf_offsets, w.bit_positions, w.physical_ids);
  descriptor.SetInRowAllocationUnit(w.allocation_unit);
  descriptor.SetIdentityValues(w.seeds, w.increments);
  // The file takes the computed columns from the store they are attached to.
  AttachComputedColumns(descriptor, ComputedColumnInfo{w.computed_flags, w.definitions});
  std::string error;
  const bool saved = SaveColumnDescriptor(descriptor, ColumnInfoFilePath(object_id), error);
  DetachComputedColumns(descriptor);
  if (saved) return true;
  if (context.report_error) context.report_error(error);
  return false;
}

}  // namespace vx::column_info
