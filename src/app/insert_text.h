// "Copy as INSERT": T-SQL INSERT statements of rows read from a table, the
// values written as the saved scripts write them.
#pragma once

#include <string>
#include <vector>

#include "api/table_schema.h"
#include "api/value.h"

namespace vx::app {

// Builds the statements row by row; the text ends with a line break.
class InsertText {
 public:
  InsertText(const api::TableSchema& table, int version_family);
  void Add(const api::Row& row);
  // The statements, with IDENTITY_INSERT around them when the table has an
  // identity column.
  std::string Text() const;

 private:
  const api::TableSchema& table_;
  std::string head_;
  std::string name_;
  bool identity_ = false;
  std::string rows_;
};

}  // namespace vx::app
