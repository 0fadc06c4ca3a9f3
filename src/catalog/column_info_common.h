// Pieces shared by the column builders of the three version families: the
// working column sequences of one object, grouping catalogue rows by
// object, and writing an object's descriptor file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/column_info.h"
#include "storage/table_store.h"

namespace vx::column_info {

// The descriptor sequences of one object while its rows are read.
struct WorkingColumns {
  std::vector<std::uint32_t> type_codes;
  std::vector<std::uint32_t> max_lengths;
  std::vector<std::string> names;
  std::vector<std::uint32_t> column_ids;
  std::vector<std::int16_t> physical_refs;
  std::vector<std::uint8_t> precisions;
  std::vector<std::uint8_t> scales;
  std::vector<std::int32_t> read_flags;
  std::vector<std::int16_t> leaf_offsets;
  std::vector<std::uint8_t> bit_positions;
  std::vector<std::uint32_t> physical_ids;
  std::vector<std::int32_t> seeds;
  std::vector<std::int32_t> increments;
  // Computed columns: kComputedColumn / kPersistedColumn and the definition
  // text, one entry per column.
  std::vector<std::uint8_t> computed_flags;
  std::vector<std::string> definitions;
  std::uint64_t allocation_unit = 0;
  std::uint32_t largest_column_id = 0;

  std::size_t Count() const { return type_codes.size(); }
};

// The rows of one object in the catalogue table that lists columns.
struct ObjectRows {
  std::uint32_t object_id = 0;
  std::vector<std::size_t> rows;
};

// Groups the store's rows by their `id_column`, objects in order of first
// appearance and each object's rows in row order, so an object whose rows
// are interrupted by another's still gets all its columns, first run first.
// False when stopped.
bool GroupRowsByObject(TableStore& store, const char* id_column, const StopCallback& stop,
                       std::vector<ObjectRows>& out);

// Identity from the value bytes of autoval / idtval: three fields of the
// column's width w (last value, increment, seed) and a status byte, so 13
// bytes for an int column. A NULL (read as the 12-byte marker) or a value of
// another shape gives none; `require_status` also wants a non-zero status.
void ReadIdentity(const std::optional<ITEM>& value, std::uint32_t type_code, bool require_status,
                  std::int32_t& seed, std::int32_t& increment);

// Status bits of a catalogue row: 0 unless the column holds a value of 2 or
// 4 bytes (a NULL read as its marker carries no bits).
std::int32_t StatusBits(const SystemRow& row, const char* column);

// The text of a definition kept as bytes: single-byte text in the database
// code page unless a zero byte cuts that short, then UTF-16LE.
std::string DefinitionText(ByteSpan bytes);

// A column's type as SysColPars stores it: a (max) length reads 65535.
struct StoredColumnType {
  std::uint32_t type_code = 0;
  std::uint32_t max_length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;

  bool operator==(const StoredColumnType&) const = default;
};

// The type a rowset column's type info (SysRSCols.ti) packs: the type code in
// the low byte; above it the maximum length of the variable types (0 for
// max), precision and scale of decimal and numeric, or the scale of time,
// datetime2 and datetimeoffset. Fixed-size types carry nothing more.
StoredColumnType TypeFromRowsetTypeInfo(std::uint32_t type_info);

// Builds the descriptor of one object and writes its file; false (with the
// error reported) when the file cannot be written.
bool WriteDescriptor(std::uint32_t object_id, const WorkingColumns& columns, const ColumnBuildContext& context);

}  // namespace vx::column_info
