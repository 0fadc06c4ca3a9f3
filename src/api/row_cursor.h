// Pulls the rows of one table, one at a time, in the order the pages were
// scanned. The cursor owns its scan state; the caller owns the cursor, which
// must not outlive the database it came from.
//
//   auto cursor = db->OpenTable(id, {});
//   while ((*cursor)->Next()) Use((*cursor)->row());
//   if (!(*cursor)->status().ok()) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/status.h"
#include "api/table_schema.h"
#include "api/value.h"

namespace vx::api {

// Where a row was found: the page's position in the scan and its slot.
// Seeking to a position makes that row the next one read.
struct RowPosition {
  std::uint64_t page = 0;
  std::int32_t slot = 0;
  bool operator==(const RowPosition&) const = default;
};

// What a cursor met on its way: pages read, damaged ones among them (a
// wrong checksum, torn bits, a header no page carries), rows given, and
// rows given from damaged pages. Counted since the last Seek.
struct ReadTally {
  std::uint64_t pages_read = 0;
  std::uint64_t damaged_pages = 0;
  std::uint64_t rows = 0;  // live rows: deleted ones are counted apart
  std::uint64_t rows_from_damaged_pages = 0;
  // Moved heap rows: forwarding stubs whose row is not in the backup (the
  // page or slot they name is absent or holds no forwarded record), and
  // forwarded records whose back pointer does not lead to a stub of the
  // table pointing back at them (given all the same).
  std::uint64_t moved_rows = 0;  // rows given from forwarded records
  std::uint64_t moved_rows_missing = 0;
  std::uint64_t moved_rows_unmatched = 0;
  // Values of the rows given that could not be rebuilt from a compressed
  // record: given as markers, their data lost.
  std::uint64_t unreadable_values = 0;
  // With ReadOptions::include_deleted: deleted rows given, and deleted rows
  // left out because they could not be decoded whole.
  std::uint64_t deleted_rows = 0;
  std::uint64_t deleted_rows_skipped = 0;

  // Adds what another cursor met (another run of the same table's pages).
  ReadTally& operator+=(const ReadTally& o) {
    pages_read += o.pages_read;
    damaged_pages += o.damaged_pages;
    rows += o.rows;
    rows_from_damaged_pages += o.rows_from_damaged_pages;
    moved_rows += o.moved_rows;
    moved_rows_missing += o.moved_rows_missing;
    moved_rows_unmatched += o.moved_rows_unmatched;
    unreadable_values += o.unreadable_values;
    deleted_rows += o.deleted_rows;
    deleted_rows_skipped += o.deleted_rows_skipped;
    return *this;
  }
};

// A large value kept off the row and not read with it (binary values in a
// grid): its length as its root or pointer states it, and its first bytes
// where a page or two hold them.
struct LargeValueGlimpse {
  std::optional<std::uint64_t> length;
  std::vector<std::uint8_t> head;
};

// The values of the marker column that leads every row when deleted rows
// are asked for (ReadOptions::include_deleted).
enum class RowState : std::uint8_t {
  kLive = 0,
  kDeleted = 1,     // a ghost record: deleted, not yet cleaned up
  kOnFreePage = 2,  // a record of a page the PFS marks free: stale, may repeat a live row
};

// The marker column's name: "deleted", or, when the table has a column of
// that name (in any case), the first of "_deleted", "__deleted", ... it
// does not have.
std::string DeletedColumnName(const TableSchema& table);

class RowCursor {
 public:
  virtual ~RowCursor() = default;

  // Moves to the next row; false at the end, when stopped, or on an error
  // (status() tells which).
  virtual bool Next() = 0;
  // The current row: valid until the next call of Next or Seek.
  virtual Row row() const = 0;
  // The position of the current row.
  virtual RowPosition Position() const = 0;
  // The next Next() reads the first row at or after `position`; the
  // current row is given up (with the off-row values of its page).
  virtual void Seek(const RowPosition& position) = 0;
  // Next() ends, as at the end of the rows, before the first page at or
  // after `end` (its slot is not looked at). Kept by Seek.
  virtual void EndAt(const RowPosition& end) { (void)end; }
  // Positions that cut the pages still ahead (from the last Seek up to the
  // end) into at most `parts` runs of about as many pages, in order: a
  // cursor that Seeks to one position and ends at the next reads one run,
  // and the runs together give every row once, in the order of one
  // cursor. Fewer (none) when the pages cannot be cut so.
  virtual std::vector<RowPosition> SplitPoints(std::size_t parts) const {
    (void)parts;
    return {};
  }
  virtual const TableSchema& schema() const = 0;
  // ok at the end of the rows; kStopped when the progress asked to stop.
  virtual const Status& status() const = 0;
  virtual ReadTally tally() const { return {}; }
  // The glimpse of the current row's value in `column` when it is a large
  // value left unread (nothing otherwise); up to `head_bytes` first bytes.
  virtual LargeValueGlimpse GlimpseLargeValue(std::size_t column, std::size_t head_bytes) {
    (void)column, (void)head_bytes;
    return {};
  }
};

}  // namespace vx::api
