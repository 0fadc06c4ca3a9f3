// The Xpress Huffman decoder: the published example, round trips through
// the fixture encoder for each way of coding a match, and damaged input.
#include "support/xpress_huffman.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/xpress_encoder.h"

namespace vx {
namespace {

using fixtures::EncodeXpress;
using fixtures::XpressLengths;
using fixtures::XpressToken;

std::string Decode(const std::vector<std::uint8_t>& in, std::size_t size, std::string* problem = nullptr) {
  std::vector<std::uint8_t> out(size);
  XpressHuffmanDecoder decoder;
  const std::string failure = decoder.Decode(in, out);
  if (problem) *problem = failure;
  if (!failure.empty()) return {};
  return std::string(out.begin(), out.end());
}

// Every literal and every match symbol with a 9-bit code: a complete code.
XpressLengths AllNine() {
  XpressLengths lengths{};
  lengths.fill(9);
  return lengths;
}

XpressToken Lit(char c) { return {static_cast<std::uint8_t>(c), 0, 0}; }
XpressToken Match(std::uint32_t length, std::uint32_t distance) { return {0, length, distance}; }

std::string Repeat(const std::string& unit, std::size_t size) {
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

TEST(XpressHuffman, DecodesThePublishedAlphabetExample) {
  // 26 literals coded in 5 and 4 bits, then the end-of-data symbol.
  std::vector<std::uint8_t> in(256, 0);
  in[48] = 0x50;
  for (int i = 49; i <= 58; ++i) in[i] = 0x55;
  in[59] = 0x45;
  in[60] = 0x44;
  in[61] = 0x04;
  in[128] = 0x04;
  const std::vector<std::uint8_t> bits = {0xd8, 0x52, 0x3e, 0xd7, 0x94, 0x11, 0x5b, 0xe9, 0x19, 0x5f,
                                          0xf9, 0xd6, 0x7c, 0xdf, 0x8d, 0x04, 0x00, 0x00, 0x00, 0x00};
  in.insert(in.end(), bits.begin(), bits.end());
  EXPECT_EQ(Decode(in, 26), "abcdefghijklmnopqrstuvwxyz");
}

TEST(XpressHuffman, DecodesEveryFormOfMatch) {
  struct Case {
    const char* name;
    std::vector<XpressToken> tokens;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"literals only", {Lit('S'), Lit('Q'), Lit('L')}, "SQL"},
      // The content of the published 300-byte example: abc, then one long match.
      {"long match three back", {Lit('a'), Lit('b'), Lit('c'), Match(297, 3)}, Repeat("abc", 300)},
      {"shortest match, distance one", {Lit('x'), Match(3, 1)}, "xxxx"},
      {"length in the symbol", {Lit('a'), Lit('b'), Match(17, 2)}, Repeat("ab", 19)},
      {"length in one extra byte", {Lit('q'), Match(18, 1), Match(200, 1)}, std::string(219, 'q')},
      {"length in two extra bytes", {Lit('z'), Match(1000, 1)}, std::string(1001, 'z')},
      {"length in four extra bytes", {Lit('z'), Match(70000, 1)}, std::string(70001, 'z')},
      {"match then literals", {Lit('a'), Lit('b'), Match(4, 2), Lit('c')}, "abababc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_EQ(Decode(EncodeXpress(AllNine(), c.tokens), c.expected.size(), &problem), c.expected);
    EXPECT_EQ(problem, "");
  }
}

TEST(XpressHuffman, FarMatchesAndSeveralTables) {
  // A match reaching 40000 bytes back needs the widest distance field.
  std::vector<XpressToken> tokens;
  std::string expected;
  for (int i = 0; i < 40000; ++i) {
    const char c = static_cast<char>('a' + (i * 7) % 26);
    tokens.push_back(Lit(c));
    expected += c;
  }
  tokens.push_back(Match(50, 40000));
  expected += expected.substr(0, 50);
  EXPECT_EQ(Decode(EncodeXpress(AllNine(), tokens), expected.size()), expected);

  // More than 64 KiB: a fresh table starts each 65536 bytes.
  std::vector<std::uint8_t> big(150000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
  const std::string got = Decode(fixtures::EncodeXpressLiterals(big), big.size());
  EXPECT_EQ(got, std::string(big.begin(), big.end()));
}

TEST(XpressHuffman, DamagedInputIsRefusedWithAReason) {
  const auto good = EncodeXpress(AllNine(), {Lit('a'), Lit('b'), Lit('c'), Match(297, 3)});
  XpressLengths one_code{};
  one_code['a'] = 1;  // half of all bit patterns start no code
  std::vector<std::uint8_t> overfull(256, 0x11);  // 512 codes of one bit
  overfull.resize(264, 0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> in;
    std::size_t size;
  };
  auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
  };
  std::vector<std::uint8_t> missing_code = EncodeXpress(one_code, {Lit('a')});
  missing_code[256] = 0xFF;  // the first bits now start with 1
  missing_code[257] = 0xFF;
  const std::vector<Case> cases = {
      {"shorter than its table", cut(good, 200), 300},
      {"table only", cut(good, 256), 300},
      {"bits cut short", cut(good, good.size() - 4), 300},
      {"more output wanted than coded", good, 5000},
      {"match before the start", EncodeXpress(AllNine(), {Lit('a'), Match(3, 2)}), 4},
      {"match past the expected end", good, 100},
      {"bit pattern of no code", missing_code, 1},
      {"more codes than fit", overfull, 1},
      {"no codes at all", std::vector<std::uint8_t>(300, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    Decode(c.in, c.size, &problem);
    EXPECT_NE(problem, "");
  }
}

}  // namespace
}  // namespace vx
