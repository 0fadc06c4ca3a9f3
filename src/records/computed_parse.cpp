// Parsing and typing of computed-column definitions: a recursive-descent
// parser over the T-SQL expression grammar the catalogue stores (bracketed
// names, N'' literals, CAST / CONVERT with type names, CASE), typing each
// node as it is built.
#include <algorithm>
#include <cctype>

#include "records/computed_expression.h"
#include "records/sql_convert.h"
#include "support/text.h"

namespace vx {

using namespace sqltype;

namespace {

// Far more than any real definition: a hostile text cannot exhaust the
// stack, neither while it is parsed nor while its tree is walked (every
// node takes at least one token).
constexpr int kMaxDepth = 200;
// Counts the end token too. A flat chain such as a+a+a adds no nesting while it is parsed, yet its
// left-leaning tree deepens by one level per operator, so this count is what bounds that depth.
constexpr int kMaxTokens = 2000;
// Checked before any lexing, because one string or name may be of any length and the token count
// would not limit it.
constexpr std::size_t kMaxDefinitionBytes = 1 << 16;

// One lexeme, already stripped of its quotes, brackets, N, 0x or $ prefix. The parser therefore
// has only kind and unicode to tell [NULL] from NULL, or N'a' from 'a'.
struct Token {
  enum class Kind : std::uint8_t { kEnd, kNumber, kString, kBinary, kMoney, kWord, kQuoted, kSymbol };
  Kind kind = Kind::kEnd;
  std::string text;  // numbers, words (as written), names, symbols; hex digits of binary literals
  std::u16string string;
  // Set for N'' literals alone; Primary picks nvarchar over varchar by it.
  bool unicode = false;
};

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast matters for bytes from 0x80 up: toupper is undefined for a negative char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Cuts the text on demand, one token per call, with pos_ resting just past the last one. It holds
// a view, so the text must outlive it.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // False means text that cannot form a token, with the reason in why. The end of the text is a
  // success that yields kEnd, however often it is asked for.
  bool Next(Token& t, std::string& why) {
    // The parser passes the same Token each time and the branches below append to its text, so old
    // text or an old unicode flag would otherwise leak into the new token.
    t = Token();
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (pos_ >= s_.size()) return true;
    const char c = s_[pos_];
    const char d = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
    // Must come before the word branch, or N'abc' would be read as the word N followed by a plain
    // string.
    if ((c == 'N' || c == 'n') && d == '\'') {
      ++pos_;
      t.unicode = true;
      return String(t, why);
    }
    if (c == '\'') return String(t, why);
    // Must come before the number branch, or 0x1F would be read as the number 0 and the word x1F.
    if (c == '0' && (d == 'x' || d == 'X')) {
      pos_ += 2;
      t.kind = Token::Kind::kBinary;
      while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) t.text.push_back(s_[pos_++]);
      return true;
    }
    // A dot counts as a number only before a digit: .5 is one token, while the dot in [sys].[int]
    // stays a symbol.
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(d)))) {
      Number(t);
      return true;
    }
    if (c == '$' && (std::isdigit(static_cast<unsigned char>(d)) || d == '.')) {
      ++pos_;
      Number(t);
      // Number sets the kind to kNumber, so the money kind has to be assigned after it.
      t.kind = Token::Kind::kMoney;
      return true;
    }
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      ++pos_;
      t.kind = Token::Kind::kQuoted;
      while (true) {
        if (pos_ >= s_.size()) {
          why = "an unclosed name";
          return false;
        }
        if (s_[pos_] == close) {
          // A doubled closing mark stands for the mark itself: [a]]b] gives the name a]b.
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == close) {
            t.text.push_back(close);
            pos_ += 2;
            continue;
          }
          ++pos_;
          return true;
        }
        t.text.push_back(s_[pos_++]);
      }
    }
    // Bytes from 0x80 up are taken as letters, which keeps UTF-8 names whole. A $ may continue a
    // word but not begin one.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
        static_cast<unsigned char>(c) >= 0x80) {
      t.kind = Token::Kind::kWord;
      while (pos_ < s_.size()) {
        const auto x = static_cast<unsigned char>(s_[pos_]);
        if (!(std::isalnum(x) || x == '_' || x == '@' || x == '#' || x == '$' || x >= 0x80)) break;
        t.text.push_back(s_[pos_++]);
      }
      return true;
    }
    // Tried before the single characters, or <= would come out as < and then =. A lone ! is in
    // neither list and ends as an unexpected character.
    static constexpr std::string_view kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>"};
    for (std::string_view two : kTwo) {
      if (s_.substr(pos_, 2) == two) {
        t.kind = Token::Kind::kSymbol;
        t.text = std::string(two);
        pos_ += 2;
        return true;
      }
    }
    if (std::string_view("+-*/%&|^~()=<>,.").find(c) != std::string_view::npos) {
      t.kind = Token::Kind::kSymbol;
      t.text = std::string(1, c);
      ++pos_;
      return true;
    }
    why = std::string("an unexpected character '") + c + "'";
    return false;
  }

 private:
  // Entered with pos_ on the opening quote; Next has already stepped over an N.
  bool String(Token& t, std::string& why) {
    ++pos_;  // the opening quote
    std::string utf8;
    while (true) {
      if (pos_ >= s_.size()) {
        why = "an unclosed string";
        return false;
      }
      if (s_[pos_] == '\'') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
          utf8.push_back('\'');
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      utf8.push_back(s_[pos_++]);
    }
    t.kind = Token::Kind::kString;
    // Converted only once the literal is complete, since a multi-byte character arrives one byte
    // at a time.
    t.string = Utf8ToUtf16(utf8);
    return true;
  }

  // Gathers digits and dots without judging them, so 1.2.3 is a single token and NumberLiteral
  // decides whether it is valid. A sign is not part of it; Unary handles that.
  void Number(Token& t) {
    t.kind = Token::Kind::kNumber;
    while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
      t.text.push_back(s_[pos_++]);
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      // Looks ahead before taking the E: 1e5 and 1e-5 are taken whole, but in 1ELSE no digit
      // follows, so the number is 1 and ELSE is left to be a word.
      std::size_t p = pos_ + 1;
      if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
      if (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) {
        while (pos_ < p) t.text.push_back(s_[pos_++]);
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) t.text.push_back(s_[pos_++]);
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

using NodePtr = std::unique_ptr<ExprNode>;

// The type is still to be filled in by the caller, before the node is handed up, because parent
// nodes work out their own type from it.
NodePtr MakeNode(ExprNode::Kind kind) {
  auto n = std::make_unique<ExprNode>();
  n->kind = kind;
  return n;
}

// The type of comparison and logic nodes: their truth values travel as bit values.
SqlType BitType() { return Normalized(SqlType{kBit}); }

// Functions whose value depends on when, where or by whom the row is read.
bool IsNonDeterministic(const std::string& name) {
  // Matched by exact text, so the name must already be in upper case. Forms written without
  // parentheses, such as CURRENT_TIMESTAMP and @@SPID, are listed too; the lexer lets @ begin a
  // word.
  static constexpr std::string_view kNames[] = {
      "GETDATE", "GETUTCDATE", "SYSDATETIME", "SYSUTCDATETIME", "SYSDATETIMEOFFSET", "CURRENT_TIMESTAMP",
      "NEWID", "NEWSEQUENTIALID", "RAND", "USER_NAME", "SUSER_NAME", "SUSER_SNAME", "SUSER_ID", "SUSER_SID",
      "HOST_NAME", "HOST_ID", "APP_NAME", "DB_NAME", "DB_ID", "USER", "CURRENT_USER", "SESSION_USER",
      "SYSTEM_USER", "ORIGINAL_LOGIN", "@@SPID", "@@SERVERNAME", "CONTEXT_INFO", "SESSION_CONTEXT",
      "CURRENT_TIMEZONE", "@@DATEFIRST", "@@LANGUAGE", "OBJECT_ID", "OBJECT_NAME"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Takes the word in any case. A part outside the table, WEEKDAY for one, gives no value, and Call
// then refuses the whole definition.
std::optional<DatePart> DatePartOf(const std::string& word) {
  static const std::pair<std::string_view, DatePart> kParts[] = {
      {"YEAR", DatePart::kYear},          {"YY", DatePart::kYear},          {"YYYY", DatePart::kYear},
      {"QUARTER", DatePart::kQuarter},    {"QQ", DatePart::kQuarter},       {"Q", DatePart::kQuarter},
      {"MONTH", DatePart::kMonth},        {"MM", DatePart::kMonth},         {"M", DatePart::kMonth},
      {"DAYOFYEAR", DatePart::kDayOfYear}, {"DY", DatePart::kDayOfYear},    {"Y", DatePart::kDayOfYear},
      {"DAY", DatePart::kDay},            {"DD", DatePart::kDay},           {"D", DatePart::kDay},
      {"WEEK", DatePart::kWeek},          {"WK", DatePart::kWeek},          {"WW", DatePart::kWeek},
      {"HOUR", DatePart::kHour},          {"HH", DatePart::kHour},          {"MINUTE", DatePart::kMinute},
      {"MI", DatePart::kMinute},          {"N", DatePart::kMinute},         {"SECOND", DatePart::kSecond},
      {"SS", DatePart::kSecond},          {"S", DatePart::kSecond},         {"MILLISECOND", DatePart::kMillisecond},
      {"MS", DatePart::kMillisecond},     {"MICROSECOND", DatePart::kMicrosecond},
      {"MCS", DatePart::kMicrosecond},    {"NANOSECOND", DatePart::kNanosecond},
      {"NS", DatePart::kNanosecond}};
  const std::string u = Upper(word);
  for (const auto& [name, part] : kParts)
    if (name == u) return part;
  return std::nullopt;
}

// One method per precedence level, from Or at the loosest to Primary at the tightest. Each asks
// the next tighter level for its operands, so a OR b AND c groups as a OR (b AND c). Every level
// starts with tok_ on its first token and leaves it on the first token it did not use. A null
// NodePtr is a failure and goes straight up.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<ComputedInputColumn>& columns, std::string& why)
      : lexer_(text), columns_(columns), why_(why) {}

  NodePtr Parse() {
    if (!Advance()) return nullptr;
    NodePtr root = Expression();
    if (!root) return nullptr;
    // Catches what no level wanted: comparisons do not chain, so a = b = c stops here at the
    // second =.
    if (tok_.kind != Token::Kind::kEnd) return Fail("text after the end of the expression");
    return root;
  }

 private:
  // Keeps the first reason, which is the one nearest the fault; later calls on the way up do not
  // replace it. The null result lets callers fail and return in one statement.
  NodePtr Fail(std::string text) {
    if (why_.empty()) why_ = std::move(text);
    return nullptr;
  }

  // Overwrites tok_, so a caller that still needs the token's text must copy it first.
  bool Advance() {
    if (++tokens_ > kMaxTokens) {
      Fail("a definition longer than evaluated");
      return false;
    }
    return lexer_.Next(tok_, why_);
  }
  bool IsSymbol(std::string_view s) const { return tok_.kind == Token::Kind::kSymbol && tok_.text == s; }
  bool IsWord(std::string_view upper) const { return tok_.kind == Token::Kind::kWord && Upper(tok_.text) == upper; }
  // Also steps past the symbol when it matches, so false can come from the token after it, with
  // the lexer's reason in why_.
  bool Expect(std::string_view symbol) {
    if (!IsSymbol(symbol)) {
      Fail("'" + std::string(symbol) + "' expected");
      return false;
    }
    return Advance();
  }
  bool ExpectWord(std::string_view upper) {
    if (!IsWord(upper)) {
      Fail(std::string(upper) + " expected");
      return false;
    }
    return Advance();
  }

  // Depth of the recursion, bounded.
  struct Depth {
    // The destructor undoes the count on every return path, so only open levels count and
    // neighbouring subexpressions do not add up.
    explicit Depth(int& d) : d_(d) { ++d_; }
    ~Depth() { --d_; }
    int& d_;
  };

  NodePtr Expression() {
    Depth guard(depth_);
    // A pair of parentheses costs two levels, one here and one in Unary. With 99 nested pairs the
    // innermost Unary runs at depth 200 and passes; a hundredth pair is refused.
    if (depth_ > kMaxDepth) return Fail("nesting deeper than evaluated");
    return Or();
  }

  // Accepts null operands so that the loops in Or and And can pass the right side unchecked. The
  // null result then ends their loop.
  NodePtr Logical(ExprNode::Kind kind, NodePtr left, NodePtr right) {
    if (!left || !right) return nullptr;
    NodePtr n = MakeNode(kind);
    n->type = BitType();
    n->args.push_back(std::move(left));
    n->args.push_back(std::move(right));
    return n;
  }

  NodePtr Or() {
    NodePtr left = And();
    while (left && IsWord("OR")) {
      if (!Advance()) return nullptr;
      left = Logical(ExprNode::Kind::kOr, std::move(left), And());
    }
    return left;
  }

  NodePtr And() {
    NodePtr left = Not();
    while (left && IsWord("AND")) {
      if (!Advance()) return nullptr;
      left = Logical(ExprNode::Kind::kAnd, std::move(left), Not());
    }
    return left;
  }

  // Sits above Predicate, so NOT a = b negates the comparison and not a.
  NodePtr Not() {
    if (IsWord("NOT")) {
      // A run of NOTs recurses here without passing through Expression, so it needs a guard of its
      // own.
      Depth guard(depth_);
      if (depth_ > kMaxDepth) return Fail("nesting deeper than evaluated");
      if (!Advance()) return nullptr;
      NodePtr inner = Not();
      if (!inner) return nullptr;
      NodePtr n = MakeNode(ExprNode::Kind::kNot);
      n->type = BitType();
      n->args.push_back(std::move(inner));
      return n;
    }
    return Predicate();
  }

  // Reads one operand and at most one test on it. Without a test the operand itself is returned,
  // which is how plain arithmetic passes through the logical levels.
  NodePtr Predicate() {
    NodePtr left = Additive();
    if (!left) return nullptr;
    // The ! forms are negations: !> is not greater, so it shares an operator with <=, and !<
    // shares one with >=.
    static const std::pair<std::string_view, CompareOp> kCompares[] = {
        {"=", CompareOp::kEqual},       {"<>", CompareOp::kNotEqual},      {"!=", CompareOp::kNotEqual},
        {"<", CompareOp::kLess},        {"<=", CompareOp::kLessOrEqual},   {"!>", CompareOp::kLessOrEqual},
        {">", CompareOp::kGreater},     {">=", CompareOp::kGreaterOrEqual}, {"!<", CompareOp::kGreaterOrEqual}};
    for (const auto& [symbol, op] : kCompares) {
      if (!IsSymbol(symbol)) continue;
      if (!Advance()) return nullptr;
      NodePtr right = Additive();
      if (!right) return nullptr;
      NodePtr n = MakeNode(ExprNode::Kind::kCompare);
      n->compare = op;
      n->type = BitType();
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(right));
      return n;
    }
    if (IsWord("IS")) {
      if (!Advance()) return nullptr;
      NodePtr n = MakeNode(ExprNode::Kind::kIsNull);
      if (IsWord("NOT")) {
        n->negated = true;
        if (!Advance()) return nullptr;
      }
      if (!ExpectWord("NULL")) return nullptr;
      n->type = BitType();
      n->args.push_back(std::move(left));
      return n;
    }
    bool negated = false;
    // This is the NOT that follows an operand, as in a NOT IN (1, 2). It is consumed before the
    // keyword is known, so a NOT with no IN, BETWEEN or LIKE after it has to be refused further
    // down.
    if (IsWord("NOT")) {
      negated = true;
      if (!Advance()) return nullptr;
    }
    if (IsWord("IN")) {
      if (!Advance() || !Expect("(")) return nullptr;
      NodePtr n = MakeNode(ExprNode::Kind::kIn);
      n->negated = negated;
      n->type = BitType();
      // The tested value is args[0] and the list starts at args[1]; the evaluator counts on that
      // order. An empty list fails, because Expression cannot start at the closing parenthesis.
      n->args.push_back(std::move(left));
      while (true) {
        NodePtr item = Expression();
        if (!item) return nullptr;
        n->args.push_back(std::move(item));
        if (IsSymbol(",")) {
          if (!Advance()) return nullptr;
          continue;
        }
        break;
      }
      if (!Expect(")")) return nullptr;
      return n;
    }
    if (IsWord("BETWEEN")) {
      if (!Advance()) return nullptr;
      // The bounds are read with Additive, not Expression, which would take the AND for a logical
      // one. In a BETWEEN 1 AND 5 AND b = 1 the bounds are 1 and 5, and the second AND is left for
      // the And level.
      NodePtr low = Additive();
      if (!low || !ExpectWord("AND")) return nullptr;
      NodePtr high = Additive();
      if (!high) return nullptr;
      NodePtr n = MakeNode(ExprNode::Kind::kBetween);
      n->negated = negated;
      n->type = BitType();
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(low));
      n->args.push_back(std::move(high));
      return n;
    }
    if (IsWord("LIKE")) return Fail("LIKE is not evaluated");
    if (negated) return Fail("NOT in an unexpected place");
    return left;
  }

  NodePtr Binary(ArithmeticOp op, NodePtr left, NodePtr right) {
    if (!left || !right) return nullptr;
    NodePtr n = MakeNode(ExprNode::Kind::kArithmetic);
    n->op = op;
    // The operand types must be read before the operands are moved into the node. Operands that do
    // not go together are refused here, at parse time.
    const auto type = ArithmeticType(op, left->type, right->type, why_);
    if (!type) return nullptr;
    n->type = *type;
    n->args.push_back(std::move(left));
    n->args.push_back(std::move(right));
    return n;
  }

  // The bit operators share this level with + and -, and all group from the left: 1 + 2 & 3 is (1
  // + 2) & 3, which is 3.
  NodePtr Additive() {
    NodePtr left = Multiplicative();
    while (left) {
      ArithmeticOp op;
      if (IsSymbol("+")) op = ArithmeticOp::kAdd;
      else if (IsSymbol("-")) op = ArithmeticOp::kSubtract;
      else if (IsSymbol("&")) op = ArithmeticOp::kBitAnd;
      else if (IsSymbol("|")) op = ArithmeticOp::kBitOr;
      else if (IsSymbol("^")) op = ArithmeticOp::kBitXor;
      else break;
      if (!Advance()) return nullptr;
      left = Binary(op, std::move(left), Multiplicative());
    }
    return left;
  }

  // Grouping from the left matters for division: 7 / 2 * 2 is (7 / 2) * 2, not 7 / (2 * 2).
  NodePtr Multiplicative() {
    NodePtr left = Unary();
    while (left) {
      ArithmeticOp op;
      if (IsSymbol("*")) op = ArithmeticOp::kMultiply;
      else if (IsSymbol("/")) op = ArithmeticOp::kDivide;
      else if (IsSymbol("%")) op = ArithmeticOp::kModulo;
      else break;
      if (!Advance()) return nullptr;
      left = Binary(op, std::move(left), Unary());
    }
    return left;
  }

  // Binds tighter than the binary operators, so -a * b is (-a) * b. Signs may repeat, each one a
  // further recursion, hence the guard.
  NodePtr Unary() {
    Depth guard(depth_);
    if (depth_ > kMaxDepth) return Fail("nesting deeper than evaluated");
    if (IsSymbol("+")) {
      if (!Advance()) return nullptr;
      // A plus sign leaves no node behind: the operand is returned as it is, with its own type.
      return Unary();
    }
    if (IsSymbol("-") || IsSymbol("~")) {
      const bool negate = IsSymbol("-");
      if (!Advance()) return nullptr;
      NodePtr inner = Unary();
      if (!inner) return nullptr;
      const SqlClass c = ClassOf(inner->type.code);
      NodePtr n = MakeNode(negate ? ExprNode::Kind::kNegate : ExprNode::Kind::kBitNot);
      if (negate) {
        if (c != SqlClass::kInteger && c != SqlClass::kDecimal && c != SqlClass::kMoney && c != SqlClass::kFloat)
          return Fail("a minus sign before a value that is not a number");
        // A bit holds only 0 and 1, so the negative of one is typed int. Other operands keep their
        // type, and Negate converts to this type before changing the sign.
        n->type = inner->type.code == kBit ? Normalized(SqlType{kInt}) : inner->type;
      } else {
        if (c != SqlClass::kInteger) return Fail("~ before a value that is not an integer");
        n->type = inner->type;
      }
      n->args.push_back(std::move(inner));
      return n;
    }
    NodePtr primary = Primary();
    // COLLATE follows its operand, so it can only be seen once the operand has been read.
    if (primary && IsWord("COLLATE")) return Fail("COLLATE is not evaluated");
    return primary;
  }

  NodePtr Literal(SqlValue value) {
    NodePtr n = MakeNode(ExprNode::Kind::kLiteral);
    // Copied before the value is moved away on the next line.
    n->type = value.type;
    n->literal = std::move(value);
    return n;
  }

  // Types a literal by how it is written: an exponent makes it float, a $ money, a whole number
  // that fits int, and the rest numeric with just enough digits. The text never carries a sign.
  NodePtr NumberLiteral(const std::string& text, bool money) {
    SqlValue v;
    v.is_null = false;
    if (text.find_first_of("eE") != std::string::npos && !money) {
      v.type = Normalized(SqlType{kFloat});
      char* end = nullptr;
      v.real = std::strtod(text.c_str(), &end);
      // strtod stops at the first character it cannot use, so 1.2.3e4 ends short of the text and
      // is refused.
      if (end != text.c_str() + text.size()) return Fail("a malformed number");
      return Literal(std::move(v));
    }
    auto n = ExactNumber::Parse(text);
    if (!n) return Fail("a malformed number");
    if (money) {
      std::string why;
      SqlValue exact;
      exact.is_null = false;
      // The amount goes through numeric and the ordinary conversion, so money literals get the
      // same rounding and range check as any value converted to money.
      exact.type = Normalized(SqlType{kNumeric, 0, 38, static_cast<std::uint8_t>(std::min(n->scale, 38))});
      exact.exact = *n;
      auto m = ConvertValue(exact, Normalized(SqlType{kMoney}), 0, why);
      if (!m) return Fail(why);
      return Literal(std::move(*m));
    }
    // Significant digits: leading zeros of the integral part do not count.
    const std::string digits = n->magnitude.ToDecimalText();
    // For 12.50 with scale 2 the digits are 1250, so 4 - 2 gives 2 integral digits. For 0.05 the
    // digits are just 5, and 1 - 2 is held at 0.
    const int integral = n->IsZero() ? 0 : std::max(0, static_cast<int>(digits.size()) - n->scale);
    if (text.find('.') == std::string::npos) {
      const auto i = n->ToInt64();
      // A larger whole number becomes numeric, not bigint: 3000000000 is numeric(10,0). As the
      // sign is applied later, -2147483648 is also a negated numeric(10,0).
      if (i && *i <= INT32_MAX) {
        v.type = SqlType{kInt, 4, static_cast<std::uint8_t>(std::max(1, integral)), 0};
        v.integer = *i;
        return Literal(std::move(v));
      }
    }
    // Continuing the examples, 12.50 is numeric(4,2) and 0.05 is numeric(2,2). Zero still gets one
    // digit.
    const int precision = std::max(1, integral + n->scale);
    if (precision > 38) return Fail("a number of more than 38 digits");
    v.type = Normalized(SqlType{kNumeric, 0, static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(n->scale)});
    v.exact = *n;
    return Literal(std::move(v));
  }

  // Reads a literal, a parenthesised expression, CASE, a function call or a column. Parentheses
  // add no node; the inner tree is returned as it is.
  NodePtr Primary() {
    switch (tok_.kind) {
      case Token::Kind::kEnd:
        return Fail("the expression ends early");
      case Token::Kind::kNumber:
      case Token::Kind::kMoney: {
        const bool money = tok_.kind == Token::Kind::kMoney;
        // Copied, because Advance overwrites tok_.
        const std::string text = tok_.text;
        if (!Advance()) return nullptr;
        return NumberLiteral(text, money);
      }
      case Token::Kind::kString: {
        SqlValue v = TextValue(tok_.string, SqlType{});
        v.type.code = tok_.unicode ? kNVarChar : kVarChar;
        // Lengths are in bytes and at least one character: N'abc' has length 6, 'abc' has 3 and ''
        // has 1.
        const auto chars = static_cast<std::int32_t>(std::max<std::size_t>(1, tok_.string.size()));
        v.type.length = tok_.unicode ? chars * 2 : chars;
        if (!Advance()) return nullptr;
        return Literal(std::move(v));
      }
      case Token::Kind::kBinary: {
        SqlValue v;
        v.is_null = false;
        std::string hex = tok_.text;
        // An odd count of digits is padded on the left: 0xABC is the two bytes 0A BC.
        if (hex.size() % 2) hex.insert(0, 1, '0');
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
          v.binary.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        v.type = SqlType{kVarBinary, static_cast<std::int32_t>(std::max<std::size_t>(1, v.binary.size())), 0, 0};
        if (!Advance()) return nullptr;
        return Literal(std::move(v));
      }
      case Token::Kind::kSymbol:
        if (IsSymbol("(")) {
          if (!Advance()) return nullptr;
          NodePtr inner = Expression();
          if (!inner || !Expect(")")) return nullptr;
          return inner;
        }
        return Fail("'" + tok_.text + "' in an unexpected place");
      case Token::Kind::kWord:
      case Token::Kind::kQuoted:
        break;
    }
    // Brackets or double quotes turn off every keyword meaning, so [NULL], [CASE] and [USER] can
    // name columns.
    const bool quoted = tok_.kind == Token::Kind::kQuoted;
    const std::string name = tok_.text;
    const std::string upper = Upper(name);
    // Steps past the name first, because the token after it decides between a two-part name, a
    // call and a column.
    if (!Advance()) return nullptr;
    if (!quoted && upper == "NULL") {
      // A bare NULL is typed int, as the server types it.
      return Literal(SqlValue::Null(Normalized(SqlType{kInt})));
    }
    if (!quoted && upper == "CASE") return Case();
    if (!quoted && upper == "COLLATE") return Fail("COLLATE is not evaluated");
    if (IsSymbol(".")) return Fail("a two-part name (" + name + ".…): user functions are not evaluated");
    if (IsSymbol("(")) return Call(upper, quoted);
    // Tested before the columns, so a bare USER is refused even where a column has that name.
    if (!quoted && IsNonDeterministic(upper)) return Fail(upper + " depends on when or by whom the row is read");
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      // Column names compare without regard to case, as the usual collations do.
      if (Upper(columns_[k].name) != upper) continue;
      if (ClassOf(columns_[k].type.code) == SqlClass::kUnknown)
        return Fail("column " + name + " is of a type that is not evaluated");
      NodePtr n = MakeNode(ExprNode::Kind::kColumn);
      // Only the position is kept. The reader given to Evaluate must number the columns in the
      // order used here; if two names match, the first is taken.
      n->column = k;
      n->type = columns_[k].type;
      return n;
    }
    return Fail("no column named " + name);
  }

  // Lays out args as the optional operand, then WHEN and THEN in pairs, then the optional ELSE.
  // case_operand and case_else tell EvaluateCase which of the two ends are present.
  NodePtr Case() {
    NodePtr n = MakeNode(ExprNode::Kind::kCase);
    // Anything but WHEN right after CASE is the operand of the simple form, CASE a WHEN 1 THEN ...
    // END.
    if (!IsWord("WHEN")) {
      NodePtr operand = Expression();
      if (!operand) return nullptr;
      n->case_operand = true;
      n->args.push_back(std::move(operand));
    }
    std::vector<SqlType> results;
    while (IsWord("WHEN")) {
      if (!Advance()) return nullptr;
      NodePtr when = Expression();
      if (!when || !ExpectWord("THEN")) return nullptr;
      NodePtr then = Expression();
      if (!then) return nullptr;
      // Only THEN and ELSE results shape the type of the CASE; the WHEN values are compared or
      // tested, not returned.
      results.push_back(then->type);
      n->args.push_back(std::move(when));
      n->args.push_back(std::move(then));
    }
    if (results.empty()) return Fail("CASE without WHEN");
    if (IsWord("ELSE")) {
      if (!Advance()) return nullptr;
      NodePtr otherwise = Expression();
      if (!otherwise) return nullptr;
      results.push_back(otherwise->type);
      n->case_else = true;
      n->args.push_back(std::move(otherwise));
    }
    if (!ExpectWord("END")) return nullptr;
    const auto type = CommonType(results, why_);
    if (!type) return nullptr;
    n->type = *type;
    return n;
  }

  // A type name with its optional length, precision and scale.
  std::optional<SqlType> TypeName() {
    if (tok_.kind != Token::Kind::kWord && tok_.kind != Token::Kind::kQuoted) {
      Fail("a type name expected");
      return std::nullopt;
    }
    std::string word = Upper(tok_.text);
    if (!Advance()) return std::nullopt;
    if (IsSymbol(".")) {
      // [sys].[int] and the like: only the system schema names base types.
      if (word != "SYS") {
        Fail("user-defined type " + word + " is not evaluated");
        return std::nullopt;
      }
      if (!Advance() || (tok_.kind != Token::Kind::kWord && tok_.kind != Token::Kind::kQuoted)) return std::nullopt;
      word = Upper(tok_.text);
      if (!Advance()) return std::nullopt;
    }
    // DOUBLE PRECISION is the one type name made of two words.
    if (word == "DOUBLE" && IsWord("PRECISION")) {
      if (!Advance()) return std::nullopt;
      word = "FLOAT";
    }
    static const std::pair<std::string_view, std::uint32_t> kTypes[] = {
        {"TINYINT", kTinyInt},       {"SMALLINT", kSmallInt},   {"INT", kInt},
        {"INTEGER", kInt},           {"BIGINT", kBigInt},       {"BIT", kBit},
        {"DECIMAL", kDecimal},       {"DEC", kDecimal},         {"NUMERIC", kNumeric},
        {"MONEY", kMoney},           {"SMALLMONEY", kSmallMoney}, {"FLOAT", kFloat},
        {"REAL", kReal},             {"CHAR", kChar},           {"CHARACTER", kChar},
        {"VARCHAR", kVarChar},       {"NCHAR", kNChar},         {"NVARCHAR", kNVarChar},
        {"DATE", kDate},             {"TIME", kTime},           {"DATETIME", kDateTime},
        {"DATETIME2", kDateTime2},   {"DATETIMEOFFSET", kDateTimeOffset},
        {"SMALLDATETIME", kSmallDateTime}, {"UNIQUEIDENTIFIER", kGuid}, {"BINARY", kBinary},
        {"VARBINARY", kVarBinary},   {"SYSNAME", kNVarChar}};
    SqlType t;
    for (const auto& [name, code] : kTypes)
      if (name == word) t.code = code;
    if (t.code == 0) {
      Fail("type " + word + " is not evaluated");
      return std::nullopt;
    }
    std::vector<std::int64_t> numbers;
    bool max = false;
    if (IsSymbol("(")) {
      if (!Advance()) return std::nullopt;
      while (true) {
        if (IsWord("MAX")) {
          max = true;
        } else if (tok_.kind == Token::Kind::kNumber && tok_.text.find_first_not_of("0123456789") == std::string::npos &&
                   tok_.text.size() <= 5) {
          // At most five digits are let in above, so stoll cannot overflow; the real limits are
          // applied per type below.
          numbers.push_back(std::stoll(tok_.text));
        } else {
          Fail("a type length expected");
          return std::nullopt;
        }
        if (!Advance()) return std::nullopt;
        if (IsSymbol(",")) {
          if (!Advance()) return std::nullopt;
          continue;
        }
        break;
      }
      if (!Expect(")")) return std::nullopt;
    }
    const std::int64_t first = numbers.empty() ? -1 : numbers[0];
    switch (ClassOf(t.code)) {
      case SqlClass::kText:
      case SqlClass::kBinary: {
        // A uniqueidentifier has a fixed size and must not pick up the default length.
        if (t.code == kGuid) break;
        // Inside CAST and CONVERT a missing length means 30 characters, not 1.
        std::int64_t chars = max ? -1 : (first < 0 ? (word == "SYSNAME" ? 128 : 30) : first);
        if (!max && (chars < 1 || chars > (IsUnicodeText(t.code) ? 4000 : 8000))) {
          Fail("a type length out of range");
          return std::nullopt;
        }
        // Stored in bytes, with -1 for MAX: NVARCHAR(50) gives 100 and a bare SYSNAME gives 256.
        t.length = chars < 0 ? -1 : static_cast<std::int32_t>(IsUnicodeText(t.code) ? chars * 2 : chars);
        break;
      }
      case SqlClass::kDecimal:
        // DECIMAL alone is decimal(18,0). The clamp keeps a number such as 300 from wrapping in
        // the one-byte field; a precision past 38 is then refused below.
        t.precision = static_cast<std::uint8_t>(first < 0 ? 18 : std::clamp<std::int64_t>(first, 1, 38));
        t.scale = static_cast<std::uint8_t>(numbers.size() > 1 ? std::clamp<std::int64_t>(numbers[1], 0, t.precision) : 0);
        if (first > 38) {
          Fail("a precision past 38");
          return std::nullopt;
        }
        break;
      case SqlClass::kFloat:
        // FLOAT(1) to FLOAT(24) is another way to write REAL.
        if (t.code == kFloat && first >= 1 && first <= 24) t.code = kReal;
        break;
      case SqlClass::kDateTime:
        // Only these three take a fractional-second precision, 7 when none is written.
        if (t.code == kTime || t.code == kDateTime2 || t.code == kDateTimeOffset)
          t.scale = static_cast<std::uint8_t>(first < 0 ? 7 : std::min<std::int64_t>(first, 7));
        break;
      default:
        break;
    }
    return Normalized(t);
  }

  // Entered with tok_ on the opening parenthesis and the name in upper case, the form in which the
  // evaluator later compares it. CAST and CONVERT have their own grammar; other functions share
  // the argument loop at the end.
  NodePtr Call(const std::string& name, bool quoted) {
    if (!Advance()) return nullptr;  // the "("
    if (IsNonDeterministic(name)) return Fail(name + " depends on when or by whom the row is read");
    if (quoted) return Fail("function " + name + " is not evaluated");
    if (name == "CAST" || name == "TRY_CAST") {
      NodePtr value = Expression();
      if (!value || !ExpectWord("AS")) return nullptr;
      const auto type = TypeName();
      if (!type || !Expect(")")) return nullptr;
      NodePtr n = MakeNode(ExprNode::Kind::kConvert);
      n->type = *type;
      n->try_convert = name == "TRY_CAST";
      n->args.push_back(std::move(value));
      return n;
    }
    if (name == "CONVERT" || name == "TRY_CONVERT") {
      const auto type = TypeName();
      if (!type || !Expect(",")) return nullptr;
      NodePtr value = Expression();
      if (!value) return nullptr;
      NodePtr n = MakeNode(ExprNode::Kind::kConvert);
      n->type = *type;
      n->try_convert = name == "TRY_CONVERT";
      if (IsSymbol(",")) {
        if (!Advance()) return nullptr;
        NodePtr style = Expression();
        if (!style) return nullptr;
        // The style is stored in the node as a number, so it must be known now. NULL is typed int
        // and needs its own test, and -1 is refused because it parses as a negate node, not a
        // literal.
        if (style->kind != ExprNode::Kind::kLiteral || ClassOf(style->type.code) != SqlClass::kInteger ||
            style->literal.is_null)
          return Fail("a CONVERT style that is not a constant");
        n->style = static_cast<int>(std::clamp<std::int64_t>(style->literal.integer, -1, 1000));
      }
      if (!Expect(")")) return nullptr;
      n->args.push_back(std::move(value));
      return n;
    }
    NodePtr n = MakeNode(ExprNode::Kind::kFunction);
    n->function = name;
    if (name == "DATEADD" || name == "DATEDIFF" || name == "DATEDIFF_BIG" || name == "DATEPART" ||
        name == "DATENAME") {
      // The date part is a bare word and must be taken before the argument loop, where Expression
      // would look it up as a column. It goes into part, so args holds only the real arguments.
      if (tok_.kind != Token::Kind::kWord) return Fail("a date part expected");
      const auto part = DatePartOf(tok_.text);
      if (!part) return Fail("date part " + tok_.text + " is not evaluated");
      n->part = *part;
      if (!Advance() || !Expect(",")) return nullptr;
    }
    // An empty list is allowed here; whether it suits the function is left to TypeFunction.
    if (!IsSymbol(")")) {
      while (true) {
        NodePtr arg = Expression();
        if (!arg) return nullptr;
        n->args.push_back(std::move(arg));
        if (IsSymbol(",")) {
          if (!Advance()) return nullptr;
          continue;
        }
        break;
      }
    }
    if (!Expect(")")) return nullptr;
    // Runs last because it needs the types of the parsed arguments. It is the only step that can
    // give this node its type.
    if (!TypeFunction(*n, why_)) return nullptr;
    return n;
  }

  Lexer lexer_;
  const std::vector<ComputedInputColumn>& columns_;
  std::string& why_;
  // The single token of lookahead that every method tests.
  Token tok_;
  int depth_ = 0;
  int tokens_ = 0;
};

}  // namespace

std::unique_ptr<ExprNode> ParseDefinition(std::string_view text, const std::vector<ComputedInputColumn>& columns,
                                          std::string& why) {
  // Fail writes only into an empty why, so text left from an earlier call would hide the new
  // reason.
  why.clear();
  if (text.size() > kMaxDefinitionBytes) {
    why = "a definition longer than evaluated";
    return nullptr;
  }
  Parser parser(text, columns, why);
  NodePtr root = parser.Parse();
  // Some paths return null without a reason, such as a type name that breaks off after the dot, so
  // callers are still given one.
  if (!root && why.empty()) why = "the definition could not be read";
  return root;
}

}  // namespace vx
