#include "writers/sql_quote.h"

namespace vx {
namespace {

std::string Doubled(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out.push_back(c);
    if (c == quote) out.push_back(c);
  }
  return out;
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) { return "[" + Doubled(name, ']') + "]"; }

std::string QuoteLiteral(std::string_view text, bool unicode) {
  return (unicode ? "N'" : "'") + Doubled(text, '\'') + "'";
}

std::string DoubleQuotes(std::string_view text) { return Doubled(text, '\''); }

}  // namespace vx
