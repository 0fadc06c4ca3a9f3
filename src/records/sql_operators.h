// The operators of computed-column definitions over typed values: the
// result type of arithmetic by the server's precedence and decimal
// precision rules, the arithmetic itself (exact for integers, decimal and
// money), comparison, and the common type of CASE and COALESCE branches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/sql_value.h"

namespace vx {

enum class ArithmeticOp : std::uint8_t { kAdd, kSubtract, kMultiply, kDivide, kModulo, kBitAnd, kBitOr, kBitXor };

// The type of `a op b`; nothing (with `why`) when the server refuses the
// pair or this system does not evaluate it. Text + text is concatenation.
std::optional<SqlType> ArithmeticType(ArithmeticOp op, const SqlType& a, const SqlType& b, std::string& why);

// a op b as `result` (a type ArithmeticType gave); NULL when either is NULL.
// Nothing (with `why`) on overflow, division by zero or a failed conversion.
std::optional<SqlValue> Arithmetic(ArithmeticOp op, const SqlValue& a, const SqlValue& b, const SqlType& result,
                                   std::string& why);

// -1, 0 or 1; NULL operands give nothing with `why` empty. A failed
// conversion, or text whose order would depend on the collation, gives
// nothing with `why` set.
std::optional<int> CompareValues(const SqlValue& a, const SqlValue& b, std::string& why);

// The type the branches of a CASE or the arguments of COALESCE share.
std::optional<SqlType> CommonType(const std::vector<SqlType>& types, std::string& why);

// The decimal type an exact operand takes in decimal arithmetic.
SqlType DecimalTypeOf(const SqlType& type);

}  // namespace vx
