// The restore verb into SQLite, end to end on the synthetic SQL Server 2000
// backup: values and their storage classes, keys, kept object texts, the
// summary, and the targets it must refuse with one line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::RunCli;

// Every row of a query, each value as "type:text" (NULL as "null").
std::vector<std::vector<std::string>> Query(const fs::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    ADD_FAILURE() << "cannot open " << file;
    return rows;
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(raw);
    return rows;
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    auto& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const int type = sqlite3_column_type(s, i);
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      const std::string value(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
      switch (type) {
        case SQLITE_INTEGER: row.push_back("integer:" + value); break;
        case SQLITE_FLOAT: row.push_back("real:" + value); break;
        case SQLITE_TEXT: row.push_back("text:" + value); break;
        case SQLITE_BLOB: row.push_back("blob"); break;
        default: row.push_back("null");
      }
    }
  }
  sqlite3_finalize(s);
  return rows;
}

std::size_t LineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

class RestoreCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixtures::WriteBackup((dir_.path() / "shop.bak").string(), fixtures::Sql2000CatalogBackup()));
  }
  std::string Backup() const { return (dir_.path() / "shop.bak").string(); }
  fs::path Out() const { return dir_.path() / "out"; }

  testing::ScopedTempDir dir_{"restorecli"};
};

TEST_F(RestoreCli, WritesValuesKeysAndObjectTextsIntoSqlite) {
  fs::create_directories(Out());
  const fs::path file = Out() / "shop.sqlite";
  const auto result = RunCli({"restore", Backup(), "--to", file.string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Nothing but the completeness summary on stderr.
  EXPECT_EQ(result.err, "complete: 2 tables, 10 rows recovered\n");
  EXPECT_NE(result.out.find("restored into " + file.string()), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("dbo.Customers"), std::string::npos) << result.out;
  // Nothing but the database is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Out()), fs::directory_iterator()), 1);

  EXPECT_EQ(Query(file, "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"text:ok"}}));
  // Integers stay integers, money stays exact text, a stored '' is not NULL.
  EXPECT_EQ(Query(file, "SELECT CustomerID, Name, Active, Balance FROM \"dbo.Customers\" ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"integer:1", "text:", "integer:1", "text:12.5000"},
                                                   {"integer:2", "text:O'Brien ] -- x", "integer:0", "text:-1.0000"},
                                                   {"integer:3", "null", "integer:1", "text:0.0000"}}));
  const auto notes = Query(file, "SELECT Note FROM \"sales.Orders\" ORDER BY OrderID");
  ASSERT_EQ(notes.size(), 7u);
  EXPECT_EQ(notes[0][0], "text:");
  EXPECT_EQ(notes[1][0], "null");
  EXPECT_EQ(notes[6][0], "text:NULL");
  EXPECT_EQ(Query(file, "SELECT type, name FROM vexmora_objects WHERE name IN ('BigCustomers', 'GetOrders') "
                        "ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"text:view", "text:BigCustomers"},
                                                   {"text:procedure", "text:GetOrders"}}));
  EXPECT_EQ(Query(file, "SELECT count(*) FROM vexmora_objects WHERE name = 'BigCustomers' AND "
                        "definition LIKE '%create view%'"),
            (std::vector<std::vector<std::string>>{{"integer:1"}}));
}

TEST_F(RestoreCli, JsonSummaryCountsEveryTable) {
  const fs::path file = dir_.path() / "shop.sqlite";
  const auto result = RunCli({"restore", Backup(), "--to", file.string(), "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_TRUE(json["ok"].get<bool>());
  EXPECT_EQ(json["target"], file.string());
  std::map<std::string, std::pair<int, int>> counts;
  for (const auto& t : json["tables"]) {
    counts[t["table"]] = {t["rows_read"].get<int>(), t["rows_written"].get<int>()};
    EXPECT_EQ(t["errors"].get<int>(), 0);
  }
  EXPECT_EQ(counts, (std::map<std::string, std::pair<int, int>>{{"dbo.Customers", {3, 3}}, {"sales.Orders", {7, 7}}}));
}

TEST_F(RestoreCli, ObjectsChoosesTables) {
  const fs::path file = dir_.path() / "orders.sqlite";
  const auto result = RunCli({"restore", Backup(), "--objects", "sales.Orders", "--to", file.string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Query(file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"text:sales.Orders"}, {"text:vexmora_objects"}}));
}

// Targets that must be refused: one line on stderr, exit status 1 (2 for a
// wrong command line), and nothing written or removed.
TEST_F(RestoreCli, BadTargetsAreRefusedWithOneLine) {
  const fs::path existing = dir_.path() / "existing.sqlite";
  { std::ofstream(existing) << "keep me"; }
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {{"--to", existing.string()}, 1, "exists (give --replace to overwrite it)"},
      {{"--to", (dir_.path() / "no-such-folder" / "x.sqlite").string()}, 1, "cannot create a file in"},
      {{"--to", dir_.path().string(), "--replace"}, 1, "is a folder"},
      {{"--to", "postgresql://someone:secret@127.0.0.1:1/db"}, 2, "never taken from the command line"},
      {{"--to", "postgresql://someone@127.0.0.1:1/db"}, 1, "postgresql://someone@127.0.0.1:1/db: connection to server"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"restore", Backup()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = RunCli(args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(LineCount(result.err), 1u) << result.err;
    EXPECT_EQ(result.err.find("secret"), std::string::npos);
  }
  std::ifstream in(existing);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
  // Only the backup and the untouched file: no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);

  const auto replaced = RunCli({"restore", Backup(), "--to", existing.string(), "--replace"});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_EQ(Query(existing, "SELECT count(*) FROM \"sales.Orders\""),
            (std::vector<std::vector<std::string>>{{"integer:7"}}));
}

}  // namespace
}  // namespace vx
