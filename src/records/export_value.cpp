#include "records/export_value.h"

#include <array>
#include <bit>
#include <optional>

#include "records/binary_xml.h"
#include "records/value_parts.h"
#include "support/code_page.h"
#include "support/hex_text.h"
#include "support/text.h"

namespace vx {
namespace {

// Each writer below leaves out.kind kNull and out.text empty when the value
// cannot be read.
bool AppendIntegerBytes(std::string& out, ByteSpan b) {
  switch (b.size()) {
    case 1: AppendInteger(out, U8(b, 0)); return true;
    case 2: AppendInteger(out, I16(b, 0)); return true;
    case 4: AppendInteger(out, I32(b, 0)); return true;
    case 8: AppendInteger(out, I64(b, 0)); return true;
    default: return false;
  }
}

ExportKind AppendBytesText(std::string& t, ByteSpan b, std::int32_t type, int scale);

// sql_variant: base type, version, properties, data.
ExportKind Variant(std::string& t, ByteSpan b) {
  const std::uint8_t base = U8(b, 0);
  auto from = [&](std::size_t offset) { return offset < b.size() ? b.subspan(offset) : ByteSpan(); };
  switch (base) {
    case 48: case 52: case 56: case 127: case 59: case 62: case 60: case 122:
    case 58: case 61: case 36: case 104: case 40:
      return AppendBytesText(t, from(2), base, 0);
    case 41: case 42: case 43:
      return AppendBytesText(t, from(3), base, U8(b, 2));
    case 106: case 108:
      return AppendBytesText(t, from(4), base, U8(b, 3));
    case 165: case 173:
      return AppendBytesText(t, from(4), base, 0);
    case 167: case 175: case 231: case 239:
      return AppendBytesText(t, from(8), base, 0);
    default:
      return ExportKind::kNull;
  }
}

// Appends the value's text to `t`: its kind, or kNull with `t` as it was.
ExportKind AppendBytesText(std::string& t, ByteSpan b, std::int32_t type, int scale) {
  const std::size_t start = t.size();
  ExportKind kind = ExportKind::kNull;
  switch (type) {
    case 48: case 52: case 56: case 127:
      if (AppendIntegerBytes(t, b)) kind = ExportKind::kNumber;
      break;
    case 104:
      if (!b.empty()) {
        t.push_back(b[0] != 0 ? '1' : '0');
        kind = ExportKind::kBoolean;
      }
      break;
    case 60: case 122:
      if (b.size() == 8 || b.size() == 4) {
        AppendMoneyText(t, b);
        kind = ExportKind::kNumber;
      }
      break;
    case 106: case 108:
      AppendExactDecimalText(t, b, scale);
      kind = ExportKind::kNumber;
      break;
    case 62:
      if (b.size() == 8 && AppendRoundTripDouble(t, std::bit_cast<double>(U64(b, 0)))) kind = ExportKind::kNumber;
      break;
    case 59:
      if (b.size() == 4 && AppendRoundTripFloat(t, std::bit_cast<float>(U32(b, 0)))) kind = ExportKind::kNumber;
      break;
    case 40: {
      const auto day = ReadDayNumber(b);
      if (day && AppendIsoDate(t, *day)) kind = ExportKind::kText;
      break;
    }
    case 58: case 61:
      if (AppendIsoLegacyDateTime(t, b)) kind = ExportKind::kText;
      break;
    case 41:
      if (AppendIsoTime(t, b, scale)) kind = ExportKind::kText;
      break;
    case 42:
      if (AppendIsoDateTime2(t, b, scale)) kind = ExportKind::kText;
      break;
    case 43:
      if (AppendIsoDateTimeOffset(t, b, scale)) kind = ExportKind::kText;
      break;
    case 36:
      if (AppendGuidText(t, b)) kind = ExportKind::kText;
      break;
    case 35: case 167: case 175:
      AppendSingleByteText(t, b);
      kind = ExportKind::kText;
      break;
    case 99: case 231: case 239: case 256:
      AppendUtf16AsUtf8(t, b, false);
      kind = ExportKind::kText;
      break;
    case 34: case 165: case 173: case 189: case 257: case 128: case 129: case 130:
      AppendLowerHex(t, b);
      kind = ExportKind::kBinary;
      break;
    case 241:
      if (auto text = BinaryXmlToText(b)) {
        t.append(*text);
        kind = ExportKind::kText;
      } else {
        AppendLowerHex(t, b);
        kind = ExportKind::kBinary;
      }
      break;
    case 98:
      kind = Variant(t, b);
      break;
    default:
      break;
  }
  if (kind == ExportKind::kNull) t.resize(start);
  return kind;
}

void FormatBytes(ByteSpan b, std::int32_t type, int scale, ExportValue& out) {
  out.text.clear();
  out.kind = AppendBytesText(out.text, b, type, scale);
}

}  // namespace

void FormatExportValueInto(const ITEM& value, const ExportColumn& column, ExportValue& out) {
  out.kind = ExportKind::kNull;
  out.text.clear();
  if (value.literal != 0 || value.bytes.empty() || value.IsNullMarker()) return;
  if (value.large_object) {
    const auto data = ReadWholeFile(LargeValuePath(value));
    if (data) FormatBytes(*data, column.type_code, column.scale, out);
    return;
  }
  FormatBytes(ItemBytes(value), column.type_code, column.scale, out);
}

ExportKind AppendStoredValueText(std::string& out, const ITEM& value, const ExportColumn& column) {
  if (value.literal != 0 || value.large_object || value.bytes.empty() || value.IsNullMarker())
    return ExportKind::kNull;
  return AppendBytesText(out, ItemBytes(value), column.type_code, column.scale);
}

bool NeverEscaped(std::int32_t type_code) {
  switch (type_code) {
    case 48: case 52: case 56: case 127: case 104: case 60: case 122: case 106: case 108: case 62: case 59:
    case 40: case 58: case 61: case 41: case 42: case 43: case 36:
    case 34: case 165: case 173: case 189: case 257: case 128: case 129: case 130:
      return true;
    default:
      return false;
  }
}

ExportValue FormatExportValue(const ITEM& value, const ExportColumn& column) {
  ExportValue out;
  FormatExportValueInto(value, column, out);
  return out;
}

void AppendSingleByteText(std::string& out, ByteSpan bytes) {
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    AppendAnsi(out, bytes.subspan(start, end - start));
    if (end == bytes.size()) break;
    out.push_back('\0');
    start = end + 1;
  }
}

namespace {

constexpr auto kCsvSpecial = [] {
  std::array<bool, 256> special{};
  special[','] = special['"'] = special['\r'] = special['\n'] = true;
  return special;
}();

constexpr auto kJsonEscaped = [] {
  std::array<bool, 256> escaped{};
  for (int c = 0; c < 0x20; ++c) escaped[static_cast<std::size_t>(c)] = true;
  escaped['"'] = escaped['\\'] = true;
  return escaped;
}();

bool AnyOf(const std::array<bool, 256>& table, std::string_view text) {
  for (const char c : text)
    if (table[static_cast<unsigned char>(c)]) return true;
  return false;
}

}  // namespace

bool HasCsvSpecial(std::string_view text) { return AnyOf(kCsvSpecial, text); }

bool HasJsonEscape(std::string_view text) { return AnyOf(kJsonEscaped, text); }

void AppendCsvEscaped(std::string& out, std::string_view text) {
  if (!text.empty() && !HasCsvSpecial(text)) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
}

std::string CsvEscape(std::string_view text) {
  std::string out;
  AppendCsvEscaped(out, text);
  return out;
}

std::string CsvField(const ExportValue& value) {
  if (value.IsNull()) return {};
  return CsvEscape(value.text);
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  // Runs of characters that need no escape go in whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kJsonEscaped[c]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendJsonString(out, text);
  return out;
}

void AppendJsonValue(std::string& out, const ExportValue& value) {
  if (value.IsNull()) {
    out += "null";
    return;
  }
  AppendJsonString(out, value.text);
}

std::string JsonValue(const ExportValue& value) {
  if (value.IsNull()) return "null";
  return JsonString(value.text);
}

}  // namespace vx
