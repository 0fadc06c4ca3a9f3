// Decoder for the LZ77+Huffman form of the Xpress compression format, the
// codec inside compressed SQL Server backups.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

class XpressHuffmanDecoder {
 public:
  // Decodes `in` into exactly out.size() bytes. Returns empty on success,
  // else a one-line reason; `out` then holds no meaningful data.
  std::string Decode(ByteSpan in, std::span<std::uint8_t> out);

 private:
  // Builds the 15-bit lookup table from the 256-byte table of code lengths.
  std::string BuildTable(ByteSpan lengths);

  // Per 15-bit prefix: symbol in the low 9 bits, code length above; kNoCode
  // where no code of the table starts with that prefix.
  static constexpr std::uint16_t kNoCode = 0xFFFF;
  std::vector<std::uint16_t> table_;
};

}  // namespace vx
