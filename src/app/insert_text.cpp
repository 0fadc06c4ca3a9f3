#include "app/insert_text.h"

#include <algorithm>

#include "writers/data_script.h"
#include "writers/schema_script.h"

namespace vx::app {

InsertText::InsertText(const api::TableSchema& table, int version_family) : table_(table) {
  name_ = ScriptTableName(version_family, table.label);
  head_ = "INSERT INTO " + name_ + " (" + BuildColumnList(table) + ") VALUES (";
  for (const api::Column& c : table.columns)
    if (c.IsIdentity() && TakesInsertedValue(c)) identity_ = true;
}

void InsertText::Add(const api::Row& row) {
  rows_ += head_;
  ExportValue scratch;
  bool first = true;
  const std::size_t count = std::min(row.size(), table_.ColumnCount());
  for (std::size_t i = 0; i < table_.ColumnCount(); ++i) {
    const api::Column& column = table_.columns[i];
    if (!TakesInsertedValue(column)) continue;
    if (!first) rows_ += ", ";
    first = false;
    if (i < count)
      AppendValueLiteral(rows_, row[i], column.type_code, column.scale, scratch);
    else
      rows_ += "NULL";
  }
  rows_ += ");\n";
}

std::string InsertText::Text() const {
  if (rows_.empty() || !identity_) return rows_;
  return "SET IDENTITY_INSERT " + name_ + " ON;\n" + rows_ + "SET IDENTITY_INSERT " + name_ + " OFF;\n";
}

}  // namespace vx::app
