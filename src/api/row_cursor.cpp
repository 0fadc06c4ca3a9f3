#include "api/row_cursor.h"

#include <algorithm>
#include <cctype>

namespace vx::api {

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string DeletedColumnName(const TableSchema& table) {
  // Column names compare without regard to case, as the server's do.
  std::string name = "deleted";
  auto taken = [&](const std::string& candidate) {
    return std::any_of(table.columns.begin(), table.columns.end(),
                       [&](const Column& c) { return SameNameIgnoringCase(c.name, candidate); });
  };
  while (taken(name)) name.insert(name.begin(), '_');
  return name;
}

}  // namespace vx::api
