#include "records/variant_base_type.h"

#include <algorithm>

namespace vx {
namespace {

// The header: base type, version, then per type its scale (time family),
// precision and scale (decimal, numeric), or its declared length in bytes
// (binary types; character types follow it with their collation).
constexpr std::size_t kBinaryData = 4;
constexpr std::size_t kCharacterData = 8;

// The declared length in characters, or the stored data's when the header
// does not hold a usable one.
std::string LengthText(ByteSpan b, std::size_t data_offset, std::size_t unit, std::size_t longest) {
  std::size_t length = U16(b, 2) / unit;
  if (length == 0 || length > longest) {
    const std::size_t data = b.size() > data_offset ? b.size() - data_offset : 0;
    length = std::clamp<std::size_t>((data + unit - 1) / unit, 1, longest);
  }
  return "(" + std::to_string(length) + ")";
}

}  // namespace

std::string VariantBaseTypeName(ByteSpan b) {
  if (b.size() < 2) return {};
  const std::uint8_t base = b[0];
  switch (base) {
    case 48: return "tinyint";
    case 52: return "smallint";
    case 56: return "int";
    case 127: return "bigint";
    case 59: return "real";
    case 62: return "float";
    case 60: return "money";
    case 122: return "smallmoney";
    case 58: return "smalldatetime";
    case 61: return "datetime";
    case 36: return "uniqueidentifier";
    case 104: return "bit";
    case 40: return "date";
    case 41: case 42: case 43: {
      if (b.size() < 3) return {};
      const char* name = base == 41 ? "time" : base == 42 ? "datetime2" : "datetimeoffset";
      return std::string(name) + "(" + std::to_string(std::min<int>(b[2], 7)) + ")";
    }
    case 106: case 108: {
      if (b.size() < 4) return {};
      const int precision = b[2];
      const int scale = b[3];
      if (precision < 1 || precision > 38 || scale > precision) return {};
      return std::string(base == 106 ? "decimal(" : "numeric(") + std::to_string(precision) + "," +
             std::to_string(scale) + ")";
    }
    case 173: return b.size() < kBinaryData ? std::string() : "binary" + LengthText(b, kBinaryData, 1, 8000);
    case 165: return b.size() < kBinaryData ? std::string() : "varbinary" + LengthText(b, kBinaryData, 1, 8000);
    case 175: return b.size() < kCharacterData ? std::string() : "char" + LengthText(b, kCharacterData, 1, 8000);
    case 167: return b.size() < kCharacterData ? std::string() : "varchar" + LengthText(b, kCharacterData, 1, 8000);
    case 239: return b.size() < kCharacterData ? std::string() : "nchar" + LengthText(b, kCharacterData, 2, 4000);
    case 231: return b.size() < kCharacterData ? std::string() : "nvarchar" + LengthText(b, kCharacterData, 2, 4000);
    default: return {};
  }
}

}  // namespace vx
