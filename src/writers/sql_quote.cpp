#include "writers/sql_quote.h"

namespace vx {
namespace {

void AppendDoubled(std::string& out, std::string_view text, char quote) {
  // Runs without the quote go over whole.
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(quote, start);
    if (at == std::string_view::npos) {
      out.append(text.substr(start));
      return;
    }
    out.append(text.substr(start, at + 1 - start));
    out.push_back(quote);
    start = at + 1;
  }
}

std::string Doubled(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendDoubled(out, text, quote);
  return out;
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) { return "[" + Doubled(name, ']') + "]"; }

std::string QuoteLiteral(std::string_view text, bool unicode) {
  return (unicode ? "N'" : "'") + Doubled(text, '\'') + "'";
}

std::string DoubleQuotes(std::string_view text) { return Doubled(text, '\''); }

void AppendQuotedLiteral(std::string& out, std::string_view text, bool unicode) {
  if (unicode) out.push_back('N');
  out.push_back('\'');
  AppendDoubled(out, text, '\'');
  out.push_back('\'');
}

}  // namespace vx
