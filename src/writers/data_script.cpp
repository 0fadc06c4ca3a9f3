#include "writers/data_script.h"

#include <fmt/format.h>

#include <optional>

#include "api/sql_type.h"
#include "api/value_format.h"
#include "records/export_value.h"
#include "records/variant_base_type.h"
#include "support/append_file.h"
#include "support/file_manager.h"
#include "writers/ado_database.h"
#include "writers/bulk_file.h"
#include "writers/large_value_param.h"
#include "writers/schema_script.h"
#include "writers/sql_quote.h"
#include "writers/side_by_side_save.h"
#include "writers/type_declarations.h"

namespace vx {
namespace {


using api::IsLargeTextType;
using api::IsUnicodeType;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The first CR or LF at or after `start`; the text's size when none.
std::size_t LineBreakAt(std::string_view text, std::size_t start) {
  while (start < text.size() && text[start] != '\r' && text[start] != '\n') ++start;
  return start;
}

// True when some line of the text, alone on its line, reads as "GO" or
// "GO n": the replay tool would end the batch there.
bool HoldsBatchSeparator(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = LineBreakAt(text, start);
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.size() >= 2 && Lower(line.substr(0, 2)) == "go") {
      std::string_view rest = line.substr(2);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      bool digits = true;
      for (char c : rest) digits = digits && c >= '0' && c <= '9';
      if (digits) return true;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return false;
}

void AppendQuotedText(std::string& out, std::string_view text, bool unicode) {
  if (!HoldsBatchSeparator(text)) return AppendQuotedLiteral(out, text, unicode);
  // The line breaks leave the literal as CHAR codes, so no line of the
  // script holds the separator; the max cast keeps long texts whole.
  out += unicode ? "(CAST(N'' AS nvarchar(max))" : "(CAST('' AS varchar(max))";
  const char* char_function = unicode ? "NCHAR" : "CHAR";
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = LineBreakAt(text, start);
    if (end > start) {
      out += " + ";
      AppendQuotedLiteral(out, text.substr(start, end - start), unicode);
    }
    if (end == text.size()) break;
    out += fmt::format(" + {}({})", char_function, text[end] == '\r' ? 13 : 10);
    start = end + 1;
  }
  out += ")";
}

void AppendLiteral(std::string& out, const ExportValue& value, bool unicode) {
  switch (value.kind) {
    case ExportKind::kNull: out += "NULL"; return;
    case ExportKind::kNumber:
    case ExportKind::kBoolean: out += value.text; return;
    case ExportKind::kBinary:
      out += "0x";
      out += value.text;
      return;
    case ExportKind::kText: return AppendQuotedText(out, value.text, unicode);
  }
  out += "NULL";
}

}  // namespace

void AppendValueLiteral(std::string& out, const api::Value& value, std::uint32_t type_code, std::uint8_t scale,
                        ExportValue& scratch) {
  if (value.IsMarker()) {
    out += "NULL";  // an unread or computed column: nothing is stored
    return;
  }
  if (value.IsLargeValue() && !CFileManager::IsLargeValueScratchPath(api::LargeValueLocation(value))) {
    out += "NULL";
    return;
  }
  if (type_code != 98 && value.has_item() && !value.IsLargeValue()) {
    // A value kept in the row: its text is made where it goes. The texts of
    // types that never need quote doubling (numbers, dates, GUIDs, hex) are
    // made in the statement itself and given their prefix there.
    const ExportColumn column{static_cast<std::int32_t>(type_code), 0, 0, scale};
    if (NeverEscaped(column.type_code)) {
      const std::size_t at = out.size();
      switch (AppendStoredValueText(out, value.item(), column)) {
        case ExportKind::kNull: out += "NULL"; return;
        case ExportKind::kNumber:
        case ExportKind::kBoolean: return;
        case ExportKind::kBinary: out.insert(at, "0x"); return;
        case ExportKind::kText:
          out.insert(at, IsUnicodeType(type_code) ? "N'" : "'");
          out.push_back('\'');
          return;
      }
    }
    scratch.text.clear();
    scratch.kind = AppendStoredValueText(scratch.text, value.item(), column);
    AppendLiteral(out, scratch, IsUnicodeType(type_code));
    return;
  }
  api::Column column;
  column.type_code = type_code;
  column.scale = scale;
  api::FormatExportText(value, column, scratch);
  if (type_code == 98 && !scratch.IsNull() && !value.IsLargeValue()) {
    const ByteSpan bytes = value.Bytes();
    const std::uint8_t base = bytes.empty() ? 0 : bytes[0];
    const std::string cast_to = VariantBaseTypeName(bytes);
    if (!cast_to.empty()) out += "CAST(";
    AppendLiteral(out, scratch, base == 231 || base == 239);
    if (!cast_to.empty()) out += " AS " + cast_to + ")";
    return;
  }
  AppendLiteral(out, scratch, IsUnicodeType(type_code));
}

std::string BuildValueLiteral(const api::Value& value, std::uint32_t type_code, std::uint8_t scale) {
  std::string out;
  ExportValue scratch;
  AppendValueLiteral(out, value, type_code, scale, scratch);
  return out;
}

std::string WriteBulkInsert(CWriterContext& context, const std::string& scratch_path, std::uint32_t type_code,
                            const std::string& column_name) {
  const char* column_type = "image";
  if (type_code == 35 || type_code == 167) column_type = "text";
  if (type_code == 99 || type_code == 231) column_type = "ntext";
  const std::string name = "_" + column_name + "_BulkTemp";
  const std::string quoted = QuoteIdentifier(name);
  const std::string create = "\r\nCREATE TABLE [dbo]." + quoted + "( BulkData " + column_type + " )\r\n";
  const std::string bulk_path = BulkFilePath(scratch_path, context.OutputFolder);
  const std::string load =
      "BULK INSERT " + quoted + " FROM " + QuoteLiteral(bulk_path) + " WITH (DATAFILETYPE  = 'native')";
  context.AppendToDataScript(create);
  context.AppendToDataScript(load);
  return name;
}

namespace {

// Makes the parts again when they were made for another table: a table is
// known by its schema (the cursor's, for the whole table) and its label.
InsertStatementParts& PartsFor(CWriterContext& context, const api::TableSchema& table) {
  InsertStatementParts& parts = context.InsertParts();
  const int family = context.VersionFamily();
  if (parts.table == &table && parts.label == context.CurrentLabel && parts.version_family == family) return parts;
  parts.table = &table;
  parts.label = context.CurrentLabel;
  parts.version_family = family;
  parts.names = ScriptColumnNames(table);
  const std::string name = ScriptTableName(family, parts.label);
  parts.head = "\r\nINSERT INTO " + name + "( " + BuildColumnList(table) + " )\r\nSELECT ";
  parts.identity_on = "SET IDENTITY_INSERT " + name + " ON";
  parts.identity_off = "\r\nSET IDENTITY_INSERT " + name + " OFF";
  parts.first_identity = table.ColumnCount();
  for (std::size_t i = 0; i < table.ColumnCount(); ++i) {
    if (table.columns[i].identity_seed != 0 && table.columns[i].identity_increment != 0) {
      parts.first_identity = i;
      break;
    }
  }
  return parts;
}

}  // namespace

bool BuildInsertStatement(CWriterContext& context, const api::Row& row, const api::TableSchema& table) {
  const bool live = !context.BatchMode();
  InsertStatementParts& parts = PartsFor(context, table);
  const std::size_t count = std::min(row.size(), table.ColumnCount());
  // Built in a buffer kept from row to row.
  const bool identity = parts.first_identity < count && !context.WithoutIdentity;
  std::string& statement = parts.statement;
  statement.clear();
  if (identity) statement += parts.identity_on;
  statement += parts.head;
  std::string bulk_tables;
  std::vector<ST_StatementParam> params;
  bool first = true;
  if (context.IsStopRequested()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const api::Value value = row[i];
    const std::uint32_t type = table.columns[i].type_code;
    if (!TakesInsertedValue(table.columns[i])) continue;
    if (!first) statement += ", ";
    first = false;
    if (live && !value.IsMarker() && value.IsLargeValue()) {
      // Every large value goes to the server as a streamed parameter.
      const std::string path = api::LargeValueLocation(value);
      std::optional<ST_StatementParam> param;
      if (!path.empty() && CFileManager::IsLargeValueScratchPath(path)) param = LargeValueParam(path, type);
      if (!param) {
        statement += "NULL";
        continue;
      }
      params.push_back(std::move(*param));
      statement += "?";
      continue;
    }
    if (!value.IsMarker() && value.IsLargeValue() && !IsLargeTextType(type)) {
      const std::string path = api::LargeValueLocation(value);
      if (path.empty() || !CFileManager::IsLargeValueScratchPath(path)) {
        statement += "NULL";
        continue;
      }
      const std::string bulk_path = BulkFilePath(path, context.OutputFolder);
      WriteNativeBulkFile(path, bulk_path);
      const std::string quoted = QuoteIdentifier(WriteBulkInsert(context, path, type, parts.names[i]));
      if (!bulk_tables.empty()) bulk_tables += ", ";
      bulk_tables += quoted;
      statement += quoted + ".BulkData";
      continue;
    }
    AppendValueLiteral(statement, value, type, table.columns[i].scale, parts.value);
  }
  const std::string& label = context.CurrentLabel;
  if (!bulk_tables.empty()) statement += " FROM " + bulk_tables;
  if (identity) statement += parts.identity_off;

  if (!live) {
    statement += "\r\nGO\r\n";
    std::string after;
    if (!bulk_tables.empty()) after.append("\r\nDROP TABLE ").append(bulk_tables);
    if (context.AppendStatement(statement, after) == -1) {
      // A recorder's failure is the saving process's to tell: it may go on
      // without the recording.
      if (context.Recorder == nullptr) context.Log(label, context.LastError());
      return false;
    }
    return true;
  }
  if (context.Connection == nullptr) return false;
  const bool inserted = params.empty() ? context.Execute(statement) : context.ExecuteWithParams(statement, params);
  if (inserted) return true;
  // A rejected row costs only itself; a lost connection ends the table.
  if (context.ConnectionLost()) {
    context.GiveUpObject(label);
    return false;
  }
  context.Log(label, context.ConnectionError());
  return true;
}

void SaveTable(CWriterContext& context, const std::string& label, std::uint32_t id) {
  context.CurrentLabel = label;
  api::ReadOptions options;
  // The live target streams large values from their files; a batch save
  // reads them through the large-value readers, which take memory too.
  options.large_values_in_memory = context.BatchMode();
  auto cursor = context.Db().OpenTable(id, options, nullptr);
  if (!cursor.ok()) {
    context.Log(label, "No column is present there in the table.");
    return;
  }
  api::RowCursor& rows = **cursor;
  const api::TableSchema& table = rows.schema();
  if (!BuildTableSchema(context, table)) return;
  // A large table's statements may be made by several processes at once.
  if (context.BatchMode() && context.SideBySide && SaveRowsSideBySide(context, rows, id, *context.SideBySide)) return;
  // The statements of the rows go to their script in blocks; the script is
  // complete on disk when the table is done.
  BufferedAppends appends;
  // A row that cannot be written costs only itself; a stop ends the table.
  while (!context.IsStopRequested() && rows.Next()) BuildInsertStatement(context, rows.row(), table);
  if (rows.status().ok() && !context.IsStopRequested()) context.TablesRead.emplace_back(id, rows.tally());
}

}  // namespace vx
