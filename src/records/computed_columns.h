// The computed columns of a user table: which columns are computed, which
// of those the server stores (persisted), and each one's definition as the
// catalogue keeps it; and the values of the ones not stored, worked out
// from the rest of the row.
//
// The facts travel with the table's descriptor: its file, and the
// TableStore it is loaded into (which drops them when its columns change).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/table_store.h"
#include "storage/item.h"

namespace vx {

class ComputedExpression;

inline constexpr std::uint8_t kComputedColumn = 1;   // the value comes from a definition
inline constexpr std::uint8_t kPersistedColumn = 2;  // ... and the server stores it in the record
// Columns whose values live outside the record's own columns ride on the
// same flags: a sparse column (in the row's sparse vector) and the table's
// column set (xml the server makes from the sparse columns; not stored).
inline constexpr std::uint8_t kSparseColumn = 4;
inline constexpr std::uint8_t kColumnSetColumn = 8;

// One entry per descriptor column, in column order.
struct ComputedColumnInfo {
  std::vector<std::uint8_t> flags;
  std::vector<std::string> definitions;  // empty where there is none

  // True when any column has a flag.
  bool Any() const;
  bool IsSparse(std::size_t column) const { return column < flags.size() && (flags[column] & kSparseColumn); }
  bool IsColumnSet(std::size_t column) const { return column < flags.size() && (flags[column] & kColumnSetColumn); }
  bool IsComputed(std::size_t column) const { return column < flags.size() && (flags[column] & kComputedColumn); }
  bool IsPersisted(std::size_t column) const {
    return IsComputed(column) && (flags[column] & kPersistedColumn);
  }
  const std::string& Definition(std::size_t column) const;
};

// A computed column whose values are not worked out, and why: its
// definition is outside the evaluated subset (every row NULL), or some rows
// failed where the server would raise an error (those rows NULL).
struct ComputedColumnProblem {
  std::string table;
  std::string column;
  std::string reason;
  bool every_row = true;
};

class ComputedColumns {
 public:
  explicit ComputedColumns(ComputedColumnInfo info);
  ~ComputedColumns();

  const ComputedColumnInfo& Info() const { return info_; }

  // Replaces the items of the computed columns the server does not store
  // with their values over the rest of `row` (one item per column of
  // `table`); NULL where a value cannot be worked out. The definitions are
  // compiled against the table's columns on the first call.
  void FillRow(const TableStore& table, std::vector<ITEM>& row) const;

  // Every column reported so far, in the order found.
  std::vector<ComputedColumnProblem> Problems() const;

 private:
  struct Plan;
  void Compile(const TableStore& table) const;
  void Report(ComputedColumnProblem problem) const;

  ComputedColumnInfo info_;
  mutable std::once_flag compiled_;
  mutable std::unique_ptr<Plan> plan_;
  mutable std::mutex problems_mutex_;
  mutable std::vector<ComputedColumnProblem> problems_;
};

// Attaches the computed-column facts to a store whose columns are set;
// facts without any computed column detach whatever the store had.
void AttachComputedColumns(TableStore& table, ComputedColumnInfo info);
void DetachComputedColumns(TableStore& table);
// The facts attached to the store, or null when it has no computed column.
std::shared_ptr<const ComputedColumns> ComputedColumnsOf(const TableStore& table);

// Receives one line per problem, once per table and column in the process.
// By default the line goes to standard error; null silences it.
using ComputedColumnReporter = std::function<void(const ComputedColumnProblem& problem)>;
void SetComputedColumnReporter(ComputedColumnReporter reporter);

}  // namespace vx
