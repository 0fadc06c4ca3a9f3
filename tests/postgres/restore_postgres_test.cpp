// The restore verb into a real PostgreSQL server: the throwaway cluster
// that pg_cluster.sh starts before these tests (a ctest fixture) and stops
// after them. Checked through psql, as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/backup_file.h"
#include "api/database.h"
#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "corpus/restored_tables.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"
#include "writers/postgres_target.h"
#include "writers/restore_driver.h"
#include "writers/writer_test_support.h"

extern char** environ;

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The cluster the fixture started: where its socket is, its port and the
// test user's password.
struct Cluster {
  fs::path dir = VEXMORA_PG_DIR;
  std::string state = Trimmed(Slurp(dir / "state"));
  std::string port = Trimmed(Slurp(dir / "port"));
  std::string password = Trimmed(Slurp(dir / "password"));

  std::string Uri(const std::string& database) const {
    std::string host;
    for (char c : dir.string()) host += c == '/' ? std::string("%2F") : std::string(1, c);
    return "postgresql://vexmora@" + host + ":" + port + "/" + database;
  }
  std::string Psql() const { return (fs::path(PsqlBin()) / "psql").string(); }
  static std::string PsqlBin() {
    std::string best;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
      if (fs::exists(e.path() / "bin" / "psql") && e.path().string() > best) best = e.path().string();
    return best.empty() ? "/usr/bin" : best + "/bin";
  }
};

struct Output {
  int exit_code = -1;
  std::string out, err;
};

Output RunProgram(const std::vector<std::string>& args) {
  const testing::ScopedTempDir dir("pgrun");
  const std::string out = (dir.path() / "out").string(), err = (dir.path() / "err").string();
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Output result;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = Slurp(out);
  result.err = Slurp(err);
  return result;
}

class RestorePostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cluster_.state == "absent") GTEST_SKIP() << "skipped: the PostgreSQL server package is not installed";
    ASSERT_EQ(cluster_.state, "running") << "the test cluster was not started (pg_cluster.sh start)";
    ::setenv("PGPASSWORD", cluster_.password.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("PGPASSWORD"); }

  friend class KillConnectionAtOrders;
  // Runs SQL through psql on `database`; rows split into fields, NULL as
  // nothing.
  testing::FetchedRows Psql(const std::string& database, const std::string& sql, bool& ok) const {
    const Output r = RunProgram({cluster_.Psql(), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-F", "\x1f", "-R",
                          "\x1e", "-P", "null=\x01", "-d", cluster_.Uri(database), "-c", sql});
    ok = r.exit_code == 0;
    if (!ok) ADD_FAILURE() << sql << "\n" << r.err;
    testing::FetchedRows rows;
    std::string text = r.out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return rows;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\x1e', start);
      const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      auto& row = rows.emplace_back();
      std::size_t f = 0;
      for (;;) {
        const std::size_t g = line.find('\x1f', f);
        const std::string field = line.substr(f, g == std::string::npos ? std::string::npos : g - f);
        if (field == "\x01") {
          row.emplace_back();
        } else {
          row.emplace_back(field);
        }
        if (g == std::string::npos) break;
        f = g + 1;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return rows;
  }
  std::string One(const std::string& database, const std::string& sql) const {
    bool ok = true;
    const auto rows = Psql(database, sql, ok);
    return rows.empty() || rows[0].empty() || !rows[0][0] ? "" : *rows[0][0];
  }
  void CreateDatabase(const std::string& name) const {
    bool ok = true;
    Psql("postgres", "DROP DATABASE IF EXISTS " + name, ok);
    Psql("postgres", "CREATE DATABASE " + name, ok);
    ASSERT_TRUE(ok);
  }

  // Reads the named columns of schema.table: booleans as 0/1, bytea as hex.
  testing::FetchTable FetchFrom(const std::string& database, const std::string& schema) const {
    return [this, database, schema](const std::string& name, const std::vector<std::string>& columns, bool& ok) {
      const std::string table = "\"" + schema + "\".\"" + name + "\"";
      std::string list;
      for (const std::string& c : columns) {
        const std::string type =
            One(database, "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '" + table +
                              "'::regclass AND attname = '" + c + "'");
        std::string expression = "\"" + c + "\"";
        if (type == "boolean") expression += "::int";
        if (type == "bytea") expression = "encode(" + expression + ", 'hex')";
        list += (list.empty() ? "" : ", ") + expression;
      }
      return Psql(database, "SELECT " + list + " FROM " + table, ok);
    };
  }

  Cluster cluster_;
};

TEST_F(RestorePostgres, ShopTypesKeysAndIdentity) {
  CreateDatabase("shop");
  const testing::ScopedTempDir dir("pgshop");
  const std::string backup = (dir.path() / "shop.bak").string();
  ASSERT_TRUE(fixtures::WriteBackup(backup, fixtures::Sql2000CatalogBackup()));
  const auto result = testing::RunCli({"restore", backup, "--to", cluster_.Uri("shop")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Nothing but the completeness summary on stderr.
  EXPECT_EQ(result.err, "complete: 2 tables, 10 rows recovered\n");
  EXPECT_EQ(One("shop", "SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY ordinal_position) FROM "
                        "information_schema.columns WHERE table_schema = 'dbo' AND table_name = 'Customers'"),
            "CustomerID integer, Name character varying, Active boolean, Balance numeric");
  EXPECT_EQ(One("shop", "SELECT string_agg(concat_ws('|', \"CustomerID\", \"Name\", \"Active\", \"Balance\"), ';' "
                        "ORDER BY 1) FROM dbo.\"Customers\""),
            "1||t|12.5000;2|O'Brien ] -- x|f|-1.0000;3|t|0.0000");
  // A stored '' and the text 'NULL' are not NULL.
  EXPECT_EQ(One("shop", "SELECT count(*) FROM sales.\"Orders\" WHERE \"Note\" IS NULL"), "1");
  EXPECT_EQ(One("shop", "SELECT count(*) FROM sales.\"Orders\" WHERE \"Note\" IN ('', 'NULL')"), "2");
  // The identity goes on after the last value, by its increment.
  bool ok = true;
  Psql("shop", "INSERT INTO sales.\"Orders\" (\"CustomerID\") VALUES (1)", ok);
  EXPECT_EQ(One("shop", "SELECT max(\"OrderID\") FROM sales.\"Orders\""), "135");
  EXPECT_EQ(One("shop", "SELECT type FROM public.vexmora_objects WHERE name = 'BigCustomers'"), "view");

  // Again: the tables exist; refused table by table unless --replace.
  const auto again = testing::RunCli({"restore", backup, "--to", cluster_.Uri("shop")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  const auto replaced = testing::RunCli({"restore", backup, "--to", cluster_.Uri("shop"), "--replace"});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_EQ(One("shop", "SELECT count(*) FROM sales.\"Orders\""), "7");
}

// The keys and NOT NULL columns go on in one statement; when the rows break
// one of them, each is tried alone, so only that one is refused (and named).
// The identity continues after the larger of the rows' last value and the
// last one handed out, counting up or down.
TEST_F(RestorePostgres, KeysAfterTheRowsKeepAllButTheOneTheRowsBreak) {
  CreateDatabase("keys");
  struct Case {
    const char* what;
    std::int32_t increment;
    std::optional<std::int64_t> identity_last;
    std::string next;
  };
  const Case cases[] = {
      {"up, the rows further", 1, 6, "8"},
      {"up, the counter further", 1, 40, "41"},
      {"down", -1, std::nullopt, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreTable table;
    table.schema = "dbo";
    table.name = "T";
    for (const char* name : {"id", "a", "b"}) {
      api::Column column;
      column.name = name;
      column.type_code = 56;
      column.type = api::SqlType::kInt;
      column.max_length = 4;
      table.columns.columns.push_back(column);
    }
    table.columns.columns[0].identity_seed = 5;
    table.columns.columns[0].identity_increment = c.increment;
    table.identity_last = c.identity_last;
    table.primary_key = RestoreKey{"PK_T", {"id"}, true};
    table.unique_keys.push_back(RestoreKey{"UQ_T_a", {"a"}, true});
    table.not_null = {"a", "b"};
    const std::vector<std::vector<ITEM>> rows = {
        {testing::Number<std::int32_t>(5), testing::Number<std::int32_t>(1), MakeMarker(kNullMarker, 0)},
        {testing::Number<std::int32_t>(7), testing::Number<std::int32_t>(2), testing::Number<std::int32_t>(3)},
    };

    auto target = PostgresTarget::Connect(cluster_.Uri("keys"), true, nullptr);
    ASSERT_TRUE(target.ok()) << target.status().message();
    RestorePlan plan;
    plan.tables.push_back(table);
    ASSERT_TRUE((*target)->Begin(plan).ok());
    ASSERT_TRUE((*target)->BeginTable(table).ok());
    for (const auto& row : rows) ASSERT_TRUE((*target)->WriteRow(api::Row(row))) << (*target)->RowError();
    std::uint64_t written = 0;
    std::vector<std::string> notes;
    ASSERT_TRUE((*target)->EndTable(table, rows.size(), written, notes).ok());
    EXPECT_EQ(written, 2u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("NOT NULL of b not created: ", 0), 0u) << notes[0];
    EXPECT_EQ(One("keys", "SELECT string_agg(conname || ':' || contype::text, ',' ORDER BY conname) FROM pg_constraint "
                          "WHERE conrelid = 'dbo.\"T\"'::regclass"),
              "PK_T:p,UQ_T_a:u");
    EXPECT_EQ(One("keys", "SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute WHERE attrelid = "
                          "'dbo.\"T\"'::regclass AND attnum > 0 AND attnotnull"),
              "id,a");
    EXPECT_EQ(One("keys", "SELECT nextval(pg_get_serial_sequence('dbo.\"T\"', 'id'))"), c.next);
  }
}

TEST_F(RestorePostgres, WrongPasswordAndMissingDatabaseAreOneLine) {
  const testing::ScopedTempDir dir("pgbad");
  const std::string backup = (dir.path() / "shop.bak").string();
  ASSERT_TRUE(fixtures::WriteBackup(backup, fixtures::Sql2000CatalogBackup()));
  const struct {
    std::string password;
    std::string database;
    std::string says;
  } cases[] = {{"wrong", "postgres", "password authentication failed"},
               {cluster_.password, "nosuchdb", "database \"nosuchdb\" does not exist"}};
  for (const auto& c : cases) {
    ::setenv("PGPASSWORD", c.password.c_str(), 1);
    const auto result = testing::RunCli({"restore", backup, "--to", cluster_.Uri(c.database)});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.find(cluster_.password), std::string::npos);
  }
}

TEST_F(RestorePostgres, NorthwindEqualsTheSampleScript) {
  VX_REQUIRE_CORPUS(corpus);
  CreateDatabase("northwind");
  const auto result =
      testing::RunCli({"restore", (corpus / "nw2008_pristine_thuyluv.bak").string(), "--to", cluster_.Uri("northwind")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  testing::ExpectScriptRowsRestored(corpus / "truth" / "instnwnd.sql",
                                    {"Categories", "CustomerCustomerDemo", "CustomerDemographics", "Customers",
                                     "EmployeeTerritories", "Employees", "Order Details", "Orders", "Products",
                                     "Region", "Shippers", "Suppliers", "Territories"},
                                    true, FetchFrom("northwind", "dbo"));
  EXPECT_EQ(One("northwind", "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                             "'dbo.\"Orders\"'::regclass AND attname = 'Freight'"),
            "numeric(19,4)");
  EXPECT_EQ(One("northwind", "SELECT count(*) FROM information_schema.table_constraints WHERE constraint_type = "
                             "'PRIMARY KEY' AND table_schema = 'dbo'"),
            "13");
  EXPECT_EQ(One("northwind", "SELECT count(*) FROM information_schema.table_constraints WHERE constraint_type = "
                             "'FOREIGN KEY' AND table_schema = 'dbo'"),
            "13");
  EXPECT_EQ(One("northwind", "SELECT column_default FROM information_schema.columns WHERE table_name = 'Order "
                             "Details' AND column_name = 'Quantity'"),
            "'1'::smallint");
  // New orders are numbered after the last one.
  EXPECT_EQ(One("northwind", "SELECT nextval(pg_get_serial_sequence('dbo.\"Orders\"', 'OrderID'))"), "11078");
}

// Tables written side by side over several connections give the report a
// single connection gives, in the same order; a table the server refuses
// (it exists already) is named and the others are written whole.
TEST_F(RestorePostgres, TablesSideBySideReportAsOneConnectionDoes) {
  VX_REQUIRE_CORPUS(corpus);
  const std::string backup = (corpus / "nw2008_pristine_thuyluv.bak").string();
  std::string reports[2];
  for (int jobs : {1, 3}) {
    const std::string database = "side" + std::to_string(jobs);
    CreateDatabase(database);
    bool ok = true;
    Psql(database, "CREATE SCHEMA dbo; CREATE TABLE dbo.\"Shippers\" (x int)", ok);
    const auto result =
        testing::RunCli({"restore", backup, "--to", cluster_.Uri(database), "--jobs", std::to_string(jobs), "--json"});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.out.find("\\\"Shippers\\\" already exists"), std::string::npos) << result.out;
    EXPECT_EQ(One(database, "SELECT count(*) FROM dbo.\"Order Details\""), "2155");
    EXPECT_EQ(One(database, "SELECT count(*) FROM dbo.\"Orders\""), "830");
    EXPECT_EQ(One(database, "SELECT nextval(pg_get_serial_sequence('dbo.\"Orders\"', 'OrderID'))"), "11078");
    // Everything but the times and the target's name.
    nlohmann::json report = nlohmann::json::parse(result.out);
    report.erase("target");
    for (auto& table : report["tables"]) table.erase("seconds");
    reports[jobs == 1 ? 0 : 1] = report.dump(1);
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_NE(reports[1].find("\"table\": \"dbo.Shippers\""), std::string::npos) << reports[1];
}

// The server ends the connection part way through the restore: the tables
// already written stay whole, the one being written is rolled back, and the
// report says so in one failure.
class KillConnectionAtOrders : public RestoreObserver {
 public:
  explicit KillConnectionAtOrders(const Cluster* cluster) : cluster_(cluster) {}
  void TableStarted(std::size_t, std::size_t, const std::string& table) override { in_orders_ = table == "dbo.Orders"; }
  void RowsDone(std::uint64_t rows, std::uint64_t) override {
    if (!in_orders_ || killed_ || rows < 256) return;
    killed_ = true;
    const Output r = RunProgram({cluster_->Psql(), "-X", "-q", "-d", cluster_->Uri("postgres"), "-c",
                          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'cut' AND "
                          "pid <> pg_backend_pid()"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  bool killed_ = false;

 private:
  const Cluster* cluster_;
  bool in_orders_ = false;
};

TEST_F(RestorePostgres, ConnectionLostMidTableKeepsTheTablesWritten) {
  VX_REQUIRE_CORPUS(corpus);
  CreateDatabase("cut");
  const testing::ScopedTempDir scratch("pgcut");
  ScratchFolder::Set(ScratchFolder::BaseFor(scratch.path().string()));
  auto backup = api::BackupFile::Open((corpus / "nw2008_pristine_thuyluv.bak").string());
  ASSERT_TRUE(backup.ok());
  auto db = backup->OpenDatabase(1, api::OpenOptions{}, nullptr);
  ASSERT_TRUE(db.ok());
  const RestorePlan plan = BuildRestorePlan(**db, nullptr);
  auto target = PostgresTarget::Connect(cluster_.Uri("cut"), false, nullptr);
  ASSERT_TRUE(target.ok()) << target.status().message();
  KillConnectionAtOrders killer(&cluster_);
  const RestoreReport report = RunRestore(**db, plan, **target, &killer);
  ASSERT_TRUE(killer.killed_);
  EXPECT_EQ(report.failure, "the target connection was lost");
  bool orders_seen = false;
  for (const TableReport& t : report.tables) {
    if (t.table == "dbo.Orders") orders_seen = true;
    if (!orders_seen) {
      EXPECT_EQ(t.errors, 0u) << t.table << ": " << t.message;
      EXPECT_EQ(t.rows_written, t.rows_read) << t.table;
    } else {
      EXPECT_GT(t.errors, 0u) << t.table;
      EXPECT_EQ(t.rows_written, 0u) << t.table;
    }
  }
  EXPECT_EQ(One("cut", "SELECT count(*) FROM dbo.\"Order Details\""), "2155");
  EXPECT_EQ(One("cut", "SELECT count(*) FROM pg_tables WHERE tablename = 'Orders'"), "0");
}

}  // namespace
}  // namespace vx
