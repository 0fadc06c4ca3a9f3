#include "records/export_value.h"

#include <bit>
#include <optional>

#include "records/binary_xml.h"
#include "records/value_parts.h"
#include "support/code_page.h"
#include "support/text.h"

namespace vx {
namespace {

ExportValue Null() { return {}; }

ExportValue Make(ExportKind kind, std::string text) { return ExportValue{kind, std::move(text)}; }

ExportValue Maybe(ExportKind kind, std::optional<std::string> text) {
  return text ? Make(kind, std::move(*text)) : Null();
}

// Single-byte text through the code page, zero bytes kept as U+0000.
std::string WholeCharText(ByteSpan bytes) {
  std::string out;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    out += DecodeAnsi(bytes.subspan(start, end - start)).text;
    if (end == bytes.size()) break;
    out.push_back('\0');
    start = end + 1;
  }
  return out;
}

std::string WholeUtf16Text(ByteSpan bytes) { return Utf16ToUtf8(bytes, false); }

ExportValue Integer(ByteSpan b) {
  switch (b.size()) {
    case 1: return Make(ExportKind::kNumber, std::to_string(U8(b, 0)));
    case 2: return Make(ExportKind::kNumber, std::to_string(I16(b, 0)));
    case 4: return Make(ExportKind::kNumber, std::to_string(I32(b, 0)));
    case 8: return Make(ExportKind::kNumber, std::to_string(I64(b, 0)));
    default: return Null();
  }
}

ExportValue Xml(ByteSpan b) {
  if (auto text = BinaryXmlToText(b)) return Make(ExportKind::kText, std::move(*text));
  return Make(ExportKind::kBinary, HexText(b, false));
}

ExportValue FormatBytes(ByteSpan b, std::int32_t type, int scale);

bool IsNullMarker(ByteSpan b) { return b.size() == 12 && Utf16Text(b) == kNullMarker; }

// sql_variant: base type, version, properties, data.
ExportValue Variant(ByteSpan b) {
  const std::uint8_t base = U8(b, 0);
  auto from = [&](std::size_t offset) { return offset < b.size() ? b.subspan(offset) : ByteSpan(); };
  switch (base) {
    case 48: case 52: case 56: case 127: case 59: case 62: case 60: case 122:
    case 58: case 61: case 36: case 104: case 40:
      return FormatBytes(from(2), base, 0);
    case 41: case 42: case 43:
      return FormatBytes(from(3), base, U8(b, 2));
    case 106: case 108:
      return FormatBytes(from(4), base, U8(b, 3));
    case 165: case 173:
      return FormatBytes(from(4), base, 0);
    case 167: case 175: case 231: case 239:
      return FormatBytes(from(8), base, 0);
    default:
      return Null();
  }
}

ExportValue FormatBytes(ByteSpan b, std::int32_t type, int scale) {
  switch (type) {
    case 48: case 52: case 56: case 127:
      return Integer(b);
    case 104:
      return b.empty() ? Null() : Make(ExportKind::kBoolean, b[0] != 0 ? "1" : "0");
    case 60: case 122:
      return (b.size() == 8 || b.size() == 4) ? Make(ExportKind::kNumber, MoneyText(b)) : Null();
    case 106: case 108:
      return Make(ExportKind::kNumber, ExactDecimalText(b, scale));
    case 62:
      return b.size() == 8 ? Maybe(ExportKind::kNumber, RoundTripDouble(std::bit_cast<double>(U64(b, 0)))) : Null();
    case 59:
      return b.size() == 4 ? Maybe(ExportKind::kNumber, RoundTripFloat(std::bit_cast<float>(U32(b, 0)))) : Null();
    case 40: {
      const auto day = ReadDayNumber(b);
      return day ? Maybe(ExportKind::kText, IsoDate(*day)) : Null();
    }
    case 58: case 61:
      return Maybe(ExportKind::kText, IsoLegacyDateTime(b));
    case 41:
      return Maybe(ExportKind::kText, IsoTime(b, scale));
    case 42:
      return Maybe(ExportKind::kText, IsoDateTime2(b, scale));
    case 43:
      return Maybe(ExportKind::kText, IsoDateTimeOffset(b, scale));
    case 36:
      return Maybe(ExportKind::kText, GuidText(b));
    case 35: case 167: case 175:
      return Make(ExportKind::kText, WholeCharText(b));
    case 99: case 231: case 239: case 256:
      return Make(ExportKind::kText, WholeUtf16Text(b));
    case 34: case 165: case 173: case 189: case 257: case 128: case 129: case 130:
      return Make(ExportKind::kBinary, HexText(b, false));
    case 241:
      return Xml(b);
    case 98:
      return Variant(b);
    default:
      return Null();
  }
}

}  // namespace

ExportValue FormatExportValue(const ITEM& value, const ExportColumn& column) {
  if (value.literal != 0 || value.bytes.empty() || IsNullMarker(ItemBytes(value))) return Null();
  if (value.large_object) {
    const auto data = ReadWholeFile(LargeValuePath(value));
    if (!data) return Null();
    return FormatBytes(*data, column.type_code, column.scale);
  }
  return FormatBytes(ItemBytes(value), column.type_code, column.scale);
}

std::string CsvEscape(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos && !text.empty()) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

std::string CsvField(const ExportValue& value) {
  if (value.IsNull()) return {};
  return CsvEscape(value.text);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string JsonValue(const ExportValue& value) {
  if (value.IsNull()) return "null";
  return JsonString(value.text);
}

}  // namespace vx
