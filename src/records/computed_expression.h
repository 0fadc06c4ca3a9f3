// The typed expression tree of a computed-column definition, shared by its
// parser, its function table and its evaluator (computed_value.h is the
// interface the rest of the system uses).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/computed_value.h"
#include "records/sql_operators.h"

namespace vx {

enum class CompareOp : std::uint8_t { kEqual, kNotEqual, kLess, kLessOrEqual, kGreater, kGreaterOrEqual };

// The units of DATEADD, DATEDIFF and DATEPART.
enum class DatePart : std::uint8_t {
  kNone, kYear, kQuarter, kMonth, kDayOfYear, kDay, kWeek, kHour, kMinute, kSecond, kMillisecond,
  kMicrosecond, kNanosecond
};

struct ExprNode {
  enum class Kind : std::uint8_t {
    kLiteral, kColumn, kNegate, kBitNot, kArithmetic, kCompare, kAnd, kOr, kNot, kIsNull, kIn, kBetween,
    kCase, kFunction, kConvert
  };
  Kind kind = Kind::kLiteral;
  SqlType type;  // the result type; bit for predicates (NULL = unknown)
  SqlValue literal;
  std::size_t column = 0;
  ArithmeticOp op = ArithmeticOp::kAdd;
  CompareOp compare = CompareOp::kEqual;
  bool negated = false;      // IS NOT NULL, NOT IN, NOT BETWEEN
  bool case_operand = false; // CASE x WHEN ...: args[0] is x
  bool case_else = false;    // the last argument is the ELSE branch
  bool try_convert = false;  // TRY_CAST / TRY_CONVERT
  int style = 0;             // CONVERT style
  DatePart part = DatePart::kNone;
  std::string function;      // upper-case name
  std::vector<std::unique_ptr<ExprNode>> args;
};

// Parses and types a definition; null with `why` when outside the subset.
std::unique_ptr<ExprNode> ParseDefinition(std::string_view text, const std::vector<ComputedInputColumn>& columns,
                                          std::string& why);

// Types a function call whose arguments are typed; false with `why` when
// the function or its argument types are not evaluated.
bool TypeFunction(ExprNode& call, std::string& why);

// Evaluates a node (functions included).
std::optional<SqlValue> EvaluateNode(const ExprNode& node, const ComputedExpression::ColumnReader& read,
                                     std::string& why);
// Evaluates a function call over its evaluated arguments (the ones that
// are not evaluated lazily by EvaluateNode).
std::optional<SqlValue> EvaluateFunction(const ExprNode& call, std::vector<SqlValue>& args, std::string& why);

// A text value of `type`.
SqlValue TextValue(std::u16string text, const SqlType& type);
SqlValue IntValue(std::int64_t v, std::uint32_t code);

}  // namespace vx
