#include "records/binary_xml_value.h"

#include <array>
#include <bit>
#include <cstring>

#include "records/value_parts.h"
#include "support/text.h"

namespace vx {

namespace {

enum : std::uint8_t {
  kSmallInt = 0x01,
  kInt = 0x02,
  kReal = 0x03,
  kFloat = 0x04,
  kMoney = 0x05,
  kBit = 0x06,
  kTinyInt = 0x07,
  kBigInt = 0x08,
  kUuid = 0x09,
  kDecimal = 0x0A,
  kNumeric = 0x0B,
  kBinary = 0x0C,
  kChar = 0x0D,
  kNChar = 0x0E,
  kVarBinary = 0x0F,
  kVarChar = 0x10,
  kNVarChar = 0x11,
  kDateTime = 0x12,
  kSmallDateTime = 0x13,
  kSmallMoney = 0x14,
  kText = 0x16,
  kImage = 0x17,
  kNText = 0x18,
  kUdt = 0x1B,
  kFirstNewDateTime = 0x7A,  // time, date and offset forms of the later format
  kLastNewDateTime = 0x7F,
  kXsdTime = 0x81,
  kXsdDateTime = 0x82,
  kXsdDate = 0x83,
  kXsdBinHex = 0x84,
  kXsdBase64 = 0x85,
  kXsdBoolean = 0x86,
  kXsdDecimal = 0x87,
  kXsdByte = 0x88,
  kXsdUnsignedShort = 0x89,
  kXsdUnsignedInt = 0x8A,
  kXsdUnsignedLong = 0x8B,
  kXsdQName = 0x8C,
};

std::string Hex2(std::uint8_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[v >> 4], kDigits[v & 15]};
}

bool Fail(std::string& error, std::uint8_t token, std::size_t at, const char* why) {
  error = "value token 0x" + Hex2(token) + " at offset " + std::to_string(at) + ": " + why;
  return false;
}

void AppendBase64(std::string& out, ByteSpan b) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{b[i]} << 16) | (std::uint32_t{b[i + 1]} << 8) | b[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (const std::size_t left = b.size() - i; left > 0) {
    std::uint32_t v = std::uint32_t{b[i]} << 16;
    if (left == 2) v |= std::uint32_t{b[i + 1]} << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
}

// xs:decimal's canonical text keeps no trailing zeros after the point.
void TrimFraction(std::string& out, std::size_t from) {
  if (out.find('.', from) == std::string::npos) return;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
}

// A count of ten-thousandths (money) as decimal text.
void AppendTenThousandths(std::string& out, std::int64_t v) {
  const std::size_t from = out.size();
  std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  if (v < 0) out.push_back('-');
  out += std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  out += "." + std::string(4 - fraction.size(), '0') + fraction;
  TrimFraction(out, from);
}

}  // namespace

std::optional<std::uint64_t> ReadBinaryXmlCount(ByteSpan bytes, std::size_t& at, int max_bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (at >= bytes.size()) return std::nullopt;
    const std::uint8_t b = bytes[at++];
    if (i == 9 && (b & 0x7E) != 0) return std::nullopt;  // more than 64 bits
    value |= std::uint64_t{b & 0x7Fu} << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return std::nullopt;
}

bool IsBinaryXmlValueToken(std::uint8_t token) {
  return (token >= kSmallInt && token <= kSmallMoney) || (token >= kText && token <= kNText) || token == kUdt ||
         (token >= kFirstNewDateTime && token <= kLastNewDateTime) || (token >= kXsdTime && token <= kXsdQName);
}

bool ReadBinaryXmlValue(ByteSpan bytes, std::size_t& at, std::string& out, XmlValueKind& kind,
                        const std::function<std::optional<std::string>(std::uint64_t)>& qname_text,
                        std::string& error) {
  const std::size_t start = at;
  if (at >= bytes.size()) return Fail(error, 0, at, "missing");
  const std::uint8_t token = bytes[at++];
  kind = XmlValueKind::kTyped;
  // The fixed-size values: `size` bytes after the token.
  auto fixed = [&](std::size_t size) -> std::optional<ByteSpan> {
    if (bytes.size() - at < size) return std::nullopt;
    const ByteSpan v = bytes.subspan(at, size);
    at += size;
    return v;
  };
  // The counted values: a count of units, then the units.
  auto counted = [&](std::size_t unit) -> std::optional<ByteSpan> {
    const auto count = ReadBinaryXmlCount(bytes, at, 10);
    if (!count || *count > (bytes.size() - at) / unit) return std::nullopt;
    const ByteSpan v = bytes.subspan(at, static_cast<std::size_t>(*count) * unit);
    at += v.size();
    return v;
  };
  switch (token) {
    case kNChar: case kNVarChar: case kNText: {
      const auto v = counted(2);
      if (!v) return Fail(error, token, start, "text longer than the value");
      AppendUtf16AsUtf8(out, *v, false);
      kind = XmlValueKind::kString;
      return true;
    }
    case kSmallInt: case kInt: case kBigInt: case kTinyInt: case kXsdByte:
    case kXsdUnsignedShort: case kXsdUnsignedInt: case kXsdUnsignedLong: case kBit: case kXsdBoolean: {
      std::size_t size = 1;
      if (token == kSmallInt || token == kXsdUnsignedShort) size = 2;
      if (token == kInt || token == kXsdUnsignedInt) size = 4;
      if (token == kBigInt || token == kXsdUnsignedLong) size = 8;
      const auto v = fixed(size);
      if (!v) return Fail(error, token, start, "runs past the end");
      switch (token) {
        case kSmallInt: out += std::to_string(I16(*v, 0)); break;
        case kInt: out += std::to_string(I32(*v, 0)); break;
        case kBigInt: out += std::to_string(I64(*v, 0)); break;
        case kTinyInt: out += std::to_string(U8(*v, 0)); break;
        case kXsdByte: out += std::to_string(static_cast<std::int8_t>(U8(*v, 0))); break;
        case kXsdUnsignedShort: out += std::to_string(U16(*v, 0)); break;
        case kXsdUnsignedInt: out += std::to_string(U32(*v, 0)); break;
        case kXsdUnsignedLong: out += std::to_string(U64(*v, 0)); break;
        case kBit: out += U8(*v, 0) != 0 ? "1" : "0"; break;
        default: out += U8(*v, 0) != 0 ? "true" : "false"; break;
      }
      return true;
    }
    case kReal: case kFloat: {
      const auto v = fixed(token == kReal ? 4 : 8);
      if (!v) return Fail(error, token, start, "runs past the end");
      const bool written = token == kReal ? AppendRoundTripFloat(out, std::bit_cast<float>(U32(*v, 0)))
                                          : AppendRoundTripDouble(out, std::bit_cast<double>(U64(*v, 0)));
      if (!written) return Fail(error, token, start, "not a finite number");
      return true;
    }
    case kMoney: case kSmallMoney: {
      const auto v = fixed(token == kMoney ? 8 : 4);
      if (!v) return Fail(error, token, start, "runs past the end");
      AppendTenThousandths(out, token == kMoney ? I64(*v, 0) : I32(*v, 0));
      return true;
    }
    case kUuid: {
      const auto v = fixed(16);
      if (!v || !AppendGuidText(out, *v)) return Fail(error, token, start, "runs past the end");
      return true;
    }
    case kDecimal: case kNumeric: case kXsdDecimal: {
      // A byte count, then precision, scale, sign (1 for positive) and the
      // magnitude in 4-byte groups, least significant first.
      const auto size = ReadBinaryXmlCount(bytes, at, 5);
      if (!size || *size > bytes.size() - at) return Fail(error, token, start, "runs past the end");
      const ByteSpan v = bytes.subspan(at, static_cast<std::size_t>(*size));
      at += v.size();
      const std::size_t magnitude = v.size() < 3 ? 0 : v.size() - 3;
      if (magnitude == 0 || magnitude > 16 || magnitude % 4 != 0 || v[0] > 38 || v[1] > v[0] || v[2] > 1)
        return Fail(error, token, start, "not a decimal");
      const std::size_t from = out.size();
      AppendExactDecimalText(out, v.subspan(2), v[1]);
      TrimFraction(out, from);
      return true;
    }
    case kDateTime: case kSmallDateTime: {
      // Days since 1900-01-01 first, then the time of day (1/300 seconds,
      // or minutes for smalldatetime); a stored value has them the other way.
      const std::size_t half = token == kDateTime ? 4 : 2;
      const auto v = fixed(2 * half);
      if (!v) return Fail(error, token, start, "runs past the end");
      std::array<std::uint8_t, 8> stored{};
      std::memcpy(stored.data(), v->data() + half, half);
      std::memcpy(stored.data() + half, v->data(), half);
      if (!AppendIsoLegacyDateTime(out, ByteSpan(stored.data(), 2 * half)))
        return Fail(error, token, start, "not a date and time");
      return true;
    }
    case kBinary: case kVarBinary: case kImage: case kUdt: case kXsdBase64: case kXsdBinHex: {
      const auto v = counted(1);
      if (!v) return Fail(error, token, start, "runs past the end");
      if (token == kXsdBinHex) {
        for (std::uint8_t b : *v) out += Hex2(b);
      } else {
        AppendBase64(out, *v);
      }
      return true;
    }
    case kXsdQName: {
      const auto ref = ReadBinaryXmlCount(bytes, at, 5);
      const auto name = ref ? qname_text(*ref) : std::nullopt;
      if (!name) return Fail(error, token, start, "names no defined qualified name");
      out += *name;
      return true;
    }
    case kChar: case kVarChar: case kText:
      return Fail(error, token, start, "code-page text is not read");
    default:
      return Fail(error, token, start, IsBinaryXmlValueToken(token) ? "this date or time form is not read"
                                                                     : "not a value token");
  }
}

}  // namespace vx
