#include "writers/restore_values.h"

namespace vx {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string QuoteSqlName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '\0') c = '_';
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

std::string QuoteSqlText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\0') continue;
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

ValueClass ValueClassOf(const api::Column& column) {
  using api::SqlType;
  switch (column.type) {
    case SqlType::kTinyInt: case SqlType::kSmallInt: case SqlType::kInt: case SqlType::kBigInt: case SqlType::kBit:
      return ValueClass::kInteger;
    case SqlType::kDecimal: case SqlType::kNumeric: case SqlType::kMoney: case SqlType::kSmallMoney:
      return ValueClass::kExact;
    case SqlType::kFloat: case SqlType::kReal:
      return ValueClass::kReal;
    case SqlType::kBinary: case SqlType::kVarBinary: case SqlType::kImage: case SqlType::kTimestamp:
    case SqlType::kClr:
      return ValueClass::kBinary;
    default:
      return ValueClass::kText;
  }
}

void HexToBytes(std::string_view hex, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
}

}  // namespace vx
