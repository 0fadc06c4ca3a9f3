// A user table's columns as the catalogue describes them, and where the
// row decoder finds each one in a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/sql_type.h"

namespace vx::api {

// Where a column lives in a record.
struct ColumnPlace {
  // The physical column the column refers to: 0 none stored, -1 unknown.
  std::int32_t reference = 0;
  // That physical column's leaf offset (> 0 fixed offset, < 0 the variable
  // column's ordinal) and bit position, when it was found.
  std::optional<std::int32_t> leaf_offset;
  std::optional<std::uint8_t> bit_position;
};

struct Column {
  std::string name;
  std::uint32_t type_code = 0;  // as stored: xtype / system_type_id
  SqlType type = SqlType::kUnknown;
  std::uint32_t max_length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  std::uint32_t column_id = 0;
  // Identity columns have a non-zero increment.
  std::int32_t identity_seed = 0;
  std::int32_t identity_increment = 0;
  ColumnPlace place;
  // A computed column: its value comes from `definition` (T-SQL, as the
  // catalogue keeps it); a persisted one is also stored in the record.
  bool computed = false;
  bool persisted = false;
  std::string definition;
  // A sparse column (its value comes from the row's sparse vector), and the
  // column set (XML of the row's sparse values, made by the server: a
  // restore leaves it out and fills the sparse columns instead).
  bool sparse = false;
  bool column_set = false;

  bool IsIdentity() const { return identity_increment != 0; }
};

struct TableSchema {
  std::uint32_t object_id = 0;
  std::string label;  // schema.name
  std::vector<Column> columns;

  std::size_t ColumnCount() const { return columns.size(); }
  std::optional<std::size_t> ColumnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].name == name) return i;
    return std::nullopt;
  }
};

}  // namespace vx::api
