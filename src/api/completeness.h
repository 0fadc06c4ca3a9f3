// How complete a backup is: per table, the pages its allocation pages name
// against those the backup holds (and their soundness), and the rows its
// catalogue counts against those read; per set, every page verified. The
// command line, the writers and the desktop program all report these facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/catalog.h"
#include "api/options.h"
#include "api/row_cursor.h"
#include "api/status.h"

namespace vx::api {

class Database;

struct TableCompleteness {
  std::uint32_t object_id = 0;
  std::string label;
  // false: the catalogue gave the table no column layout, so no row could be read.
  bool layout_known = true;
  // An allocation page (IAM) of the table was found; the page counts below
  // are 0 without one.
  bool allocation_known = false;
  std::uint64_t pages_expected = 0;
  std::uint64_t pages_present = 0;
  std::uint64_t pages_zero_filled = 0;  // zeros in the backup where the page belongs
  std::uint64_t pages_missing = 0;      // not in the backup at all
  std::uint64_t checksum_failures = 0;
  std::uint64_t torn_pages = 0;
  std::uint64_t bad_headers = 0;
  std::optional<std::int64_t> rows_catalogued;
  // Nothing until the rows were read to the end.
  std::optional<std::uint64_t> rows_recovered;
  std::uint64_t rows_from_damaged_pages = 0;
  // Moved heap rows whose new place is not in the backup, and moved rows
  // read whose old place does not point back at them (see ReadTally).
  std::uint64_t moved_rows_missing = 0;
  std::uint64_t moved_rows_unmatched = 0;
  // Values of compressed rows that could not be rebuilt (exported as NULL).
  std::uint64_t unreadable_values = 0;

  std::uint64_t DamagedPages() const { return checksum_failures + torn_pages + bad_headers; }
  // Rows the catalogue counts that were not read (0 when not known).
  std::uint64_t RowsLost() const;
  bool Complete() const;
  // What is wrong, in one phrase ("1 row catalogued, 0 recovered; 3 of 3
  // pages zero-filled in the backup"); for a complete table, empty, or why
  // it was not read when nothing was known to be in it.
  std::string Problems() const;
};

// Every page of a set's data, verified.
struct PageVerification {
  std::uint64_t pages = 0;
  std::uint64_t zero_filled = 0;
  // Neither zeros nor a page: never written by the server.
  std::uint64_t unformatted = 0;
  std::uint64_t checksum_failures = 0;
  std::uint64_t torn = 0;
  std::uint64_t bad_headers = 0;
  // Pages of the set's data that the file ends before (a truncated file).
  std::uint64_t past_end = 0;
  // Damaged pages of the system tables: the catalogue may be wrong.
  std::uint64_t damaged_system_pages = 0;

  std::uint64_t Damaged() const { return checksum_failures + torn + bad_headers; }
};

struct SetCompleteness {
  PageVerification pages;
  // The file ends before the set's data does.
  bool file_truncated = false;
  // Pieces of the backup that were not at hand (a stripe read alone).
  std::vector<std::string> missing_parts;
  std::vector<TableCompleteness> tables;  // user tables, catalogue order

  std::size_t IncompleteTables() const;
  // Every table complete, no page damaged, the file not cut short.
  bool Complete() const;
};

// The page facts of one user table (no rows read).
TableCompleteness CheckTablePages(Database& db, const CatalogObject& table);
// The same for several tables at once (the backup's zero pages placed once).
std::vector<TableCompleteness> CheckTablePages(Database& db, const std::vector<const CatalogObject*>& tables);
// Adds what a cursor found that read the table to its end.
void AddRowsRead(TableCompleteness& table, const ReadTally& tally);
// Every page of the set verified.
PageVerification VerifyAllPages(Database& db, Progress* progress = nullptr);
// Everything: all pages verified, every user table's pages checked and its
// rows read and counted. kStopped when the progress asked to stop.
Result<SetCompleteness> CheckDatabase(Database& db, Progress* progress = nullptr);

// "dbo.T: <problems>", the warning line of an incomplete table.
std::string IncompleteTableLine(const TableCompleteness& table);
// The closing line: "complete: 12 tables, 2,155 rows" or "INCOMPLETE: 2 of 12
// tables lost data; 3 pages damaged".
std::string CompletenessSummary(const SetCompleteness& set);

}  // namespace vx::api
