#include "writers/type_declarations.h"

#include <gtest/gtest.h>

#include "writers/sql_quote.h"

namespace vx {
namespace {

struct DeclCase {
  std::uint8_t type;
  std::int16_t length;
  std::uint8_t precision;
  std::uint8_t scale;
  const char* column;
  const char* plain;
};

TEST(TypeDeclarations, ColumnAndPlainForms) {
  const DeclCase cases[] = {
      {34, 16, 0, 0, "[image] ", "image "},
      {36, 16, 0, 0, "[uniqueidentifier] ", "uniqueidentifier "},
      {40, 3, 10, 0, "[date] ", "int "},
      {41, 5, 16, 7, "[time](7) ", "int "},
      {42, 8, 27, 7, "[datetime2](7) ", "int "},
      {43, 10, 34, 3, "[datetimeoffset](3) ", "int "},
      {56, 4, 10, 0, "[int] ", "int "},
      {61, 8, 23, 3, "[datetime] ", "datetime "},
      {99, 16, 0, 0, "[ntext] ", "ntext "},
      {106, 9, 18, 4, "[decimal](18, 4) ", "decimal(18, 4) "},
      {108, 17, 38, 0, "[numeric](38, 0) ", "numeric(38, 0) "},
      {129, -1, 0, 0, "[geometry] ", "int "},
      {165, 100, 0, 0, "[varbinary](100) ", "varbinary(100) "},
      {165, -1, 0, 0, "[varbinary](max) ", "varbinary(max) "},
      {167, 5, 0, 0, "[varchar](10) ", "varchar(5) "},
      {167, 50, 0, 0, "[varchar](50) ", "varchar(50) "},
      {167, static_cast<std::int16_t>(0x8000), 0, 0, "[varchar](max) ", "varchar(max) "},
      {173, 16, 0, 0, "[binary](16) ", "binary(16) "},
      {175, -1, 0, 0, "[char](-1) ", "char(-1) "},
      {189, 8, 0, 0, "[timestamp] ", "timestamp "},
      {231, 8, 0, 0, "[nvarchar](10) ", "nvarchar(4) "},
      {231, 100, 0, 0, "[nvarchar](50) ", "nvarchar(50) "},
      {231, -1, 0, 0, "[nvarchar](max) ", "nvarchar(max) "},
      {239, 21, 0, 0, "[nchar](10) ", "nchar(10) "},
      {241, -1, 0, 0, "[xml] ", "xml "},
      {200, 4, 0, 0, "[int] ", "int "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(GetColumnTypeDecl(c.type, c.length, c.precision, c.scale), c.column);
    EXPECT_EQ(GetPlainTypeDecl(c.type, c.length, c.precision, c.scale), c.plain);
  }
  // A user data type's base keeps its declared length (pubs's tid is varchar(6)).
  EXPECT_EQ(GetExactTypeDecl(167, 6, 0, 0), "[varchar](6) ");
  EXPECT_EQ(GetExactTypeDecl(231, 8, 0, 0), "[nvarchar](4) ");
  EXPECT_EQ(GetExactTypeDecl(42, 8, 27, 7), "[datetime2](7) ");
}

TEST(TypeDeclarations, ValueLiterals) {
  struct Case {
    std::int32_t type;
    const char* text;
    const char* literal;
  } cases[] = {
      {167, "<Binary data>", "NULL"},
      {167, "", "NULL"},
      {231, "NULL", "NULL"},
      {165, "0AFF", "0x0AFF"},
      {34, "01", "0x01"},
      {173, "00", "0x00"},
      {167, "O'Brien", "'O''Brien'"},
      {175, "abc", "'abc'"},
      {61, "2020-01-15T13:45:30.123", "'2020-01-15T13:45:30.123'"},
      {36, "33221100-5544-7766-8899-AABBCCDDEEFF", "'33221100-5544-7766-8899-AABBCCDDEEFF'"},
      {231, "it's", "N'it''s'"},
      {239, "x", "N'x'"},
      {99, "long", "N'long'"},
      {56, "42", "42"},
      {104, "1", "1"},
      {60, "-0.0001", "-0.0001"},
      {256, "a'b", "N'a''b'"},    // handled like nvarchar
      {257, "CAFE", "0xCAFE"},    // handled like varbinary
      {167 + 512, "x", "'x'"},   // only the low 8 bits count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(GetValueLiteral(c.type, c.text), c.literal);
  }
}

TEST(SqlQuote, IdentifiersAndLiterals) {
  EXPECT_EQ(QuoteIdentifier("Order Details"), "[Order Details]");
  EXPECT_EQ(QuoteIdentifier("a]b]]"), "[a]]b]]]]]");
  EXPECT_EQ(QuoteIdentifier(""), "[]");
  EXPECT_EQ(QuoteLiteral("it's"), "'it''s'");
  EXPECT_EQ(QuoteLiteral("''", true), "N''''''");
  EXPECT_EQ(DoubleQuotes("a'b"), "a''b");
}

}  // namespace
}  // namespace vx
