// The SCSU decoder: the worked examples of the published scheme, a table of
// cases over each tag kind, and input that breaks it.
#include "support/scsu_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Code units as upper-case hex, space-separated.
std::string Units(const Bytes& utf16le) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    const unsigned u = utf16le[i] | (utf16le[i + 1] << 8);
    if (!out.empty()) out += ' ';
    for (int s = 12; s >= 0; s -= 4) out.push_back(kHex[(u >> s) & 15]);
  }
  return out;
}

std::string Decode(const Bytes& in) {
  Bytes out;
  std::string why;
  EXPECT_TRUE(DecodeScsu(ByteSpan(in), out, why)) << why;
  return Units(out);
}

TEST(ScsuDecoder, PublishedExamples) {
  // German: "Öl fließt" in the default Latin-1 window.
  EXPECT_EQ(Decode({0xD6, 0x6C, 0x20, 0x66, 0x6C, 0x69, 0x65, 0xDF, 0x74}),
            "00D6 006C 0020 0066 006C 0069 0065 00DF 0074");
  // Russian: "Москва" through the predefined Cyrillic window.
  EXPECT_EQ(Decode({0x12, 0x9C, 0xBE, 0xC1, 0xBA, 0xB2, 0xB0}), "041C 043E 0441 043A 0432 0430");
  // Every feature: a static quote, a defined window, a window of the upper
  // table, an extended window reaching U+10FFFF.
  EXPECT_EQ(Decode({0x41, 0xDF, 0x12, 0x81, 0x03, 0x5F, 0x10, 0xDF, 0x1B, 0x03, 0xDF, 0x1C, 0x88, 0x80, 0x0B, 0xBF,
                    0xFF, 0xFF}),
            "0041 00DF 0401 015F 00DF 01DF F000 DBFF DFFF");
}

TEST(ScsuDecoder, EachTagKind) {
  const struct {
    const char* what;
    Bytes in;
    const char* units;
  } cases[] = {
      {"ASCII and the controls that pass", {'H', 'i', 0x00, 0x09, 0x0A, 0x0D, 0x7F}, "0048 0069 0000 0009 000A 000D 007F"},
      {"empty", {}, ""},
      {"SQ0 quotes a control", {0x01, 0x05}, "0005"},
      {"SQ1 below 0x80 is the static Latin-1 window", {0x02, 0x20}, "00A0"},
      {"SQ1 from 0x80 is dynamic window 1", {0x02, 0x80}, "00C0"},
      {"a quote leaves the active window alone", {0x12, 0x03, 0x41, 0x80}, "0141 0400"},
      {"SC7 selects fullwidth forms", {0x17, 0x81}, "FF01"},
      {"SD1 with a byte of the lower table", {0x19, 0x08, 0x80}, "0400"},
      {"SD2 with an offset of the fixed list", {0x1A, 0xFB, 0xB1}, "03A1"},
      {"SD5 with a byte of the upper table", {0x1D, 0x68, 0x80}, "E000"},
      {"SQU quotes any code unit", {0x0E, 0x4E, 0x2D, 0x41}, "4E2D 0041"},
      {"Unicode mode pairs", {0x0F, 0x4E, 0x2D, 0x65, 0x87}, "4E2D 6587"},
      {"UC0 goes back to single bytes", {0x0F, 0x4E, 0x2D, 0xE0, 0x41, 0xE9}, "4E2D 0041 00E9"},
      {"UD1 defines, selects and goes back", {0x0F, 0xE9, 0xFB, 0xB1}, "03A1"},
      {"UQU quotes a code unit that looks like a tag", {0x0F, 0xF0, 0xE0, 0x00}, "E000"},
      {"a surrogate pair in Unicode mode", {0x0F, 0xD8, 0x3D, 0xDE, 0x00}, "D83D DE00"},
      {"UDX defines an extended window", {0x0F, 0xF1, 0x00, 0x01, 0x80}, "D800 DC80"},
      {"SQn from an extended window", {0x0B, 0x40, 0x00, 0x10, 0x03, 0x81}, "D800 DC01"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.units) << c.what;
}

TEST(ScsuDecoder, BrokenInputIsRefusedWithWhatWasDecodedKept) {
  const struct {
    Bytes in;
    const char* why;
    const char* kept;
  } cases[] = {
      {{0x41, 0x0C}, "SCSU byte 1: tag 12 is reserved", "0041"},
      {{0x41, 0x01}, "SCSU byte 1: the input ends inside a quote", "0041"},
      {{0x0E, 0x4E}, "SCSU byte 0: the input ends inside a quoted code unit", ""},
      {{0x18}, "SCSU byte 0: the input ends inside a window definition", ""},
      {{0x0B, 0x00}, "SCSU byte 0: the input ends inside an extended window definition", ""},
      {{0x18, 0x00}, "SCSU byte 0: window offset byte 0 is reserved", ""},
      {{0x41, 0x18, 0xA8}, "SCSU byte 1: window offset byte 168 is reserved", "0041"},
      {{0x0F, 0x4E}, "SCSU byte 1: the input ends inside a code unit", ""},
      {{0x0F, 0xF2, 0x00, 0x00}, "SCSU byte 1: tag 242 is reserved in Unicode mode", ""},
      {{0x0F, 0xE8, 0x00}, "SCSU byte 1: window offset byte 0 is reserved", ""},
      {{0x0F, 0xF0, 0x41}, "SCSU byte 1: the input ends inside a quoted code unit", ""},
  };
  for (const auto& c : cases) {
    Bytes out;
    std::string why;
    EXPECT_FALSE(DecodeScsu(ByteSpan(c.in), out, why)) << c.why;
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(Units(out), c.kept) << c.why;
  }
}

}  // namespace
}  // namespace vx
