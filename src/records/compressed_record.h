// Reading a record kept in the compressed (CD) layout of row- and
// page-compressed tables into its columns' stored bytes, before the values
// are expanded to their ordinary forms.
//
// The layout, as read here:
//   header byte: 0x01 marks the compressed layout, bits 1-3 the record type
//     (as in an ordinary record), 0x20 a long data region, 0x40 a
//     versioning tag after the record;
//   column count: one byte, or two (big-endian, 15 bits) when the first has
//     its high bit set;
//   CD array: one 4-bit descriptor per column, the first column in the low
//     half of the first byte;
//   short data region: a cluster array of (count - 1) / 30 bytes (the short
//     bytes of each full 30-column cluster), then the 1..8-byte values in
//     column order;
//   long data region (with 0x20): a flags byte (0x01 two-byte offsets, 0x02
//     some value is kept off the row), a two-byte entry count, one two-byte
//     end offset per long value (bit 15: kept off the row) counted from the
//     start of the long data, a cluster array of (count - 1) / 30 bytes (the
//     long values of each full cluster), then the long data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

// The 4-bit column descriptors.
enum class CdKind : std::uint8_t {
  kNull = 0,
  kEmpty = 1,  // the type's empty value: 0, '' or a zero bit
  // 2..9: a short value of 1..8 bytes
  kLong = 10,
  kBitOne = 11,
  kPageSymbol = 12,  // a value of the page dictionary, named in the short data
};

inline constexpr std::uint8_t kCompressedRecordFlag = 0x01;

// True when a record's first byte marks the compressed layout.
inline bool IsCompressedRecord(std::uint8_t header) { return (header & kCompressedRecordFlag) != 0; }

struct CompressedColumn {
  std::uint8_t kind = 0;  // a CdKind value, 2..9 for short values
  ByteSpan bytes;         // the stored bytes (a page symbol: its number's bytes)
  bool off_row = false;   // a long value that points to data kept elsewhere
};

struct CompressedRecord {
  std::uint8_t header = 0;
  std::vector<CompressedColumn> columns;
  std::size_t end = 0;  // record offset just past the data
};

// Reads the record at `offset` of `page`. False when the record breaks the
// layout (counts or lengths running outside the page or contradicting each
// other); `out` is then left partly filled and must not be used.
bool ReadCompressedRecord(ByteSpan page, std::size_t offset, CompressedRecord& out);

// The number of a page symbol: one byte below 0x80, otherwise two bytes
// (big-endian, the high bit cleared). Nothing when the bytes are cut short.
std::optional<std::uint16_t> PageSymbolNumber(ByteSpan bytes);

}  // namespace vx
