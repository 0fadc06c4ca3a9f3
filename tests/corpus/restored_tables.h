// Test helper: compares the tables a restore wrote into another database
// with the rows that a sample database's creation script inserts. The
// target is read through a callback, so one check serves every target.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::testing {

// One fetched value: nothing for NULL; binary values as lower-case hex,
// booleans as 0 / 1, everything else as the target prints it.
using FetchedValue = std::optional<std::string>;
using FetchedRows = std::vector<std::vector<FetchedValue>>;

// Reads the named columns of every row of table `name` (bare name, as the
// script calls it); an empty result with `ok` false when it cannot.
using FetchTable = std::function<FetchedRows(const std::string& name, const std::vector<std::string>& columns,
                                             bool& ok)>;

// A value the backup's owner changed after the script ran: in `table`, the
// row whose leading values are `key` holds `value` in its column `column`.
struct ChangedValue {
  std::string table;
  std::vector<std::string> key;
  std::size_t column = 0;
  std::string value;
};

// Expects every row the script inserts into `tables` among the fetched
// rows (each matching a different row); with `exact` the tables hold no
// other rows. Numbers compare by value, dates by their calendar fields,
// texts without line breaks, right blanks and non-ASCII letters.
void ExpectScriptRowsRestored(const std::filesystem::path& script, const std::vector<std::string>& tables,
                              bool exact, const FetchTable& fetch, const std::vector<ChangedValue>& changes = {});

}  // namespace vx::testing
