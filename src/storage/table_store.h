// A table's description (columns and their physical places) and its rows,
// kept in memory (standard scan) or in a row file (advanced scan).
//
// Row file: a plain sequence of value records, rows one after another:
//   u32 length n, i32 large-object flag, u8 literal flag, 3 reserved bytes,
//   n value bytes.
// Row boundaries live only in the store's row lists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "storage/item.h"

namespace vx {

class ComputedColumns;

// The columns of a table, in column order; entry k of every list describes
// column k.
struct ColumnDescriptorSet {
  std::vector<std::uint32_t> type_codes;
  std::vector<std::uint32_t> max_lengths;
  std::vector<std::string> names;
  std::vector<std::uint32_t> column_ids;
  std::vector<std::int16_t> physical_refs;  // 0 no storage, -1 unknown
  std::vector<std::uint8_t> precisions;
  std::vector<std::uint8_t> scales;
  std::vector<std::int32_t> read_flags;

  std::size_t Count() const { return type_codes.size(); }
};

// Where each physical column sits in a record (independent of column order).
struct PhysicalColumns {
  std::vector<std::int16_t> leaf_offsets;  // > 0 fixed offset, < 0 -(variable ordinal), 0 unknown
  std::vector<std::uint8_t> bit_positions;
  std::vector<std::uint32_t> ids;
};

// File layer of a store: the row file and the three parallel row lists.
class CFile64 {
 public:
  CFile64() = default;
  virtual ~CFile64();
  CFile64(const CFile64&) = delete;
  CFile64& operator=(const CFile64&) = delete;

  bool OpenForAppend(const std::string& path);
  bool OpenForRead(const std::string& path);
  bool SeekTo(std::uint64_t offset);
  void Close();

  void BeginRow();
  void AppendValue(std::int32_t large_object, std::uint8_t literal, bool null_value, ByteSpan bytes);
  void EndRow();
  // Reads one value record of the current row; nullopt when the row is used
  // up or the record is cut short.
  std::optional<ITEM> ReadValue(std::uint32_t row_length, std::uint64_t& consumed);

  std::size_t StoredRowCount() const { return row_offsets_.size(); }

 protected:
  int fd_ = -1;
  std::uint64_t file_size_ = 0;
  std::string file_path_;
  std::vector<std::uint64_t> row_offsets_;
  std::vector<std::uint32_t> row_lengths_;
  std::vector<std::uint32_t> value_counts_;
  std::int32_t values_in_row_ = 0;
  std::uint64_t row_start_ = 0;
  std::uint64_t end_offset_ = 0;
  bool row_failed_ = false;  // a value of the row being stored was not written whole
  bool writable_ = false;    // fd_ was opened for appending
  // The row being stored, written with one call when it ends.
  std::vector<std::uint8_t> row_buffer_;
};

class TableStore : public CFile64 {
 public:
  explicit TableStore(std::string table_name = {});

  // --- Description ---
  void SetColumns(const std::string& table_name, const std::vector<std::uint32_t>& type_codes,
                  const std::vector<std::string>& names, const std::vector<std::uint32_t>& max_lengths,
                  const std::vector<std::uint32_t>& column_ids, const std::vector<std::int16_t>& physical_refs,
                  const std::vector<std::uint8_t>& precisions, const std::vector<std::uint8_t>& scales,
                  const std::vector<std::int32_t>& read_flags);
  void SetPhysicalColumns(const std::vector<std::int16_t>& leaf_offsets,
                          const std::vector<std::uint8_t>& bit_positions, const std::vector<std::uint32_t>& ids);
  void SetIdentityValues(const std::vector<std::int32_t>& seeds, const std::vector<std::int32_t>& increments);

  const std::string& Name() const { return name_; }
  const ColumnDescriptorSet& Columns() const { return columns_; }
  const PhysicalColumns& Physical() const { return physical_; }
  const std::vector<std::int32_t>& IdentitySeeds() const { return identity_seeds_; }
  const std::vector<std::int32_t>& IdentityIncrements() const { return identity_increments_; }
  std::uint64_t InRowAllocationUnit() const { return in_row_allocation_unit_; }
  void SetInRowAllocationUnit(std::uint64_t id) { in_row_allocation_unit_ = id; }
  // The table's computed columns (see records/computed_columns.h); none
  // when null. New columns drop them: they described the old ones.
  void SetComputedColumns(std::shared_ptr<const ComputedColumns> computed) { computed_ = std::move(computed); }
  const std::shared_ptr<const ComputedColumns>& Computed() const { return computed_; }
  // Replaces the physical column references. From 2005 on they are indexed
  // by column id, which after dropped columns can exceed the column count,
  // so the list may be longer than the other column lists.
  void SetPhysicalRefs(std::vector<std::int16_t> refs) { columns_.physical_refs = std::move(refs); }

  // --- Pages read into the store (hash set; same answers as a list search) ---
  bool HasReadPage(std::uint32_t page) const { return read_pages_.count(page) != 0; }
  void AddReadPage(std::uint32_t page) { read_pages_.insert(page); }
  std::size_t ReadPageCount() const { return read_pages_.size(); }

  // --- Rows ---
  // Keeps a decoded row: in memory for scan mode 0, appended to
  // row_file_folder + Name() + ".Dat" for scan mode 1 (the row is lost when
  // the file cannot be opened).
  void StoreRow(std::vector<ITEM>&& row, int scan_mode, const std::string& row_file_folder);
  std::int32_t StorageMode() const { return storage_mode_; }
  std::size_t RowCount() const;                      // either mode
  const std::vector<ROWS>& MemoryRows() const { return rows_; }

  // File mode: selects stored row k for the column fetches that follow.
  void SelectRow(std::size_t k);
  void SetRowFilePath(const std::string& path) { row_file_path_ = path; }

  // Index of the first column whose name equals `name` exactly, or nullopt.
  std::optional<std::size_t> ColumnIndex(std::string_view name) const;

  // One column value of a row: in memory mode `row` is used; in file mode
  // the selected row is read from the row file. nullopt when there is none.
  std::optional<ITEM> GetColumnItem(const ROWS* row, std::string_view name);
  // The same value, borrowed, for memory mode only (nullptr when absent).
  const ITEM* PeekColumnItem(const ROWS& row, std::string_view name) const;

  // Empties the read pages, the description and the rows.
  void ResetStore();

 private:
  std::string name_;
  ColumnDescriptorSet columns_;
  PhysicalColumns physical_;
  std::vector<std::int32_t> identity_seeds_;
  std::vector<std::int32_t> identity_increments_;
  std::uint64_t in_row_allocation_unit_ = 0;
  std::shared_ptr<const ComputedColumns> computed_;

  std::unordered_set<std::uint32_t> read_pages_;
  std::int32_t storage_mode_ = 0;
  std::vector<ROWS> rows_;
  std::string row_file_path_;
  std::uint64_t current_row_offset_ = 0;
  std::uint32_t current_row_length_ = 0;
  std::uint32_t current_row_value_count_ = 0;
  std::string row_file_folder_;  // folder and path the rows are appended to
  std::string append_path_;
  // File mode: the selected row's bytes, read once for all its column fetches.
  std::vector<std::uint8_t> row_cache_;
  bool row_cache_valid_ = false;
};

}  // namespace vx
