// A row's sparse vector: the values of its non-NULL sparse columns, kept
// together as one complex variable-length column at the end of the record.
//
// Layout, little-endian: complex-column id (u16, 5), count n (u16), n column
// ids (u16, as the catalogue numbers the table's columns), n end offsets
// (u16, from the start of the vector; bit 15 marks a value kept off the
// row, as in a record's offset array), then the values one after another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

inline constexpr std::uint16_t kSparseVectorId = 5;

struct SparseValue {
  std::uint16_t column_id = 0;
  ByteSpan bytes;        // a view into the vector
  bool pointer = false;  // the bytes point to data kept elsewhere
};

// True when the bytes start with the sparse vector's complex-column id.
bool IsSparseVector(ByteSpan bytes);

// Splits a vector into its values. False, with `why` saying what breaks
// the layout, when a count, offset or column id does not fit the bytes;
// `out` is then empty.
bool ReadSparseVector(ByteSpan bytes, std::vector<SparseValue>& out, std::string& why);

}  // namespace vx
