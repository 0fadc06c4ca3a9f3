// The data scripts: one INSERT ... SELECT statement per saved row, written
// into the numbered data scripts (batch mode) or run on the live
// connection, with large binary values carried by native bulk files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/table_schema.h"
#include "api/value.h"
#include "api/value_format.h"
#include "writers/writer_context.h"

namespace vx {

// Largest size of a data script before the next one is started.
inline constexpr std::int64_t kDataScriptLimit = 0x200000;

// The SQL literal of one stored value of a column: NULL only for a value
// that is NULL or has nothing stored (unread and computed columns), every
// stored text kept whole (an empty text or the text "NULL" included),
// numbers exact, dates in ISO form, binary values as 0x hex, xml as its
// text, sql_variant values cast back to their base type. A text holding a
// line that the replay tool would take for a batch end is written with
// its line breaks as CHAR codes.
std::string BuildValueLiteral(const api::Value& value, std::uint32_t type_code, std::uint8_t scale);
// The same appended to `out`; `scratch` is a buffer reused from value to value.
void AppendValueLiteral(std::string& out, const api::Value& value, std::uint32_t type_code, std::uint8_t scale,
                        ExportValue& scratch);

// The parts of a table's INSERT statements that every row shares, made
// once per table, and the buffers a statement is built in.
struct InsertStatementParts {
  // What they were made from.
  const api::TableSchema* table = nullptr;
  std::string label;
  int version_family = -1;

  std::vector<std::string> names;  // script column names
  std::string head;                // from the line break before INSERT to "SELECT "
  std::string identity_on;         // put before the head when a row has an identity column
  std::string identity_off;
  std::size_t first_identity = 0;  // the first identity column; the column count when none
  std::string statement;
  ExportValue value;
};

// Batch mode: writes the temporary one-column table of a large value and
// its BULK INSERT from the value's bulk file into the current data script;
// answers the table's name.
std::string WriteBulkInsert(CWriterContext& context, const std::string& scratch_path, std::uint32_t type_code,
                            const std::string& column_name);

// Builds the INSERT statement of one row of `table` (the table being
// saved) and writes or runs it. In live mode every large value is a '?'
// parameter streamed from its scratch file, and a row the server rejects
// is logged ("label:  description") without ending the page. False when
// the rest of the page must not be saved (stop, full disk, lost
// connection, no connection).
bool BuildInsertStatement(CWriterContext& context, const api::Row& row, const api::TableSchema& table);

// Saves table `id`: its CREATE TABLE statement, then an INSERT per row. A
// table without a column layout is logged and left out.
void SaveTable(CWriterContext& context, const std::string& label, std::uint32_t id);

}  // namespace vx
