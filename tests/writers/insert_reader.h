// Test helper: reads the INSERT statements of SQL scripts back into rows
// of canonical value texts, so that saved data can be compared with the
// creation scripts of the sample databases.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::testing {

// One value: nothing for NULL; otherwise "n:" + number, "s:" + text (line
// breaks removed, right blanks trimmed, a date "m/d/yyyy" or an ISO date at midnight as
// "YYYY-MM-DD"), or "x:" + lower-case hex.
using CanonicalValue = std::optional<std::string>;

struct InsertedRow {
  std::string table;                 // bare table name
  std::vector<std::string> columns;  // empty when the statement names none
  std::vector<CanonicalValue> values;
};

// Reads every INSERT ... VALUES (...) and INSERT ... SELECT ... statement.
// `bulk_value` resolves "[temp].BulkData" values from the BULK INSERT that
// loaded the temporary table (path of its native bulk file).
std::vector<InsertedRow> ReadInserts(const std::string& script);

// The value of a native bulk file (4-byte length, then the bytes) as hex.
std::optional<std::string> BulkFileHex(const std::filesystem::path& path);

std::string ValueText(const CanonicalValue& value);

}  // namespace vx::testing
