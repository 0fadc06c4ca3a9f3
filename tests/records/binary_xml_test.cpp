#include "records/binary_xml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Token streams assembled by hand, piece by piece.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Count(std::uint64_t n) {
  Bytes out;
  do {
    std::uint8_t b = n & 0x7F;
    n >>= 7;
    if (n != 0) b |= 0x80;
    out.push_back(b);
  } while (n != 0);
  return out;
}

// ASCII text as a count of UTF-16 units and the units.
Bytes Utf16(const std::string& s) {
  Bytes out = Count(s.size());
  for (char c : s) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

const Bytes kHeader = {0xDF, 0xFF, 0x01, 0xB0, 0x04};
Bytes NameDef(const std::string& s) { return Bytes{0xF0} + Utf16(s); }
Bytes QNameDef(std::uint64_t ns, std::uint64_t prefix, std::uint64_t local) {
  return Bytes{0xEF} + Count(ns) + Count(prefix) + Count(local);
}
Bytes Element(std::uint64_t qname) { return Bytes{0xF8} + Count(qname); }
Bytes Attribute(std::uint64_t qname) { return Bytes{0xF6} + Count(qname); }
Bytes Text(const std::string& s) { return Bytes{0x11} + Utf16(s); }
const Bytes kEndAttributes = {0xF5};
const Bytes kEnd = {0xF7};

// Names 1 "a", 2 "b", 3 "p", 4 "urn:x", 5 "xmlns:p"; qualified names
// 1 a, 2 b, 3 p:a (in urn:x), 4 the declaration xmlns:p.
const Bytes kNames = NameDef("a") + NameDef("b") + NameDef("p") + NameDef("urn:x") + NameDef("xmlns:p") +
                     QNameDef(0, 0, 1) + QNameDef(0, 0, 2) + QNameDef(4, 3, 1) + QNameDef(0, 5, 0);

std::string Read(const Bytes& b) {
  const BinaryXmlText r = ReadBinaryXml(ByteSpan(b.data(), b.size()));
  return r.ok() ? r.text : "error: " + r.error;
}

struct Case {
  const char* what;
  Bytes body;  // after the header and the names
  const char* xml;
};

TEST(BinaryXml, EveryStructuralTokenReadsBackAsItsText) {
  const Case cases[] = {
      {"empty element", Element(1) + kEnd, "<a />"},
      {"empty element after end of attributes", Element(1) + kEndAttributes + kEnd, "<a />"},
      {"text", Element(1) + Text("hi") + kEnd, "<a>hi</a>"},
      {"text split in pieces", Element(1) + Text("h") + Text("i") + kEnd, "<a>hi</a>"},
      {"nested", Element(1) + kEndAttributes + Element(2) + kEnd + Element(2) + Text("x") + kEnd + kEnd,
       "<a><b /><b>x</b></a>"},
      {"attributes", Element(1) + Attribute(2) + Text("1") + Attribute(3) + kEndAttributes + kEnd,
       "<a b=\"1\" p:a=\"\" />"},
      {"namespace declaration and prefixed element",
       Element(3) + Attribute(4) + Text("urn:x") + kEndAttributes + Text("t") + kEnd,
       "<p:a xmlns:p=\"urn:x\">t</p:a>"},
      {"text escaped", Element(1) + Text("<&>\"\r\n\t") + kEnd, "<a>&lt;&amp;&gt;\"&#xD;\n\t</a>"},
      {"attribute escaped", Element(1) + Attribute(2) + Text("<&>\"\r\n\t") + kEnd,
       "<a b=\"&lt;&amp;&gt;&quot;&#xD;&#xA;&#x9;\" />"},
      {"comment", Element(1) + Bytes{0xF3} + Utf16(" c ") + kEnd, "<a><!-- c --></a>"},
      {"processing instruction", Bytes{0xF4, 0x02} + Utf16("x=\"1\"") + Element(1) + kEnd, "<?b x=\"1\"?><a />"},
      {"processing instruction without data", Bytes{0xF4, 0x02} + Utf16(""), "<?b?>"},
      {"CDATA", Element(1) + Bytes{0xF2} + Utf16("<x>") + Bytes{0xF1} + kEnd, "<a><![CDATA[<x>]]></a>"},
      {"fragment with text beside elements", Text("x") + Element(1) + kEnd + Text("y"), "x<a />y"},
      {"type information skipped", Element(1) + Bytes{0xEA, 0x03, 0x01, 0x02, 0x03} + Text("t") + kEnd, "<a>t</a>"},
      {"type information before an attribute's value",
       Element(1) + Attribute(2) + Bytes{0xEA, 0x01, 0x00} + Text("v") + kEnd, "<a b=\"v\" />"},
      {"XML declaration", Bytes{0xFE} + Utf16("1.0") + Bytes{0xFD} + Utf16("utf-8") + Bytes{0x01} + Element(1) + kEnd,
       "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a />"},
      {"document type", Bytes{0xB4} + Utf16("a") + Bytes{0xB3} + Utf16("a.dtd") + Element(1) + kEnd,
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a />"},
      {"names defined again after a flush",
       Element(1) + kEnd + Bytes{0xE9} + NameDef("c") + QNameDef(0, 0, 1) + Element(1) + kEnd, "<a /><c />"},
      {"empty value", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(kHeader + kNames + c.body), c.xml) << c.what;
}

TEST(BinaryXml, TypedValuesReadAsTheirXmlText) {
  const Case cases[] = {
      {"smallint", Bytes{0x01, 0xFE, 0xFF}, "-2"},
      {"int", Bytes{0x02, 0x40, 0xE2, 0x01, 0x00}, "123456"},
      {"real", Bytes{0x03, 0x00, 0x00, 0xC0, 0x3F}, "1.5"},
      {"float", Bytes{0x04, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}, "-2.5"},
      {"money", Bytes{0x05, 0x50, 0xC3, 0, 0, 0, 0, 0, 0}, "5"},
      {"negative money", Bytes{0x05, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-0.001"},
      {"bit", Bytes{0x06, 0x01}, "1"},
      {"tinyint", Bytes{0x07, 0xFF}, "255"},
      {"bigint", Bytes{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "9223372036854775807"},
      {"uniqueidentifier",
       Bytes{0x09, 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
       "00112233-4455-6677-8899-AABBCCDDEEFF"},
      {"decimal 118 at scale 10 (a stored value)",
       Bytes{0x87, 0x13, 0x26, 0x0A, 0x01, 0x00, 0x18, 0x7B, 0xBD, 0x12, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "118"},
      {"numeric -12.50", Bytes{0x0B, 0x07, 0x05, 0x02, 0x00, 0xE2, 0x04, 0x00, 0x00}, "-12.5"},
      {"datetime", Bytes{0x12, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00}, "1900-01-02T00:00:01.000"},
      {"smalldatetime", Bytes{0x13, 0x00, 0x00, 0x3C, 0x00}, "1900-01-01T01:00:00.000"},
      {"smallmoney", Bytes{0x14, 0x39, 0x30, 0x00, 0x00}, "1.2345"},
      {"nchar", Bytes{0x0E} + Utf16("n"), "n"},
      {"ntext", Bytes{0x18} + Utf16("t"), "t"},
      {"varbinary as base64", Bytes{0x0F, 0x04, 0x01, 0x02, 0x03, 0x04}, "AQIDBA=="},
      {"base64", Bytes{0x85, 0x03, 'a', 'b', 'c'}, "YWJj"},
      {"hexBinary", Bytes{0x84, 0x02, 0x0A, 0xFF}, "0AFF"},
      {"boolean", Bytes{0x86, 0x00}, "false"},
      {"byte", Bytes{0x88, 0x80}, "-128"},
      {"unsignedShort", Bytes{0x89, 0xFF, 0xFF}, "65535"},
      {"unsignedInt", Bytes{0x8A, 0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {"unsignedLong", Bytes{0x8B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615"},
      {"QName", Bytes{0x8C, 0x03}, "p:a"},
      {"list of typed values", Bytes{0x07, 0x01, 0x07, 0x02}, "1 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(kHeader + kNames + Element(1) + c.body + kEnd), std::string("<a>") + c.xml + "</a>") << c.what;
    EXPECT_EQ(Read(kHeader + kNames + Element(1) + Attribute(2) + c.body + kEnd),
              std::string("<a b=\"") + c.xml + "\" />")
        << c.what << " in an attribute";
  }
}

TEST(BinaryXml, Utf16TextWithByteOrderMarkPassesThrough) {
  const Bytes b = {0xFF, 0xFE, '<', 0, 'a', 0, '/', 0, '>', 0};
  EXPECT_EQ(Read(b), "<a/>");
}

TEST(BinaryXml, BrokenStreamsAreRefusedWithTheirReason) {
  const struct {
    const char* what;
    Bytes bytes;
    const char* reason;  // a part of the error text
  } cases[] = {
      {"no header", {0x3C, 0x00}, "header"},
      {"unknown version", {0xDF, 0xFF, 0x03, 0xB0, 0x04}, "version"},
      {"other encoding", {0xDF, 0xFF, 0x01, 0xE9, 0xFD}, "encoding"},
      {"unclosed element", kHeader + kNames + Element(1), "inside"},
      {"end without element", kHeader + kEnd, "not open"},
      {"undefined qualified name", kHeader + kNames + Element(9) + kEnd, "undefined"},
      {"qualified name of undefined names", kHeader + QNameDef(0, 0, 1), "undefined"},
      {"name longer than the value", kHeader + Bytes{0xF0, 0x10, 'a', 0}, "name"},
      {"text longer than the value", kHeader + kNames + Element(1) + Bytes{0x11, 0x7F, 'a', 0} + kEnd, "0x11"},
      {"count past 64 bits", kHeader + kNames + Element(1) + Bytes{0x11} + Bytes(10, 0xFF) + Bytes{0x01}, "0x11"},
      {"truncated int", kHeader + kNames + Element(1) + Bytes{0x02, 0x01}, "0x02"},
      {"decimal of bad precision", kHeader + kNames + Element(1) + Bytes{0x87, 0x07, 0x40, 0x00, 0x01, 1, 0, 0, 0} + kEnd,
       "not a decimal"},
      {"infinite float", kHeader + kNames + Element(1) + Bytes{0x04, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F} + kEnd, "finite"},
      {"code-page text", kHeader + kNames + Element(1) + Bytes{0x10, 0x00} + kEnd, "code-page"},
      {"nested document", kHeader + Bytes{0xEC}, "nested"},
      {"unknown token", kHeader + Bytes{0x42}, "unknown"},
      {"attribute outside a start tag", kHeader + kNames + Attribute(1), "attribute"},
      {"extension past the end", kHeader + Bytes{0xEA, 0x05, 0x00}, "extension"},
  };
  for (const auto& c : cases) {
    const BinaryXmlText r = ReadBinaryXml(ByteSpan(c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    EXPECT_FALSE(BinaryXmlToText(ByteSpan(c.bytes.data(), c.bytes.size()))) << c.what;
  }
}

TEST(BinaryXml, NamesReferencedOverAndOverCannotBlowUpTheOutput) {
  // A long name defined once and opened as an element again and again.
  Bytes b = kHeader + NameDef(std::string(4000, 'n')) + QNameDef(0, 0, 1);
  for (int i = 0; i < 40000; ++i) b.insert(b.end(), {0xF8, 0x01});
  const BinaryXmlText r = ReadBinaryXml(ByteSpan(b.data(), b.size()));
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("grows"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace vx
