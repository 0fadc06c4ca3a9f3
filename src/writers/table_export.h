// Writes decoded rows of one table as CSV (RFC 4180, with a header line) or
// JSON Lines (one object per row), every value lossless; a sql_variant
// column's value is written as its base type, and JSON Lines names that
// type in an extra member beside it ("<column>.base_type"); hierarchyid is
// written as its path ("/1/3/"). Large values are
// copied from their scratch files piece by piece, never read whole. Rows are
// handed to the output whole, in writes of about 64 KiB (a row with a large
// value in several); Finish hands over the rest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/table_schema.h"
#include "api/value.h"
#include "api/value_format.h"
#include "support/write_behind.h"

namespace vx {

enum class ExportFormat : std::uint8_t { kCsv, kJsonLines };

class CTableExporter {
 public:
  // Writes to `out` (not owned, not closed).
  CTableExporter(std::FILE* out, ExportFormat format);
  // Hands over what Finish has not (a caller that stops early loses no row).
  ~CTableExporter();
  CTableExporter(const CTableExporter&) = delete;
  CTableExporter& operator=(const CTableExporter&) = delete;

  // Takes the columns of the table; CSV writes its header line here,
  // unless `header` is false (a later part of a table cut in runs).
  void Begin(const api::TableSchema& schema, bool header = true);
  // One row, one value per column in column order.
  void WriteRow(const api::Row& row);

  // Hands every row written so far to the output; false once a write failed.
  bool Finish();

  // Paces the writes of a large file (see WriteBehind); `pacer` (not owned)
  // belongs to the descriptor of the output.
  void PaceWrites(WriteBehind* pacer) { pacer_ = pacer; }

  std::uint64_t RowsWritten() const { return rows_; }
  // False once a write to the output failed.
  bool Ok() const { return ok_; }

 private:
  void Put(std::string_view text);
  // Lower-case hex digits of the bytes.
  void PutHex(ByteSpan bytes);
  // One CSV field of a text that is not NULL.
  void PutCsvText(std::string_view text);
  // Hands the text gathered so far to the output.
  void Flush();
  void WriteValue(const api::Value& value, std::size_t column);
  // A value kept in the row, its text made straight into the output.
  void WriteStoredValue(const ITEM& item, const ExportColumn& column, bool plain);
  // Streams an assembled large value; false when its type is not one that
  // can be streamed (the caller then formats it whole).
  bool StreamLargeValue(const api::Value& value, std::uint32_t type);

  std::FILE* out_;
  ExportFormat format_;
  std::vector<ExportColumn> columns_;
  // Per column: how its values in the row are written (see Begin).
  enum class Path : std::uint8_t { kGeneral, kStored, kStoredPlain };
  std::vector<Path> paths_;
  std::vector<std::string> json_keys_;
  // Per column: the JSON key of its base type member (sql_variant columns
  // only), empty for the others.
  std::vector<std::string> base_type_keys_;
  std::string pending_;
  std::vector<std::uint8_t> stream_buffer_;
  ExportValue text_;  // the value being written; its buffer is reused
  std::string escaped_;  // a text that must be quoted or escaped, set aside
  std::uint64_t rows_ = 0;
  WriteBehind* pacer_ = nullptr;
  std::uint64_t written_ = 0;  // bytes handed to the output
  std::uint64_t next_pace_ = 0;
  bool ok_ = true;
};

// A file name for a table label that stays inside the folder it is put in:
// path separators, control and reserved characters become "_", a leading
// dot is prefixed, the length is bounded.
std::string SafeFileName(const std::string& label);

}  // namespace vx
