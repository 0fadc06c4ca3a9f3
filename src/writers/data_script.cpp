#include "writers/data_script.h"

#include <fmt/format.h>

#include <optional>

#include "records/export_value.h"
#include "records/value_parts.h"
#include "writers/ado_database.h"
#include "writers/bulk_file.h"
#include "writers/large_value_param.h"
#include "writers/schema_script.h"
#include "writers/sql_quote.h"
#include "writers/type_declarations.h"

namespace vx {
namespace {

constexpr std::uint32_t kTimestampType = 189;

bool IsUnicodeType(std::uint32_t type) {
  return type == 99 || type == 231 || type == 239 || type == 256 || type == 241;
}

// Types whose large values are written as text literals rather than bulk files.
bool IsLargeTextType(std::uint32_t type) {
  return type == 35 || type == 99 || type == 167 || type == 231 || type == 241;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// True when some line of the text, alone on its line, reads as "GO" or
// "GO n": the replay tool would end the batch there.
bool HoldsBatchSeparator(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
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

std::string QuotedText(std::string_view text, bool unicode) {
  if (!HoldsBatchSeparator(text)) return QuoteLiteral(text, unicode);
  // The line breaks leave the literal as CHAR codes, so no line of the
  // script holds the separator; the max cast keeps long texts whole.
  std::string out = unicode ? "(CAST(N'' AS nvarchar(max))" : "(CAST('' AS varchar(max))";
  const char* char_function = unicode ? "NCHAR" : "CHAR";
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    if (end > start) out += " + " + QuoteLiteral(text.substr(start, end - start), unicode);
    if (end == text.size()) break;
    out += fmt::format(" + {}({})", char_function, text[end] == '\r' ? 13 : 10);
    start = end + 1;
  }
  return out + ")";
}

std::string LiteralOf(const ExportValue& value, bool unicode) {
  switch (value.kind) {
    case ExportKind::kNull: return "NULL";
    case ExportKind::kNumber:
    case ExportKind::kBoolean: return value.text;
    case ExportKind::kBinary: return "0x" + value.text;
    case ExportKind::kText: return QuotedText(value.text, unicode);
  }
  return "NULL";
}

// The base type a sql_variant value is cast back to; empty when the
// literal alone keeps it (text and binary types).
std::string VariantBaseType(ByteSpan b) {
  if (b.size() < 2) return {};
  const std::uint8_t base = b[0];
  switch (base) {
    case 48: return "tinyint";
    case 52: return "smallint";
    case 56: return "int";
    case 127: return "bigint";
    case 59: return "real";
    case 62: return "float";
    case 60: return "money";
    case 122: return "smallmoney";
    case 58: return "smalldatetime";
    case 61: return "datetime";
    case 36: return "uniqueidentifier";
    case 104: return "bit";
    case 40: return "date";
    case 41: case 42: case 43:
      if (b.size() < 3) return {};
      return fmt::format("{}({})", base == 41 ? "time" : base == 42 ? "datetime2" : "datetimeoffset",
                         std::min<int>(b[2], 7));
    case 106: case 108:
      if (b.size() < 4) return {};
      return fmt::format("{}({}, {})", base == 106 ? "decimal" : "numeric", b[2], b[3]);
    default: return {};
  }
}

}  // namespace

std::string BuildValueLiteral(const ITEM& value, std::uint32_t type_code, std::uint8_t scale) {
  if (value.literal != 0) return "NULL";  // an unread or computed column: nothing is stored
  if (value.large_object && !IsLargeValueScratchPath(LargeValuePath(value))) return "NULL";
  ExportColumn column;
  column.type_code = static_cast<std::int32_t>(type_code);
  column.scale = scale;
  const ExportValue text = FormatExportValue(value, column);
  if (type_code == 98 && !text.IsNull() && !value.large_object) {
    const std::uint8_t base = ItemBytes(value).empty() ? 0 : ItemBytes(value)[0];
    const std::string literal = LiteralOf(text, base == 231 || base == 239);
    const std::string cast_to = VariantBaseType(ItemBytes(value));
    return cast_to.empty() ? literal : "CAST(" + literal + " AS " + cast_to + ")";
  }
  return LiteralOf(text, IsUnicodeType(type_code));
}

std::string WriteBulkInsert(CWriterContext& context, const std::string& scratch_path, std::uint32_t type_code,
                            const std::string& column_name) {
  const char* column_type = "image";
  if (type_code == 35 || type_code == 167) column_type = "text";
  if (type_code == 99 || type_code == 231) column_type = "ntext";
  const std::string name = "_" + column_name + "_BulkTemp";
  const std::string quoted = QuoteIdentifier(name);
  const std::string create = "\r\nCREATE TABLE [dbo]." + quoted + "( BulkData " + column_type + " )\r\n";
  const std::string bulk_path = BulkFilePath(scratch_path, context.Engine().OutputFolder);
  const std::string load =
      "BULK INSERT " + quoted + " FROM " + QuoteLiteral(bulk_path) + " WITH (DATAFILETYPE  = 'native')";
  const std::string file = context.DataScriptName();
  context.Append(create, file);
  context.Append(load, file);
  return name;
}

bool BuildInsertStatement(CWriterContext& context, const std::vector<ITEM>& row, const TableStore& table) {
  CQuorvelSQLParser& engine = context.Engine();
  const bool live = !context.BatchMode();
  const ColumnDescriptorSet& c = table.Columns();
  const std::vector<std::string> names = ScriptColumnNames(table);
  const std::string column_list = BuildColumnList(table);
  std::string values, bulk_tables;
  std::vector<ST_StatementParam> params;
  bool identity = false;
  for (std::size_t i = 0; i < row.size() && i < c.Count(); ++i) {
    if (context.IsStopRequested()) return false;
    const ITEM& value = row[i];
    const std::uint32_t type = c.type_codes[i];
    const std::int32_t seed = i < table.IdentitySeeds().size() ? table.IdentitySeeds()[i] : 0;
    const std::int32_t increment = i < table.IdentityIncrements().size() ? table.IdentityIncrements()[i] : 0;
    if (seed != 0 && increment != 0) identity = true;
    if (type == kTimestampType) continue;
    if (!values.empty()) values += ", ";
    if (live && value.literal == 0 && value.large_object) {
      // Every large value goes to the server as a streamed parameter.
      const std::string path = LargeValuePath(value);
      std::optional<ST_StatementParam> param;
      if (!path.empty() && IsLargeValueScratchPath(path)) param = LargeValueParam(path, type);
      if (!param) {
        values += "NULL";
        continue;
      }
      params.push_back(std::move(*param));
      values += "?";
      continue;
    }
    if (value.literal == 0 && value.large_object && !IsLargeTextType(type)) {
      const std::string path = LargeValuePath(value);
      if (path.empty() || !IsLargeValueScratchPath(path)) {
        values += "NULL";
        continue;
      }
      const std::string bulk_path = BulkFilePath(path, engine.OutputFolder);
      WriteNativeBulkFile(path, bulk_path);
      const std::string quoted = QuoteIdentifier(WriteBulkInsert(context, path, type, names[i]));
      if (!bulk_tables.empty()) bulk_tables += ", ";
      bulk_tables += quoted;
      values += quoted + ".BulkData";
      continue;
    }
    const std::uint8_t scale = i < c.scales.size() ? c.scales[i] : 0;
    values += BuildValueLiteral(value, type, scale);
  }
  const std::string& label = engine.CurrentObjectName;
  const std::string name = ScriptTableName(engine.VersionFamily, label);
  std::string statement = "\r\nINSERT INTO " + name + "( " + column_list + " )\r\nSELECT " + values;
  if (!bulk_tables.empty()) statement += " FROM " + bulk_tables;
  if (identity && engine.SaveWithoutIdentity == 0)
    statement = "SET IDENTITY_INSERT " + name + " ON" + statement + "\r\nSET IDENTITY_INSERT " + name + " OFF";

  if (!live) {
    const std::string file = context.DataScriptName();
    const std::int64_t size = context.Append(statement + "\r\nGO\r\n", file);
    if (size == -1) {
      context.Log(label, context.LastError());
      return false;
    }
    if (size > kDataScriptLimit) ++engine.DataScriptCounter;
    if (!bulk_tables.empty()) context.Append("\r\nDROP TABLE " + bulk_tables, file);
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

}  // namespace vx
