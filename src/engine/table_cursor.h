// The row cursors of the engine: a user table's rows read page by page
// from the scanned backup, and the rows a system store kept during the
// scan. Both are handed out through api::Database.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/options.h"
#include "api/row_cursor.h"
#include "engine/quorvel_sql_parser.h"
#include "records/row_decoder.h"
#include "storage/page_format.h"
#include "storage/table_store.h"

namespace vx {

// The columns of a table store as the API describes them.
api::TableSchema SchemaOfStore(const TableStore& table, std::uint32_t object_id, int version_family);

class TableCursor final : public api::RowCursor {
 public:
  // `table` holds the table's column layout.
  TableCursor(CQuorvelSQLParser& engine, std::unique_ptr<TableStore> table, std::uint32_t object_id,
              const api::ReadOptions& options, api::Progress* progress);
  ~TableCursor() override;

  bool Next() override;
  api::Row row() const override { return api::Row(row_); }
  api::RowPosition Position() const override { return current_; }
  void Seek(const api::RowPosition& position) override;
  void EndAt(const api::RowPosition& end) override { end_page_ = end.page; }
  std::vector<api::RowPosition> SplitPoints(std::size_t parts) const override;
  const api::TableSchema& schema() const override { return schema_; }
  const api::Status& status() const override { return status_; }
  api::ReadTally tally() const override { return tally_; }
  api::LargeValueGlimpse GlimpseLargeValue(std::size_t column, std::size_t head_bytes) override;

 private:
  bool StopRequested();
  // Loads the next page that can hold rows; false when none is left.
  bool LoadNextPage();
  // Decodes the record of slot `slot` into row_ (after the marker column
  // when deleted rows are asked for); false when it is not given.
  bool TakeRecord(std::size_t slot, std::uint16_t offset);
  // A moved row: the stub's row must be in the backup, and a forwarded
  // record's back pointer must lead to a stub pointing back at it.
  void CheckStub(std::uint16_t offset);
  void CheckBackPointer(std::uint16_t offset, std::size_t slot);
  // Reads page `n` of this table into the second page buffer (kept until
  // another is asked for).
  PageRead LoadOtherPage(PagePosition n);

  CQuorvelSQLParser& engine_;
  std::unique_ptr<TableStore> table_;
  std::uint32_t object_id_;
  std::uint64_t allocation_unit_;
  api::ReadOptions options_;
  api::Progress* progress_;
  api::TableSchema schema_;
  api::Status status_;

  // The table's pages in directory order (its own object id's entries and
  // its in-row allocation unit's, merged).
  std::vector<std::uint32_t> entries_;
  std::size_t next_entry_ = 0;
  api::RowPosition seek_;
  std::uint64_t end_page_ = UINT64_MAX;

  std::array<std::uint8_t, kPageSize> page_{};
  PageHeader header_;
  PagePosition page_position_ = 0;
  bool page_loaded_ = false;
  bool page_damaged_ = false;
  // A page the PFS marks free, read only for its deleted rows.
  bool page_free_ = false;
  api::ReadTally tally_;
  std::size_t next_slot_ = 0;
  RowDecodeContext context_;
  std::unique_ptr<RowDecoder> decoder_;
  std::vector<ITEM> row_;
  // The decoded columns before the marker column is put in front of them.
  std::vector<ITEM> decoded_;
  api::RowPosition current_;

  std::array<std::uint8_t, kPageSize> other_page_{};
  PageHeader other_header_;
  PagePosition other_position_ = kNoPage;
  PageRead other_read_ = PageRead::kUnreadable;
};

// The rows of one system store, in the order the scan kept them.
class SystemTableCursor final : public api::RowCursor {
 public:
  explicit SystemTableCursor(TableStore& store);

  bool Next() override;
  api::Row row() const override { return api::Row(row_); }
  api::RowPosition Position() const override { return {0, static_cast<std::int32_t>(current_)}; }
  void Seek(const api::RowPosition& position) override;
  const api::TableSchema& schema() const override { return schema_; }
  const api::Status& status() const override { return status_; }

 private:
  TableStore& store_;
  api::TableSchema schema_;
  api::Status status_;
  std::size_t next_ = 0;
  std::size_t current_ = 0;
  std::vector<ITEM> row_;
};

}  // namespace vx
