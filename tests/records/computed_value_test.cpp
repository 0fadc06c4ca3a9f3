// Computed-column definitions evaluated over typed inputs, printed the way
// the export prints the stored value of the column's type.
#include "records/computed_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <tuple>

#include "records/exact_number.h"
#include "records/export_value.h"
#include "storage/item.h"
#include "records/sql_convert.h"
#include "records/sql_operators.h"
#include "support/text.h"

namespace vx {
namespace {

using namespace sqltype;

// The inputs every case may name: a typed column and its value as text
// (converted to the column's type), or NULL.
struct Input {
  const char* name;
  SqlType type;
  std::optional<const char*> value;
};

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = {
      {"SalesOrderID", {kInt, 4, 10, 0}, "71774"},
      {"SubTotal", {kMoney, 8, 19, 4}, "880.3484"},
      {"TaxAmt", {kMoney, 8, 19, 4}, "70.4279"},
      {"Freight", {kMoney, 8, 19, 4}, "22.0087"},
      {"NoFreight", {kMoney, 8, 19, 4}, std::nullopt},
      {"UnitPrice", {kMoney, 8, 19, 4}, "112.9980"},
      {"UnitPriceDiscount", {kMoney, 8, 19, 4}, "0.4000"},
      {"OrderQty", {kSmallInt, 2, 5, 0}, "6"},
      {"Big", {kInt, 4, 10, 0}, "2147483647"},
      {"Zero", {kInt, 4, 10, 0}, "0"},
      {"Small", {kTinyInt, 1, 3, 0}, "200"},
      {"Ratio", {kDecimal, 9, 10, 2}, "12.34"},
      {"Weight", {kFloat, 8, 53, 0}, "2.5"},
      {"First", {kVarChar, 20, 0, 0}, "  Ada "},
      {"Last", {kNVarChar, 40, 0, 0}, "Lovelace"},
      {"Missing", {kNVarChar, 40, 0, 0}, std::nullopt},
      {"Code", {kChar, 5, 0, 0}, "ab"},
      {"Born", {kDateTime, 8, 23, 3}, "2008-06-01 13:45:30.997"},
      {"Died", {kDate, 3, 10, 0}, "2009-03-01"},
      {"Stamp", {kDateTime2, 8, 27, 7}, "2024-02-29 23:59:59.1234567"},
      {"Flags", {kInt, 4, 10, 0}, "6"},
      {"Active", {kBit, 1, 1, 0}, "1"},
  };
  return inputs;
}

std::vector<ComputedInputColumn> Columns() {
  std::vector<ComputedInputColumn> c;
  for (const Input& i : Inputs()) c.push_back({i.name, i.type});
  return c;
}

std::optional<SqlValue> InputValue(std::size_t k, std::string& why) {
  const Input& in = Inputs()[k];
  if (!in.value) return SqlValue::Null(Normalized(in.type));
  SqlValue text;
  text.type = SqlType{kNVarChar, -1, 0, 0};
  text.is_null = false;
  text.text = Utf8ToUtf16(*in.value);
  return ConvertValue(text, in.type, 0, why);
}

struct Case {
  const char* definition;
  SqlType column;        // the computed column's type in the catalogue
  const char* expected;  // the exported text; "NULL" for NULL
};

// What the export writes for a value stored in a column of `type`.
std::string Exported(const SqlValue& value, const SqlType& type) {
  if (value.is_null) return "NULL";
  std::vector<std::uint8_t> bytes;
  if (!StoredFromValue(value, bytes)) return "<no stored form>";
  ITEM item;
  if (bytes.empty())
    item.SetEmptyValue();
  else
    item.SetRaw(ByteSpan(bytes), 0);
  const ExportValue v = FormatExportValue(item, {static_cast<std::int32_t>(type.code), 0, type.precision, type.scale});
  return v.IsNull() ? "NULL" : v.text;
}

std::string Evaluate(const char* definition, const SqlType& column, std::string& why) {
  const auto expression = ComputedExpression::Compile(definition, Columns(), why);
  if (!expression) return "<refused>";
  auto value = expression->Evaluate(InputValue, why);
  if (value) value = ConvertValue(*value, column, 0, why);
  if (!value) return "<failed>";
  return Exported(*value, Normalized(column));
}

const SqlType kNVarChar25{kNVarChar, 50, 0, 0};
const SqlType kVarChar30{kVarChar, 30, 0, 0};
const SqlType kMoneyType{kMoney, 8, 19, 4};
const SqlType kIntType{kInt, 4, 10, 0};

TEST(ComputedValueTest, DefinitionsGiveTheServersValues) {
  const Case cases[] = {
      // The sample database's columns, as its catalogue keeps them.
      {"(isnull(N'SO'+CONVERT([nvarchar](23),[SalesOrderID]),N'*** ERROR ***'))", kNVarChar25, "SO71774"},
      {"(isnull(([SubTotal]+[TaxAmt])+[Freight],(0)))", kMoneyType, "972.7850"},
      {"(isnull(([SubTotal]+[TaxAmt])+[NoFreight],(0)))", kMoneyType, "0.0000"},
      {"(isnull(([UnitPrice]*((1.0)-[UnitPriceDiscount]))*[OrderQty],(0.0)))", {kNumeric, 17, 38, 6}, "406.792800"},
      // Integer arithmetic cuts toward zero and keeps its type.
      {"[OrderQty]/(4)", kIntType, "1"},
      {"(-7)/(2)", kIntType, "-3"},
      {"(-7)%(3)", kIntType, "-1"},
      {"[Flags]&(4)", kIntType, "4"},
      {"[Flags]|(1)", kIntType, "7"},
      {"[Flags]^(2)", kIntType, "4"},
      {"~[Flags]", kIntType, "-7"},
      // Decimal results take the server's precision and scale rules.
      {"(1.0)/(3)", {kNumeric, 5, 7, 6}, "0.333333"},
      {"[Ratio]*(2)", {kNumeric, 9, 13, 2}, "24.68"},
      {"[Ratio]/(3)", {kNumeric, 9, 14, 6}, "4.113333"},
      {"round([Ratio],(1))", {kDecimal, 9, 10, 2}, "12.30"},
      {"round([Ratio],(-1))", {kDecimal, 9, 10, 2}, "10.00"},
      {"round(-[Ratio],(1),(1))", {kDecimal, 9, 10, 2}, "-12.30"},
      {"floor(-[Ratio])", {kDecimal, 9, 10, 0}, "-13"},
      {"ceiling([Ratio])", {kDecimal, 9, 10, 0}, "13"},
      {"abs([Ratio]-(20))", {kDecimal, 9, 12, 2}, "7.66"},
      {"[Weight]*(3)", {kFloat, 8, 53, 0}, "7.5"},
      {"CONVERT([float],(1))/(3)", {kFloat, 8, 53, 0}, "0.3333333333333333"},
      {"[UnitPrice]*(2)", kMoneyType, "225.9960"},
      // Text: concatenation, functions, padding of fixed types.
      {"[First]+' '+[Last]", {kNVarChar, 122, 0, 0}, "  Ada  Lovelace"},
      {"ltrim(rtrim([First]))+'!'", kVarChar30, "Ada!"},
      {"upper([Last])", kVarChar30, "LOVELACE"},
      {"lower(left([Last],(4)))+right([Last],(2))", kVarChar30, "lovece"},
      {"substring([Last],(0),(3))", kVarChar30, "Lo"},
      {"len([First])", kIntType, "5"},
      {"len([Code])", kIntType, "2"},
      {"[Code]+'|'", kVarChar30, "ab   |"},
      {"replace([Last],'ce','CE')", kVarChar30, "LovelaCE"},
      {"charindex('lace',[Last])", kIntType, "5"},
      {"replicate('ab',(3))", kVarChar30, "ababab"},
      {"reverse('abc')", kVarChar30, "cba"},
      {"concat([Last],[Missing],(7))", kVarChar30, "Lovelace7"},
      {"[Last]+[Missing]", kVarChar30, "NULL"},
      {"isnull([Missing],N'none')", kVarChar30, "none"},
      {"coalesce([Missing],[Last],'x')", kVarChar30, "Lovelace"},
      {"nullif([Last],'Lovelace')", kVarChar30, "NULL"},
      {"str([Weight],(6),(2))", {kVarChar, 6, 0, 0}, "  2.50"},
      // CASE and the predicates, with three-valued logic.
      {"case when [OrderQty]>(5) then 'many' else 'few' end", kVarChar30, "many"},
      {"case [OrderQty] when (1) then 'one' when (6) then 'six' end", kVarChar30, "six"},
      {"case when [Missing]='x' then 'yes' else 'unknown' end", kVarChar30, "unknown"},
      {"case when [OrderQty] between (1) and (6) and [Flags] in ((5),(6)) then (1) else (0) end", kIntType, "1"},
      {"case when NOT [Missing] IS NULL then (1) else (0) end", kIntType, "0"},
      {"iif([Active]=(1),'on','off')", kVarChar30, "on"},
      // Conversions and styles.
      {"CONVERT([varchar](8),[Born],(112))", kVarChar30, "20080601"},
      {"CONVERT([varchar](30),[Born],(120))", kVarChar30, "2008-06-01 13:45:30"},
      {"CONVERT([varchar](30),[Born],(121))", kVarChar30, "2008-06-01 13:45:30.997"},
      {"CONVERT([varchar](30),[Born],(101))", kVarChar30, "06/01/2008"},
      {"CONVERT([varchar](30),[Born],(103))", kVarChar30, "01/06/2008"},
      {"CONVERT([varchar](30),[Born])", kVarChar30, "Jun  1 2008  1:45PM"},
      {"CONVERT([varchar](30),[Stamp],(126))", kVarChar30, "2024-02-29T23:59:59.1234567"},
      {"CONVERT([varchar](30),[Died])", kVarChar30, "2009-03-01"},
      {"CONVERT([varchar](20),[UnitPrice])", kVarChar30, "113.00"},
      {"CONVERT([varchar](20),[UnitPrice],(2))", kVarChar30, "112.9980"},
      {"CONVERT([varchar](20),[SubTotal]*(10),(1))", kVarChar30, "8,803.48"},
      {"CONVERT([varchar](2),[SalesOrderID])", kVarChar30, "*"},
      {"CONVERT([varchar](30),[Ratio])", kVarChar30, "12.34"},
      {"CONVERT([decimal](5,2),'12.345')", {kDecimal, 5, 5, 2}, "12.35"},
      {"CONVERT([int],[UnitPrice])", kIntType, "113"},
      {"CONVERT([int],[Weight])", kIntType, "2"},
      {"CONVERT([int],[Ratio])", kIntType, "12"},
      {"CONVERT([bit],'TRUE')", {kBit, 1, 1, 0}, "1"},
      {"CONVERT([date],[Born])", {kDate, 3, 10, 0}, "2008-06-01"},
      {"CONVERT([datetime],'20240229 10:00')", {kDateTime, 8, 23, 3}, "2024-02-29T10:00:00.000"},
      {"CONVERT([smalldatetime],[Born])", {kSmallDateTime, 4, 16, 0}, "2008-06-01T13:46:00.000"},
      {"try_convert([int],'abc')", kIntType, "NULL"},
      // Dates.
      {"dateadd(day,(30),[Born])", {kDateTime, 8, 23, 3}, "2008-07-01T13:45:30.997"},
      {"dateadd(month,(1),'20080131')", {kDateTime, 8, 23, 3}, "2008-02-29T00:00:00.000"},
      {"dateadd(year,(1),[Stamp])", {kDateTime2, 8, 27, 7}, "2025-02-28T23:59:59.1234567"},
      {"datediff(day,[Born],[Died])", kIntType, "273"},
      {"datediff(month,[Born],[Died])", kIntType, "9"},
      {"datediff(year,'20081231','20090101')", kIntType, "1"},
      {"datediff(hour,[Born],[Died])", kIntType, "6539"},
      {"datediff(week,'20240106','20240107')", kIntType, "1"},
      {"year([Born])*(100)+month([Born])", kIntType, "200806"},
      {"datepart(quarter,[Died])", kIntType, "1"},
      {"datepart(dayofyear,[Died])", kIntType, "60"},
      {"day(eomonth([Stamp]))", kIntType, "29"},
      {"datefromparts((2023),(2),(28))", {kDate, 3, 10, 0}, "2023-02-28"},
      {"[Born]+(1)", {kDateTime, 8, 23, 3}, "2008-06-02T13:45:30.997"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(Evaluate(c.definition, c.column, why), c.expected) << c.definition << ": " << why;
  }
}

// Rows the server would refuse to read give no value, with the reason.
TEST(ComputedValueTest, ErrorsOfTheServerGiveNoValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"[Big]+(1)", "overflow"},
      {"[Small]+CONVERT([tinyint],(100))", "overflow"},
      {"[OrderQty]/[Zero]", "divide by zero"},
      {"[Ratio]/(0.0)", "divide by zero"},
      {"CONVERT([int],[Last])", "conversion failed"},
      {"CONVERT([tinyint],(-1))", "overflow"},
      {"CONVERT([decimal](2,1),[Ratio])", "overflow"},
      {"left([Last],(-1))", "invalid length"},
      {"dateadd(year,(9000),[Born])", "overflow"},
      {"datefromparts((2023),(2),(29))", "not valid"},
      {"case when [Last]='lovelace' then (1) end", "collation"},
      {"upper(N'\u0441\u044b\u0440')", "beyond Latin-1"},
  };
  for (const auto& [definition, reason] : cases) {
    std::string why;
    EXPECT_EQ(Evaluate(definition, kVarChar30, why), "<failed>") << definition;
    EXPECT_NE(why.find(reason), std::string::npos) << definition << ": " << why;
  }
}

// Definitions outside the evaluated subset are refused before any row.
TEST(ComputedValueTest, DefinitionsOutsideTheSubsetAreRefusedWithTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"datediff(year,[Born],getdate())", "depends on when"},
      {"newid()", "depends on when"},
      {"[dbo].[ufnLeadingZeros]([SalesOrderID])", "user functions"},
      {"soundex([Last])", "function SOUNDEX is not evaluated"},
      {"[Last] like 'L%'", "LIKE"},
      {"[Last] collate Latin1_General_CS_AS", "COLLATE"},
      {"datename(month,[Born])", "language"},
      {"[NoSuchColumn]+(1)", "no column named NoSuchColumn"},
      {"CONVERT([xml],[Last])", "type XML"},
      {"([SalesOrderID]", "')' expected"},
      {"N'open", "unclosed string"},
      {"[Last]-[First]", "arithmetic on text"},
      {"[Weight]%(2)", "float"},
      {"[SalesOrderID] [OrderQty]", "text after the end"},
      {"", "ends early"},
  };
  for (const auto& [definition, reason] : cases) {
    std::string why;
    EXPECT_EQ(Evaluate(definition, kVarChar30, why), "<refused>") << definition;
    EXPECT_NE(why.find(reason), std::string::npos) << definition << ": " << why;
  }
}

// A hostile definition is refused, never a reason to exhaust the stack.
TEST(ComputedValueTest, DeepOrLongDefinitionsAreRefused) {
  for (const std::string& text : {std::string(5000, '(') + "1" + std::string(5000, ')'),
                                  std::string(10000, '-') + "1", [] {
                                    std::string s = "1";
                                    for (int i = 0; i < 5000; ++i) s += "+1";
                                    return s;
                                  }()}) {
    std::string why;
    EXPECT_EQ(ComputedExpression::Compile(text, Columns(), why), nullptr);
    EXPECT_FALSE(why.empty());
  }
}

// Definitions and stored bytes are read from a hostile file: any token soup
// is refused or evaluated, and any bytes read as a value of any type or not
// at all, without undefined behaviour.
TEST(ComputedValueTest, RandomDefinitionsAndBytesAreHandledSafely) {
  static const char* const kTokens[] = {
      "(", ")", ",", "+", "-", "*", "/", "%", "&", "|", "^", "~", "=", "<>", "<", ">=", "[SalesOrderID]",
      "[Last]", "[Missing]", "[Ratio]", "[Weight]", "[Born]", "[Small]", "[UnitPrice]", "1", "0", "2147483648",
      "1.5", "99999999999999999999999999999999999999", "1e308", "'x'", "N'y'", "''", "NULL", "CASE", "WHEN", "THEN",
      "ELSE", "END", "AND", "OR", "NOT", "IS", "IN", "BETWEEN", "isnull", "coalesce", "CONVERT", "CAST", "AS",
      "[int]", "[varchar](3)", "[decimal](38,37)", "[datetime]", "[date]", "money", "left", "substring",
      "replicate", "dateadd", "datediff", "year", "day", "round", "str", "abs", "concat", "charindex", "eomonth"};
  std::mt19937 random(20261214);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int n = 1 + static_cast<int>(random() % 14);
    for (int k = 0; k < n; ++k) {
      text += kTokens[random() % std::size(kTokens)];
      text += ' ';
    }
    std::string why;
    const auto e = ComputedExpression::Compile(text, Columns(), why);
    if (e) {
      const auto v = e->Evaluate(InputValue, why);
      if (v) {
        std::vector<std::uint8_t> bytes;
        StoredFromValue(*v, bytes);
      }
    } else {
      EXPECT_FALSE(why.empty()) << text;
    }
  }
  const SqlType types[] = {{kInt, 4, 10, 0},       {kNumeric, 17, 38, 6},   {kMoney, 8, 19, 4},
                           {kDateTime, 8, 23, 3},  {kDateTime2, 8, 27, 7},  {kDateTimeOffset, 10, 34, 7},
                           {kTime, 5, 16, 7},      {kSmallDateTime, 4, 16, 0}, {kDate, 3, 10, 0},
                           {kNVarChar, 40, 0, 0},  {kFloat, 8, 53, 0},      {kGuid, 16, 0, 0}};
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> bytes(random() % 20);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (const SqlType& type : types) {
      const auto v = ValueFromStored(ByteSpan(bytes), type);
      if (!v) continue;
      std::string why;
      for (const SqlType& to : types) (void)ConvertValue(*v, to, 121, why);
    }
  }
}

// The result types follow the server's rules, which decide the scale the
// value is rounded to.
TEST(ComputedValueTest, ResultTypesFollowTheServersRules) {
  struct TypeCase {
    const char* definition;
    SqlType expected;
  };
  const TypeCase cases[] = {
      {"(1.0)-[UnitPriceDiscount]", {kNumeric, 13, 20, 4}},
      {"[UnitPrice]*((1.0)-[UnitPriceDiscount])", {kNumeric, 17, 38, 6}},
      {"([UnitPrice]*((1.0)-[UnitPriceDiscount]))*[OrderQty]", {kNumeric, 17, 38, 6}},
      {"[SubTotal]+[TaxAmt]", {kMoney, 8, 19, 4}},
      {"[Ratio]/[Ratio]", {kNumeric, 13, 23, 13}},
      {"[OrderQty]+[Small]", {kSmallInt, 2, 5, 0}},
      {"[Weight]+[Ratio]", {kFloat, 8, 53, 0}},
      {"N'SO'+CONVERT([nvarchar](23),[SalesOrderID])", {kNVarChar, 50, 0, 0}},
      {"[First]+[Code]", {kVarChar, 25, 0, 0}},
      {"isnull([Missing],'x')", {kNVarChar, 40, 0, 0}},
      {"case when [Active]=(1) then [Ratio] else [OrderQty] end", {kNumeric, 9, 10, 2}},
  };
  for (const TypeCase& c : cases) {
    std::string why;
    const auto e = ComputedExpression::Compile(c.definition, Columns(), why);
    ASSERT_NE(e, nullptr) << c.definition << ": " << why;
    EXPECT_EQ(e->Type(), c.expected) << c.definition << " gave " << e->Type().code << "(" << e->Type().length << ","
                                     << int(e->Type().precision) << "," << int(e->Type().scale) << ")";
  }
}

TEST(ExactNumberTest, ProductsOfWideOperandsAreExactAndRoundHalfAwayFromZero) {
  const auto a = ExactNumber::Parse("99999999999999999999999999999999999999");
  const auto b = ExactNumber::Parse("-0.99999999999999999999999999999999999999");
  ASSERT_TRUE(a && b);
  ExactNumber p;
  ASSERT_TRUE(ExactMultiply(*a, *b, p));
  EXPECT_EQ(p.ToText(),
            "-99999999999999999999999999999999999998.00000000000000000000000000000000000001");
  ExactNumber rounded = p;
  ASSERT_TRUE(rounded.Rescale(0));
  EXPECT_EQ(rounded.ToText(), "-99999999999999999999999999999999999998");
  for (const auto& [text, scale, expected] : {std::tuple{"2.5", 0, "3"}, std::tuple{"-2.5", 0, "-3"},
                                              std::tuple{"2.49", 1, "2.5"}, std::tuple{"-0.004", 2, "0.00"}}) {
    auto n = ExactNumber::Parse(text);
    ASSERT_TRUE(n && n->Rescale(scale));
    EXPECT_EQ(n->ToText(), expected) << text;
  }
  EXPECT_FALSE(ExactNumber::Parse("1.2.3"));
  EXPECT_FALSE(ExactNumber::Parse("1e5"));
  EXPECT_FALSE(ExactNumber::Parse(""));
  ExactNumber q;
  ASSERT_TRUE(ExactDivide(*ExactNumber::Parse("2"), *ExactNumber::Parse("3"), 6, q));
  EXPECT_EQ(q.ToText(), "0.666667");
  EXPECT_FALSE(ExactDivide(*ExactNumber::Parse("2"), *ExactNumber::Parse("0.00"), 6, q));
}

// Stored forms read back to the values they were made of.
TEST(SqlValueTest, StoredFormsRoundTrip) {
  const std::pair<SqlType, const char*> cases[] = {
      {{kMoney, 8, 19, 4}, "-922337203685477.5808"}, {{kSmallMoney, 4, 10, 4}, "214748.3647"},
      {{kNumeric, 17, 38, 6}, "-12345678901234567890123456789012.123456"}, {{kDecimal, 5, 9, 2}, "0.01"},
      {{kDateTime, 8, 23, 3}, "1753-01-01 00:00:00.003"}, {{kDateTime, 8, 23, 3}, "9999-12-31 23:59:59.997"},
      {{kDate, 3, 10, 0}, "0001-01-01"}, {{kDateTime2, 8, 27, 7}, "2024-02-29 23:59:59.9999999"},
      {{kTime, 5, 16, 7}, "12:34:56.1234567"}, {{kDateTimeOffset, 10, 34, 7}, "2020-01-01 10:00:00 +05:30"},
      {{kBigInt, 8, 19, 0}, "-9223372036854775808"}, {{kNVarChar, 20, 0, 0}, "x\xC3\xA9y"},
  };
  for (const auto& [type, text] : cases) {
    std::string why;
    SqlValue in;
    in.type = SqlType{kNVarChar, -1, 0, 0};
    in.is_null = false;
    in.text = Utf8ToUtf16(text);
    const auto v = ConvertValue(in, type, 0, why);
    ASSERT_TRUE(v) << text << ": " << why;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(StoredFromValue(*v, bytes)) << text;
    const auto back = ValueFromStored(ByteSpan(bytes), type);
    ASSERT_TRUE(back) << text;
    const auto again = ConvertValue(*back, SqlType{kNVarChar, -1, 0, 0}, 121, why);
    const auto first = ConvertValue(*v, SqlType{kNVarChar, -1, 0, 0}, 121, why);
    ASSERT_TRUE(again && first) << why;
    EXPECT_EQ(again->text, first->text) << text;
  }
  // Bytes of the wrong width for their type have no value.
  const std::uint8_t three[3] = {1, 2, 3};
  EXPECT_FALSE(ValueFromStored(ByteSpan(three), SqlType{kInt, 4, 10, 0}));
  EXPECT_FALSE(ValueFromStored(ByteSpan(three), SqlType{kDateTime, 8, 23, 3}));
  EXPECT_FALSE(ValueFromStored(ByteSpan(three, 1), SqlType{kNumeric, 17, 38, 6}));
}

}  // namespace
}  // namespace vx
