// Quoting of names and texts for the SQL scripts the writers produce.
#pragma once

#include <string>
#include <string_view>

namespace vx {

// "[" + name + "]" with every "]" doubled, for identifiers read from a
// backup (table, column, type and schema names).
std::string QuoteIdentifier(std::string_view name);

// "'" + text + "'" with every "'" doubled; with `unicode` the literal gets
// the N prefix.
std::string QuoteLiteral(std::string_view text, bool unicode = false);

// The text with every "'" doubled, without the surrounding quotes.
std::string DoubleQuotes(std::string_view text);

// Appends QuoteLiteral(text, unicode) to `out`.
void AppendQuotedLiteral(std::string& out, std::string_view text, bool unicode = false);

}  // namespace vx
