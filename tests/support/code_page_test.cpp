#include "support/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// What iconv makes of the whole text in one call (every byte of the tested
// pages has a character, so no byte needs the fallback).
std::string IconvWhole(const std::string& iconv_name, const std::vector<std::uint8_t>& bytes) {
  iconv_t h = iconv_open("UTF-8", iconv_name.c_str());
  if (h == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  std::string input(bytes.begin(), bytes.end());
  std::string out(input.size() * 4 + 16, '\0');
  char* in = input.data();
  char* to = out.data();
  std::size_t in_left = input.size(), out_left = out.size();
  const std::size_t rc = iconv(h, &in, &in_left, &to, &out_left);
  iconv_close(h);
  if (rc == static_cast<std::size_t>(-1)) return "<iconv failed>";
  out.resize(out.size() - out_left);
  return out;
}

// A text that holds every byte the page has a character for, each after a
// letter and after an accented letter, so a converter that joined
// neighbours would show it.
std::vector<std::uint8_t> EveryByte(const std::string& iconv_name) {
  std::vector<std::uint8_t> bytes;
  for (unsigned b = 1; b < 256; ++b) {
    const std::vector<std::uint8_t> one = {static_cast<std::uint8_t>(b)};
    if (IconvWhole(iconv_name, one) == "<iconv failed>") continue;  // a hole in the page
    bytes.insert(bytes.end(), {'a', static_cast<std::uint8_t>(b), 0xE0, static_cast<std::uint8_t>(b)});
  }
  return bytes;
}

TEST(CodePage, SingleBytePagesDecodeAsIconvDoesOnTheWholeText) {
  // 1255 and 1258 combine accents with the letter before them.
  for (const std::uint32_t number : {437u, 850u, 866u, 874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u,
                                     1257u, 1258u, 28591u}) {
    SCOPED_TRACE(number);
    const std::string name = *IconvNameOfCodePage(number);
    const std::vector<std::uint8_t> text = EveryByte(name);
    const std::string expected = IconvWhole(name, text);
    ASSERT_NE(expected, "<iconv failed>");
    CodePage page(number);
    ASSERT_TRUE(page.IsValid());
    const CodePageText got = page.Decode(ByteSpan(text.data(), text.size()));
    EXPECT_FALSE(got.failed);
    EXPECT_EQ(got.text, expected);
    std::string appended = "x";
    page.AppendText(appended, ByteSpan(text.data(), text.size()));
    EXPECT_EQ(appended, "x" + expected);
  }
}

// The double-byte pages and UTF-8: a text of two-byte characters between
// single-byte ones, and a lead byte cut off at the end of the value.
TEST(CodePage, MultiBytePagesDecodeTheirCharactersAndFlagCutOffSequences) {
  const struct {
    std::uint32_t number;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::uint8_t lead;
  } cases[] = {
      {932, {'A', 0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0xB1, 'z'}, "A日本語ｱz", 0x93},
      {936, {'A', 0xD6, 0xD0, 0xCE, 0xC4, 'z'}, "A中文z", 0xD6},
      {949, {'A', 0xC7, 0xD1, 0xB1, 0xB9, 0xBE, 0xEE, 'z'}, "A한국어z", 0xC7},
      {950, {'A', 0xA4, 0xA4, 0xA4, 0xE5, 'z'}, "A中文z", 0xA4},
      {65001, {'A', 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 'z'}, "Aé中z", 0xE4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    ASSERT_TRUE(IsMultiByteCodePage(c.number));
    CodePage page(c.number);
    ASSERT_TRUE(page.IsValid());
    const CodePageText whole = page.Decode(ByteSpan(c.bytes));
    EXPECT_EQ(whole.text, c.text);
    EXPECT_FALSE(whole.failed);
    const std::vector<std::uint8_t> cut = {'A', c.lead};
    const CodePageText got = page.Decode(ByteSpan(cut));
    EXPECT_TRUE(got.failed);
    EXPECT_EQ(got.text, "A\xEF\xBF\xBD");
  }
}

TEST(CodePage, StopsAtZeroAndKeepsHolesAsTheirOwnCodePoint) {
  CodePage page(1252);
  const std::uint8_t text[] = {'A', 0x80, 0x81, 0xE9, 0, 'B'};
  const CodePageText got = page.Decode(ByteSpan(text, sizeof text));
  EXPECT_TRUE(got.stopped_at_zero);
  EXPECT_FALSE(got.failed);
  // 0x80 is the euro sign; 0x81 has no character in 1252 and stays U+0081.
  EXPECT_EQ(got.text, "A\xE2\x82\xAC\xC2\x81\xC3\xA9");
  std::string appended;
  page.AppendText(appended, ByteSpan(text, sizeof text));
  EXPECT_EQ(appended, got.text);
}

}  // namespace
}  // namespace vx
