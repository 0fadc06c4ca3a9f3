#include "records/column_set_xml.h"

#include "support/text.h"

namespace vx {

namespace {

constexpr std::int32_t kXmlType = 241;

bool NameStart(char16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && (c < 0xD800 || c > 0xDFFF));
}
bool NameChar(char16_t c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#x0D;"; break;
      default: out.push_back(c);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Base64 of the bytes spelled by lower-case hex digits (the export text of
// a binary value).
void AppendBase64OfHex(std::string& out, std::string_view hex) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint32_t group = 0;
  int held = 0;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    group = (group << 8) | static_cast<std::uint32_t>(hi * 16 + lo);
    if (++held == 3) {
      for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(group >> s) & 63]);
      group = 0;
      held = 0;
    }
  }
  if (held == 0) return;
  group <<= 8 * (3 - held);
  out.push_back(kAlphabet[(group >> 18) & 63]);
  out.push_back(kAlphabet[(group >> 12) & 63]);
  out.push_back(held == 2 ? kAlphabet[(group >> 6) & 63] : '=');
  out.push_back('=');
}

}  // namespace

std::string XmlElementName(std::string_view column_name) {
  const std::u16string units = Utf8ToUtf16(column_name);
  std::string name;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    // "_x" would read as the start of an escape: its underscore is escaped.
    const bool escape_underscore = c == '_' && i + 1 < units.size() && units[i + 1] == 'x';
    if (!escape_underscore && (i == 0 ? NameStart(c) : NameChar(c))) {
      if (c < 0x80) {
        name.push_back(static_cast<char>(c));
      } else {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)};
        AppendUtf16AsUtf8(name, ByteSpan(b, 2));
      }
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    name += "_x";
    for (int s = 12; s >= 0; s -= 4) name.push_back(kHex[(c >> s) & 15]);
    name += "_";
  }
  return name;
}

void ColumnSetXml::Add(std::string_view column_name, const ITEM& value, const ExportColumn& column) {
  FormatExportValueInto(value, column, value_);
  if (value_.IsNull()) return;
  const std::string name = XmlElementName(column_name);
  text_ += "<" + name + ">";
  if (column.type_code == kXmlType && value_.kind == ExportKind::kText)
    text_ += value_.text;
  else if (value_.kind == ExportKind::kBinary)
    AppendBase64OfHex(text_, value_.text);
  else
    AppendEscaped(text_, value_.text);
  text_ += "</" + name + ">";
}

void ColumnSetXml::Store(ITEM& item) const {
  if (text_.empty()) {
    item.SetMarker(kNullMarker, 0);
    return;
  }
  std::string bytes = "\xFF\xFE";
  AppendUtf16Bytes(bytes, text_);
  item.SetRaw(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  item.literal = 0;
}

}  // namespace vx
