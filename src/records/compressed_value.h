// Turning a value as a compressed record stores it back into the bytes an
// ordinary record holds for its type, so that every later step reads both
// alike.
//
// Stored forms, as read here:
//   smallint, int, bigint, money, smallmoney, datetime: the integer (for
//     datetime days * 2^32 + ticks) big-endian in as few bytes as hold it,
//     the top bit of the first byte flipped; tinyint its one byte;
//   date, time, datetime2, datetimeoffset, smalldatetime: the ordinary
//     little-endian bytes read as one unsigned integer, big-endian, leading
//     zero bytes left out;
//   real, float: the ordinary bytes big-endian, trailing zero bytes left out;
//   decimal, numeric: the variable decimal form (a sign-and-exponent byte,
//     then three digits per 10 bits; a negative value has every bit flipped);
//   char, binary, nchar: trailing blanks or zero bytes left out;
//   no bytes at all (the empty descriptor): zero, '' or the blank value.
//   nchar, nvarchar: an odd byte count is Unicode compression (SCSU,
//     support/scsu_decoder.h), an even one plain UTF-16LE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

struct CompressedColumnType {
  std::uint32_t type_code = 0;
  std::uint32_t max_length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
};

// Writes into `out` the ordinary bytes of the value stored as `stored`;
// false, with `why` said, when the stored bytes cannot be such a value.
bool ExpandCompressedValue(const CompressedColumnType& type, ByteSpan stored, std::vector<std::uint8_t>& out,
                           std::string& why);

// True for the types whose empty descriptor means an empty string or binary
// value rather than the type's zero.
bool IsVariableLengthStringType(std::uint32_t type_code);

}  // namespace vx
