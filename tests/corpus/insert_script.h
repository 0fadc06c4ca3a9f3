// Test helper: the rows that the INSERT ... VALUES statements of a creation
// script put into each table, as literal tokens.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::testing {

struct ScriptLiteral {
  enum Kind { kNull, kNumber, kString, kBinary } kind = kNull;
  std::string text;  // number as written ("$" removed), string unescaped, hex digits without 0x
};

struct ScriptInsert {
  std::vector<std::string> columns;  // empty: every column in table order
  std::vector<ScriptLiteral> values;
};

// Table name (without quotes or owner) -> its INSERT statements in order.
// Statements whose values are not plain literals are left out.
std::map<std::string, std::vector<ScriptInsert>> ReadScriptInserts(const std::filesystem::path& file);

}  // namespace vx::testing
