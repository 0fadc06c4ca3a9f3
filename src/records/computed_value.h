// Evaluating a computed column's definition over a recovered row: the
// definition text (as the catalogue keeps it) is parsed once into a typed
// expression tree, then evaluated row by row into a value of the column's
// type. A definition outside the evaluated subset of T-SQL is refused at
// compile time with the reason; a row the server would fail on (overflow,
// division by zero, a failed conversion) gives no value, with the reason.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/sql_value.h"

namespace vx {

struct ExprNode;

// A column the definition may name, in descriptor order.
struct ComputedInputColumn {
  std::string name;
  SqlType type;
};

class ComputedExpression {
 public:
  // Parses and types `definition`; nothing, with `why`, when it is outside
  // the evaluated subset (a function, operator or type not covered, a
  // column that is not in `columns`, a value that depends on when or by
  // whom the row is read).
  static std::unique_ptr<ComputedExpression> Compile(std::string_view definition,
                                                     const std::vector<ComputedInputColumn>& columns,
                                                     std::string& why);
  ~ComputedExpression();
  ComputedExpression(const ComputedExpression&) = delete;
  ComputedExpression& operator=(const ComputedExpression&) = delete;

  // The type of the expression by the server's rules.
  const SqlType& Type() const;

  // The value of the column with this descriptor index in the row at hand;
  // nothing, with the reason, when it cannot be read.
  using ColumnReader = std::function<std::optional<SqlValue>(std::size_t column, std::string& why)>;
  // The expression's value (possibly NULL); nothing, with `why`, where the
  // server would raise an error.
  std::optional<SqlValue> Evaluate(const ColumnReader& read, std::string& why) const;

 private:
  explicit ComputedExpression(std::unique_ptr<ExprNode> root);
  std::unique_ptr<ExprNode> root_;
};

}  // namespace vx
