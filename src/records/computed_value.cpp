/*
 * Works out the value of a parsed definition for one row by walking its tree recursively, with
 * column values fetched through the caller's reader. Compile builds the tree once through
 * ParseDefinition, and Evaluate can then be called for row after row, since the walk does not
 * change the tree. Two kinds of missing result must be kept apart: an empty optional is a failure
 * that ends the whole walk, with its reason in why, while SQL NULL is an ordinary value with
 * is_null set. Truth values are bit values in which NULL means unknown.
 */
#include "records/computed_value.h"

#include "records/computed_expression.h"
#include "records/sql_convert.h"

namespace vx {

namespace {

using Kind = ExprNode::Kind;

// No value becomes a NULL bit, the form in which unknown travels between nodes; TruthOf turns it
// back.
SqlValue Truth(std::optional<bool> v) {
  SqlValue b = SqlValue::Null(Normalized(SqlType{sqltype::kBit}));
  if (v) {
    b.is_null = false;
    b.integer = *v ? 1 : 0;
  }
  return b;
}

std::optional<bool> TruthOf(const SqlValue& v) {
  if (v.is_null) return std::nullopt;
  return v.integer != 0;
}

// c is a three-way result: negative when the left side is smaller, zero when equal, positive when
// greater.
bool Holds(CompareOp op, int c) {
  switch (op) {
    case CompareOp::kEqual: return c == 0;
    case CompareOp::kNotEqual: return c != 0;
    case CompareOp::kLess: return c < 0;
    case CompareOp::kLessOrEqual: return c <= 0;
    case CompareOp::kGreater: return c > 0;
    case CompareOp::kGreaterOrEqual: return c >= 0;
  }
  return false;
}

// a op b in three-valued logic: unknown when either side is NULL.
std::optional<SqlValue> Compare(CompareOp op, const SqlValue& a, const SqlValue& b, std::string& why) {
  const auto c = CompareValues(a, b, why);
  if (!c) {
    // No result and no reason means that a side was NULL; a reason means failure. This works only
    // if why is empty on entry, so nothing may leave text in it and carry on.
    if (!why.empty()) return std::nullopt;
    return Truth(std::nullopt);
  }
  return Truth(Holds(op, *c));
}

// Passes a failure through, so callers can wrap an evaluation directly and check once.
std::optional<SqlValue> As(const std::optional<SqlValue>& v, const SqlType& type, std::string& why) {
  if (!v) return std::nullopt;
  if (v->type == type) return v;
  return ConvertValue(*v, type, 0, why);
}

std::optional<SqlValue> Negate(const SqlValue& v, const SqlType& type, std::string& why) {
  if (v.is_null) return SqlValue::Null(type);
  // The node's type can be wider than the operand's: a bit 1 becomes int 1 here and then -1.
  const auto x = ConvertValue(v, type, 0, why);
  if (!x) return std::nullopt;
  SqlValue r = *x;
  switch (ClassOf(type.code)) {
    case SqlClass::kFloat:
      r.real = -r.real;
      return r;
    case SqlClass::kDecimal:
      // Zero is left alone so that no negative zero arises.
      if (!r.exact.IsZero()) r.exact.negative = !r.exact.negative;
      return r;
    default: {
      // The one 64-bit value whose negative does not fit; negating it would be undefined.
      if (r.integer == INT64_MIN) {
        why = "arithmetic overflow";
        return std::nullopt;
      }
      if (ClassOf(type.code) == SqlClass::kMoney) {
        if (type.code == sqltype::kSmallMoney && r.integer == INT32_MIN) {
          why = "arithmetic overflow";
          return std::nullopt;
        }
        // Money keeps its amount in integer in its own small units, so the sign is changed in
        // place. A conversion from bigint would read that count as whole units.
        r.integer = -r.integer;
        return r;
      }
      // The conversion back checks the range of the narrower types: smallint -32768 becomes 32768,
      // one past its maximum.
      return ConvertValue(IntValue(-r.integer, sqltype::kBigInt), type, 0, why);
    }
  }
}

std::optional<SqlValue> EvaluateCase(const ExprNode& n, const ComputedExpression::ColumnReader& read,
                                     std::string& why) {
  std::optional<SqlValue> operand;
  std::size_t k = 0;
  if (n.case_operand) {
    // The operand is evaluated once, not once per WHEN.
    operand = EvaluateNode(*n.args[0], read, why);
    if (!operand) return std::nullopt;
    k = 1;
  }
  // With an operand, two pairs and an ELSE there are 6 args, so this is 5 and k takes 1 and 3.
  const std::size_t pairs_end = n.args.size() - (n.case_else ? 1 : 0);
  for (; k + 1 < pairs_end; k += 2) {
    const auto when = EvaluateNode(*n.args[k], read, why);
    if (!when) return std::nullopt;
    bool taken = false;
    if (operand) {
      const auto c = Compare(CompareOp::kEqual, *operand, *when, why);
      if (!c) return std::nullopt;
      // Unknown counts as not taken, so a NULL operand matches no WHEN, not even WHEN NULL.
      taken = TruthOf(*c).value_or(false);
    } else {
      taken = TruthOf(*when).value_or(false);
    }
    // Only the chosen result is evaluated, so CASE WHEN b = 0 THEN 0 ELSE a / b END never divides
    // by zero.
    if (taken) return As(EvaluateNode(*n.args[k + 1], read, why), n.type, why);
  }
  if (n.case_else) return As(EvaluateNode(*n.args.back(), read, why), n.type, why);
  return SqlValue::Null(n.type);
}

// Functions whose later arguments are read only when needed.
std::optional<SqlValue> EvaluateLazy(const ExprNode& n, const ComputedExpression::ColumnReader& read,
                                     std::string& why, bool& handled) {
  // An empty result alone could also mean failure, so this flag tells the caller whether the
  // function was dealt with here.
  handled = true;
  if (n.function == "ISNULL" || n.function == "COALESCE") {
    for (const auto& arg : n.args) {
      const auto v = EvaluateNode(*arg, read, why);
      if (!v) return std::nullopt;
      if (!v->is_null) return As(v, n.type, why);
    }
    return SqlValue::Null(n.type);
  }
  if (n.function == "IIF") {
    const auto c = EvaluateNode(*n.args[0], read, why);
    if (!c) return std::nullopt;
    // An unknown condition picks the third argument, just as a false one does.
    return As(EvaluateNode(*n.args[TruthOf(*c).value_or(false) ? 1 : 2], read, why), n.type, why);
  }
  handled = false;
  return std::nullopt;
}

}  // namespace

std::optional<SqlValue> EvaluateNode(const ExprNode& n, const ComputedExpression::ColumnReader& read,
                                     std::string& why) {
  switch (n.kind) {
    case Kind::kLiteral:
      return n.literal;
    case Kind::kColumn:
      return read(n.column, why);
    case Kind::kNegate: {
      const auto v = EvaluateNode(*n.args[0], read, why);
      if (!v) return std::nullopt;
      return Negate(*v, n.type, why);
    }
    case Kind::kBitNot: {
      const auto v = EvaluateNode(*n.args[0], read, why);
      if (!v) return std::nullopt;
      if (v->is_null) return SqlValue::Null(n.type);
      SqlValue r = *v;
      switch (n.type.code) {
        // Plain ~ would turn 1 into -2, which is not a bit value.
        case sqltype::kBit: r.integer = r.integer != 0 ? 0 : 1; break;
        // The type is unsigned: ~5 is -6, and the mask makes it 250.
        case sqltype::kTinyInt: r.integer = ~r.integer & 0xFF; break;
        default: r.integer = ~r.integer; break;
      }
      return r;
    }
    case Kind::kArithmetic: {
      const auto a = EvaluateNode(*n.args[0], read, why);
      // The right side is skipped once the left has failed, so the one check below covers both.
      const auto b = a ? EvaluateNode(*n.args[1], read, why) : std::nullopt;
      if (!b) return std::nullopt;
      return Arithmetic(n.op, *a, *b, n.type, why);
    }
    case Kind::kCompare: {
      const auto a = EvaluateNode(*n.args[0], read, why);
      const auto b = a ? EvaluateNode(*n.args[1], read, why) : std::nullopt;
      if (!b) return std::nullopt;
      return Compare(n.compare, *a, *b, why);
    }
    case Kind::kAnd:
    case Kind::kOr: {
      const auto a = EvaluateNode(*n.args[0], read, why);
      if (!a) return std::nullopt;
      const auto x = TruthOf(*a);
      const bool is_and = n.kind == Kind::kAnd;
      if (x && *x != is_and) return Truth(*x);  // FALSE AND …, TRUE OR …
      // Needed even when the left side is unknown, because NULL AND FALSE is still FALSE and NULL
      // OR TRUE is still TRUE.
      const auto b = EvaluateNode(*n.args[1], read, why);
      if (!b) return std::nullopt;
      const auto y = TruthOf(*b);
      if (y && *y != is_and) return Truth(*y);
      if (!x || !y) return Truth(std::nullopt);
      return Truth(is_and);
    }
    case Kind::kNot: {
      const auto a = EvaluateNode(*n.args[0], read, why);
      if (!a) return std::nullopt;
      const auto x = TruthOf(*a);
      return Truth(x ? std::optional<bool>(!*x) : std::nullopt);
    }
    case Kind::kIsNull: {
      const auto a = EvaluateNode(*n.args[0], read, why);
      if (!a) return std::nullopt;
      return Truth(a->is_null != n.negated);
    }
    case Kind::kIn: {
      const auto x = EvaluateNode(*n.args[0], read, why);
      if (!x) return std::nullopt;
      bool unknown = false;
      for (std::size_t k = 1; k < n.args.size(); ++k) {
        const auto item = EvaluateNode(*n.args[k], read, why);
        if (!item) return std::nullopt;
        const auto c = Compare(CompareOp::kEqual, *x, *item, why);
        if (!c) return std::nullopt;
        const auto t = TruthOf(*c);
        // Stops at the first match, so later items are not evaluated and cannot fail.
        if (t && *t) return Truth(!n.negated);
        if (!t) unknown = true;
      }
      // With no match, a NULL leaves the answer open: both 2 IN (1, NULL) and 2 NOT IN (1, NULL)
      // are unknown.
      if (unknown) return Truth(std::nullopt);
      return Truth(n.negated);
    }
    case Kind::kBetween: {
      const auto x = EvaluateNode(*n.args[0], read, why);
      const auto low = x ? EvaluateNode(*n.args[1], read, why) : std::nullopt;
      const auto high = low ? EvaluateNode(*n.args[2], read, why) : std::nullopt;
      if (!high) return std::nullopt;
      const auto a = Compare(CompareOp::kGreaterOrEqual, *x, *low, why);
      const auto b = a ? Compare(CompareOp::kLessOrEqual, *x, *high, why) : std::nullopt;
      if (!b) return std::nullopt;
      const auto p = TruthOf(*a), q = TruthOf(*b);
      std::optional<bool> inside;
      // One failed bound settles it even if the other is unknown: 5 BETWEEN 10 AND NULL is false,
      // and its NOT form is true.
      if ((p && !*p) || (q && !*q)) inside = false;
      else if (p && q) inside = true;
      if (!inside) return Truth(std::nullopt);
      return Truth(*inside != n.negated);
    }
    case Kind::kCase:
      return EvaluateCase(n, read, why);
    case Kind::kConvert: {
      const auto v = EvaluateNode(*n.args[0], read, why);
      if (!v) return std::nullopt;
      // Kept apart from why, because a failed TRY_CONVERT goes on as NULL, and text left in why
      // would make a later comparison with NULL look like a failure.
      std::string failure;
      auto converted = ConvertValue(*v, n.type, n.style, failure);
      if (!converted && n.try_convert) return SqlValue::Null(n.type);
      if (!converted) why = failure;
      return converted;
    }
    case Kind::kFunction: {
      bool handled = false;
      // Must come before the arguments are evaluated below, or an unused one could fail the whole
      // expression.
      auto lazy = EvaluateLazy(n, read, why, handled);
      if (handled) return lazy;
      std::vector<SqlValue> args;
      args.reserve(n.args.size());
      for (const auto& arg : n.args) {
        auto v = EvaluateNode(*arg, read, why);
        if (!v) return std::nullopt;
        args.push_back(std::move(*v));
      }
      return As(EvaluateFunction(n, args, why), n.type, why);
    }
  }
  why = "an unknown expression";
  return std::nullopt;
}

ComputedExpression::ComputedExpression(std::unique_ptr<ExprNode> root) : root_(std::move(root)) {}
ComputedExpression::~ComputedExpression() = default;

std::unique_ptr<ComputedExpression> ComputedExpression::Compile(std::string_view definition,
                                                                const std::vector<ComputedInputColumn>& columns,
                                                                std::string& why) {
  auto root = ParseDefinition(definition, columns, why);
  // No object is made without a tree, so Type and Evaluate can use root_ unchecked.
  if (!root) return nullptr;
  return std::unique_ptr<ComputedExpression>(new ComputedExpression(std::move(root)));
}

const SqlType& ComputedExpression::Type() const { return root_->type; }

std::optional<SqlValue> ComputedExpression::Evaluate(const ColumnReader& read, std::string& why) const {
  // Compare reads any text in why as a failure, so the walk has to start with it empty.
  why.clear();
  auto v = EvaluateNode(*root_, read, why);
  if (!v && why.empty()) why = "the value could not be worked out";
  return v;
}

}  // namespace vx
