// The rows of a SQLite restore, which SQLite steps on a thread of the
// target's own: rows SQLite refuses are still counted per table with the
// first reason, however many batches the table takes; a stop in the middle
// of a table keeps the whole rows read before it; a table given up keeps
// nothing. Run under the sanitizers, a thread left behind or a batch not
// freed fails the suite.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/backup_file.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "writers/restore_driver.h"
#include "writers/restore_plan.h"
#include "writers/sqlite_target.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

using testing::Raw;

// The value of `sql`, a query of one integer, in the database at `path`.
std::int64_t QueryNumber(const std::string& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    ADD_FAILURE() << "cannot open " << path;
    return -1;
  }
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(raw);
    return -1;
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(s, &sqlite3_finalize);
  return sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
}

ITEM IntItem(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  return Raw({static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
              static_cast<std::uint8_t>(u >> 24)});
}

RestoreTable TwoIntTable() {
  RestoreTable table;
  table.schema = "dbo";
  table.name = "T";
  for (const char* name : {"id", "n"}) {
    api::Column c;
    c.name = name;
    c.type_code = 56;
    c.type = api::SqlTypeOf(56);
    c.max_length = 4;
    table.columns.columns.push_back(c);
  }
  table.not_null = {"n"};
  return table;
}

// A target for `path` that has begun `plan` and its first table; null,
// with a failure added, when it could not.
std::unique_ptr<SqliteTarget> BegunTarget(const std::string& path, const RestorePlan& plan) {
  auto target = SqliteTarget::Create(path, false);
  if (!target.ok()) {
    ADD_FAILURE() << target.status().message();
    return nullptr;
  }
  if (!(*target)->Begin(plan).ok() || !(*target)->BeginTable(plan.tables.front()).ok()) {
    ADD_FAILURE() << "the target did not begin";
    return nullptr;
  }
  return std::move(target).value();
}

TEST(SqliteRestoreRows, RefusedRowsOfEveryBatchAreCounted) {
  // Rows enough for several batches; NULLs in the NOT NULL column in the
  // first, a middle and the last batch.
  constexpr std::int32_t kRows = 20000;
  const std::vector<std::int32_t> refused = {3, 9001, kRows - 1};
  const RestoreTable table = TwoIntTable();
  testing::ScopedTempDir dir("sqlite-rows");
  const std::string path = (dir.path() / "t.sqlite").string();
  {
    RestorePlan plan;
    plan.tables.push_back(table);
    auto target = BegunTarget(path, plan);
    ASSERT_TRUE(target);
    std::uint64_t sent = 0;
    for (std::int32_t i = 0; i < kRows; ++i) {
      const bool null = std::find(refused.begin(), refused.end(), i) != refused.end();
      const std::vector<ITEM> row = {IntItem(i), null ? MakeMarker(kNullMarker, 0) : IntItem(i)};
      sent += target->WriteRow(api::Row(row)) ? 1 : 0;
    }
    std::uint64_t written = 0;
    std::vector<std::string> notes;
    ASSERT_TRUE(target->EndTable(table, sent, written, notes).ok());
    const RestoreTarget::Refusals late = target->LateRefusals();
    EXPECT_EQ(late.rows + (kRows - sent), refused.size());
    EXPECT_EQ(late.first, "NOT NULL constraint failed: dbo.T.n");
    EXPECT_EQ(written, kRows - refused.size());
    ASSERT_TRUE(target->Finish(plan, notes).ok());
  }
  EXPECT_EQ(QueryNumber(path, "SELECT count(*) FROM \"dbo.T\""), kRows - static_cast<std::int64_t>(refused.size()));
  std::int64_t sum = std::int64_t{kRows} * (kRows - 1) / 2;
  for (std::int32_t i : refused) sum -= i;
  EXPECT_EQ(QueryNumber(path, "SELECT sum(id) FROM \"dbo.T\" WHERE id = n"), sum);
  // In the order they were read.
  EXPECT_EQ(QueryNumber(path, "SELECT count(*) FROM \"dbo.T\" a JOIN \"dbo.T\" b ON b.rowid = a.rowid + 1 "
                              "WHERE b.id <= a.id"),
            0);
}

TEST(SqliteRestoreRows, AnAbandonedTableKeepsNoRowsAndTheNextOneIsWritten) {
  const RestoreTable table = TwoIntTable();
  RestoreTable next = TwoIntTable();
  next.name = "U";
  testing::ScopedTempDir dir("sqlite-rows");
  const std::string path = (dir.path() / "t.sqlite").string();
  {
    RestorePlan plan;
    plan.tables = {table, next};
    auto target = BegunTarget(path, plan);
    ASSERT_TRUE(target);
    for (std::int32_t i = 0; i < 10000; ++i) {
      const std::vector<ITEM> row = {IntItem(i), IntItem(i)};
      target->WriteRow(api::Row(row));
    }
    target->AbandonTable();
    ASSERT_TRUE(target->BeginTable(next).ok());
    for (std::int32_t i = 0; i < 5; ++i) {
      const std::vector<ITEM> row = {IntItem(i), IntItem(i)};
      ASSERT_TRUE(target->WriteRow(api::Row(row)));
    }
    std::uint64_t written = 0;
    std::vector<std::string> notes;
    ASSERT_TRUE(target->EndTable(next, 5, written, notes).ok());
    EXPECT_EQ(written, 5u);
    ASSERT_TRUE(target->Finish(plan, notes).ok());
  }
  EXPECT_EQ(QueryNumber(path, "SELECT count(*) FROM sqlite_master WHERE name = 'dbo.T'"), 0);
  EXPECT_EQ(QueryNumber(path, "SELECT count(*) FROM \"dbo.U\""), 5);
}

TEST(SqliteRestoreRows, ATargetDroppedMidTableLeavesNoFile) {
  testing::ScopedTempDir dir("sqlite-rows");
  const std::string path = (dir.path() / "t.sqlite").string();
  {
    RestorePlan plan;
    plan.tables.push_back(TwoIntTable());
    auto target = BegunTarget(path, plan);
    ASSERT_TRUE(target);
    for (std::int32_t i = 0; i < 10000; ++i) {
      const std::vector<ITEM> row = {IntItem(i), IntItem(i)};
      target->WriteRow(api::Row(row));
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
            0);
}

// A row whose only value is an empty text puts no bytes in its batch.
TEST(SqliteRestoreRows, AnEmptyTextAloneStaysAText) {
  RestoreTable table;
  table.schema = "dbo";
  table.name = "T";
  api::Column c;
  c.name = "t";
  c.type_code = 231;
  c.type = api::SqlTypeOf(231);
  c.max_length = 20;
  table.columns.columns.push_back(c);
  testing::ScopedTempDir dir("sqlite-rows");
  const std::string path = (dir.path() / "t.sqlite").string();
  {
    RestorePlan plan;
    plan.tables.push_back(table);
    auto target = BegunTarget(path, plan);
    ASSERT_TRUE(target);
    const std::vector<ITEM> row = {MakeEmptyValue()};
    ASSERT_TRUE(target->WriteRow(api::Row(row)));
    std::uint64_t written = 0;
    std::vector<std::string> notes;
    ASSERT_TRUE(target->EndTable(table, 1, written, notes).ok());
    ASSERT_TRUE(target->Finish(plan, notes).ok());
  }
  EXPECT_EQ(QueryNumber(path, "SELECT count(*) FROM \"dbo.T\" WHERE typeof(t) = 'text' AND t = ''"), 1);
}

// Stops the restore at the given stop check (0: never).
class StopAt : public RestoreObserver {
 public:
  explicit StopAt(int check) : check_(check) {}
  bool StopRequested() override { return check_ != 0 && ++checks_ >= check_; }

 private:
  int check_;
  int checks_ = 0;
};

class SqliteRestoreRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string backup = (folders_.Root() / "shop.bak").string();
    ASSERT_TRUE(fixtures::WriteBackup(backup, fixtures::Sql2000CatalogBackup()));
    auto file = api::BackupFile::Open(backup);
    ASSERT_TRUE(file.ok()) << file.status().message();
    auto db = file->OpenDatabase(1, api::OpenOptions{}, nullptr);
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db).value();
  }

  // Restores `plan` and checks that every reported table holds the rows
  // the report says were written.
  RestoreReport Restore(const RestorePlan& plan, int stop_at) {
    const std::string path = (folders_.Output() / ("run" + std::to_string(++runs_) + ".sqlite")).string();
    auto target = SqliteTarget::Create(path, false);
    EXPECT_TRUE(target.ok()) << target.status().message();
    if (!target.ok()) return {};
    StopAt observer(stop_at);
    RestoreReport report = RunRestore(*db_, plan, **target, &observer);
    target->reset();
    EXPECT_TRUE(report.failure.empty()) << report.failure;
    for (const TableReport& t : report.tables)
      EXPECT_EQ(QueryNumber(path, "SELECT count(*) FROM \"" + t.table + "\""),
                static_cast<std::int64_t>(t.rows_written))
          << t.table;
    return report;
  }

  testing::WriterFolders folders_;
  std::unique_ptr<api::Database> db_;
  int runs_ = 0;
};

TEST_F(SqliteRestoreRun, RefusedRowsAreReportedWithTheirTable) {
  RestorePlan plan = BuildRestorePlan(*db_, nullptr);
  const auto orders = std::find_if(plan.tables.begin(), plan.tables.end(),
                                   [](const RestoreTable& t) { return t.Label() == "sales.Orders"; });
  ASSERT_NE(orders, plan.tables.end());
  // One order has no note.
  orders->not_null.push_back("Note");
  const RestoreReport report = Restore(plan, 0);
  EXPECT_FALSE(report.Clean());
  for (const TableReport& t : report.tables) {
    SCOPED_TRACE(t.table);
    if (t.table == "sales.Orders") {
      EXPECT_EQ(t.rows_read, 7u);
      EXPECT_EQ(t.rows_written, 6u);
      EXPECT_EQ(t.errors, 1u);
      EXPECT_EQ(t.message, "NOT NULL constraint failed: sales.Orders.Note");
    } else {
      EXPECT_EQ(t.errors, 0u) << t.message;
      EXPECT_EQ(t.rows_written, t.rows_read);
    }
  }
}

TEST_F(SqliteRestoreRun, AStopMidTableKeepsTheRowsReadBeforeIt) {
  const RestorePlan plan = BuildRestorePlan(*db_, nullptr);
  const RestoreReport whole = Restore(plan, 0);
  ASSERT_TRUE(whole.Clean());
  std::uint64_t all_rows = 0;
  for (const TableReport& t : whole.tables) all_rows += t.rows_read;

  const RestoreReport stopped = Restore(plan, 4);
  EXPECT_TRUE(stopped.stopped);
  ASSERT_FALSE(stopped.tables.empty());
  std::uint64_t rows = 0;
  for (const TableReport& t : stopped.tables) {
    EXPECT_EQ(t.rows_written, t.rows_read) << t.table;
    rows += t.rows_read;
  }
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, all_rows);
}

}  // namespace
}  // namespace vx
