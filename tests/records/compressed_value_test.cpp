#include "records/compressed_value.h"

#include <gtest/gtest.h>

#include <string>


namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string ToHex(const Bytes& b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t v : b) {
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
  }
  return out;
}

// The variable decimal form of 0.<digits> * 10^exponent, written apart from
// the reader: three digits per 10 bits, a trailing group zero-filled, every
// bit flipped for a negative value.
Bytes VarDecimal(bool negative, int exponent, std::string digits) {
  while (digits.size() % 3 != 0) digits.push_back('0');
  Bytes out{static_cast<std::uint8_t>(0x80 | (exponent + 64))};
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t g = 0; g < digits.size(); g += 3) {
    acc = (acc << 10) | static_cast<std::uint32_t>(std::stoi(digits.substr(g, 3)));
    bits += 10;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  if (negative)
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(~b);
  return out;
}

// The ordinary decimal bytes: sign byte, then the scaled integer
// little-endian, from its decimal text.
Bytes DecimalStorage(bool negative, std::string digits, std::size_t size) {
  Bytes out(size, 0);
  out[0] = negative ? 0 : 1;
  for (char c : digits) {
    std::uint32_t carry = static_cast<std::uint32_t>(c - '0');
    for (std::size_t i = 1; i < size; ++i) {
      const std::uint32_t v = out[i] * 10u + carry;
      out[i] = static_cast<std::uint8_t>(v & 0xFF);
      carry = v >> 8;
    }
  }
  return out;
}

struct ExpandCase {
  const char* label;
  CompressedColumnType type;
  Bytes stored;
  Bytes expected;
};

TEST(CompressedValueTest, StoredFormsBecomeOrdinaryBytes) {
  const std::string nines(38, '9');
  const ExpandCase cases[] = {
      {"tinyint empty", {48, 1, 0, 0}, {}, FromHex("00")},
      {"tinyint 200", {48, 1, 0, 0}, FromHex("C8"), FromHex("C8")},
      {"smallint -2", {52, 2, 0, 0}, FromHex("7E"), FromHex("FEFF")},
      {"smallint 300", {52, 2, 0, 0}, FromHex("812C"), FromHex("2C01")},
      {"int empty is 0", {56, 4, 0, 0}, {}, FromHex("00000000")},
      {"int 1", {56, 4, 0, 0}, FromHex("81"), FromHex("01000000")},
      {"int -1", {56, 4, 0, 0}, FromHex("7F"), FromHex("FFFFFFFF")},
      {"int 127", {56, 4, 0, 0}, FromHex("FF"), FromHex("7F000000")},
      {"int 128", {56, 4, 0, 0}, FromHex("8080"), FromHex("80000000")},
      {"int -129", {56, 4, 0, 0}, FromHex("7F7F"), FromHex("7FFFFFFF")},
      {"int max", {56, 4, 0, 0}, FromHex("FFFFFFFF"), FromHex("FFFFFF7F")},
      {"int min", {56, 4, 0, 0}, FromHex("00000000"), FromHex("00000080")},
      {"bigint max", {127, 8, 0, 0}, FromHex("FFFFFFFFFFFFFFFF"), FromHex("FFFFFFFFFFFFFF7F")},
      {"bigint min", {127, 8, 0, 0}, FromHex("0000000000000000"), FromHex("0000000000000080")},
      {"bigint 5e9", {127, 8, 0, 0}, FromHex("812A05F200"), FromHex("00F2052A01000000")},
      {"money 12.3456", {60, 8, 19, 4}, FromHex("81E240"), FromHex("40E2010000000000")},
      {"smallmoney -1.0000", {122, 4, 10, 4}, FromHex("58F0"), FromHex("F0D8FFFF")},
      {"datetime days 45000 ticks 300", {61, 8, 23, 3}, FromHex("80AFC80000012C"), FromHex("2C010000C8AF0000")},
      {"datetime before 1900", {61, 8, 23, 3}, FromHex("7FFFFFFF00000000"), FromHex("00000000FFFFFFFF")},
      {"smalldatetime", {58, 4, 16, 0}, FromHex("AFC8003C"), FromHex("3C00C8AF")},
      {"date", {40, 3, 10, 0}, FromHex("0B8AFF"), FromHex("FF8A0B")},
      {"date 0001-01-01", {40, 3, 10, 0}, {}, FromHex("000000")},
      {"time(7)", {41, 5, 16, 7}, FromHex("C92A69C000"), FromHex("00C0692AC9")},
      {"datetime2(3)", {42, 7, 23, 3}, FromHex("0B8AFF0526C880"), FromHex("80C82605FF8A0B")},
      {"datetimeoffset(0)", {43, 8, 26, 0}, FromHex("FFC40B8AFF00D2F0"), FromHex("F0D200FF8A0BC4FF")},
      {"real 1.0", {59, 4, 24, 0}, FromHex("3F80"), FromHex("0000803F")},
      {"float 1.0", {62, 8, 53, 0}, FromHex("3FF0"), FromHex("000000000000F03F")},
      {"float 0", {62, 8, 53, 0}, {}, FromHex("0000000000000000")},
      {"decimal(10,2) 123.45", {106, 9, 10, 2}, VarDecimal(false, 3, "12345"),
       DecimalStorage(false, "12345", 9)},
      {"decimal(10,2) -123.45", {106, 9, 10, 2}, VarDecimal(true, 3, "12345"), DecimalStorage(true, "12345", 9)},
      {"decimal(5,0) 1", {106, 5, 5, 0}, FromHex("C119"), DecimalStorage(false, "1", 5)},
      {"decimal(9,4) 0.0005", {108, 5, 9, 4}, VarDecimal(false, -3, "5"), DecimalStorage(false, "5", 5)},
      {"decimal(9,4) empty is 0", {106, 5, 9, 4}, {}, DecimalStorage(false, "0", 5)},
      {"decimal(38,0) largest", {106, 17, 38, 0}, VarDecimal(false, 38, nines), DecimalStorage(false, nines, 17)},
      {"decimal(38,0) smallest", {106, 17, 38, 0}, VarDecimal(true, 38, nines), DecimalStorage(true, nines, 17)},
      {"decimal(38,38)", {106, 17, 38, 38}, VarDecimal(false, 0, nines), DecimalStorage(false, nines, 17)},
      {"bit 0", {104, 1, 1, 0}, {}, FromHex("00")},
      {"char(5)", {175, 5, 0, 0}, FromHex("4142"), FromHex("4142202020")},
      {"char(3) empty", {175, 3, 0, 0}, {}, FromHex("202020")},
      {"binary(4)", {173, 4, 0, 0}, FromHex("0A0B"), FromHex("0A0B0000")},
      {"nchar(3)", {239, 6, 0, 0}, FromHex("4100"), FromHex("410020002000")},
      {"nvarchar", {231, 40, 0, 0}, FromHex("41004200"), FromHex("41004200")},
      {"nvarchar in Unicode compression", {231, 40, 0, 0}, FromHex("41E942"), FromHex("4100E9004200")},
      {"nchar(5) in Unicode compression", {239, 10, 0, 0}, FromHex("41"), FromHex("41002000200020002000")},
      {"varchar", {167, 20, 0, 0}, FromHex("616263"), FromHex("616263")},
      {"uniqueidentifier", {36, 16, 0, 0}, FromHex("00112233445566778899AABBCCDDEEFF"),
       FromHex("00112233445566778899AABBCCDDEEFF")},
  };
  for (const ExpandCase& c : cases) {
    Bytes out;
    std::string why;
    ASSERT_TRUE(ExpandCompressedValue(c.type, c.stored, out, why)) << c.label << ": " << why;
    EXPECT_EQ(ToHex(out), ToHex(c.expected)) << c.label;
  }
}

TEST(CompressedValueTest, ImpossibleStoredFormsAreRefusedWithAReason) {
  const struct {
    const char* label;
    CompressedColumnType type;
    Bytes stored;
    const char* reason;
  } cases[] = {
      {"int in five bytes", {56, 4, 0, 0}, FromHex("8000000001"), "longer than its type"},
      {"decimal column of no decimal length", {106, 3, 5, 0}, FromHex("C119"), "not a decimal's"},
      {"tinyint in two bytes", {48, 1, 0, 0}, FromHex("0101"), "longer than its type"},
      {"digit group over 999", {106, 9, 10, 2}, FromHex("C1FFC0"), "over 999"},
      {"more decimals than the scale", {106, 9, 10, 0}, VarDecimal(false, 1, "15"), "more decimals"},
      {"too large for decimal(5,0)", {106, 5, 5, 0}, VarDecimal(false, 11, "12345678901"), "too large"},
      {"nvarchar in broken Unicode compression", {231, 40, 0, 0}, FromHex("410C42"), "tag 12 is reserved"},
      {"nchar whose Unicode compression is longer than its type", {239, 4, 0, 0}, FromHex("414243"),
       "longer than its type"},
      {"uniqueidentifier cut short", {36, 16, 0, 0}, FromHex("0011"), "length"},
      {"char longer than its column", {175, 2, 0, 0}, FromHex("414243"), "longer than its type"},
  };
  for (const auto& c : cases) {
    Bytes out;
    std::string why;
    EXPECT_FALSE(ExpandCompressedValue(c.type, c.stored, out, why)) << c.label;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.label << ": " << why;
  }
}

}  // namespace
}  // namespace vx
