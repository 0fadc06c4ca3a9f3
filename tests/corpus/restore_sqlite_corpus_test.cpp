// The sample databases restored into SQLite through the library: every
// table holds the rows of the sample's creation script, keys are in
// place, and SQLite finds the file sound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "api/backup_file.h"
#include "api/database.h"
#include "corpus/corpus_dir.h"
#include "corpus/restored_tables.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"
#include "writers/restore_driver.h"
#include "writers/sqlite_target.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::FetchedRows;
using testing::FetchedValue;

const std::vector<std::string> kNorthwindTables = {
    "Categories", "CustomerCustomerDemo", "CustomerDemographics", "Customers", "EmployeeTerritories", "Employees",
    "Order Details", "Orders", "Products", "Region", "Shippers", "Suppliers", "Territories"};
const std::vector<std::string> kPubsTables = {"authors",  "publishers", "pub_info",  "titles", "titleauthor", "stores",
                                              "sales",    "roysched",   "discounts", "jobs",   "employee"};

class SqliteFile {
 public:
  explicit SqliteFile(const fs::path& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db_.reset(raw);
  }

  FetchedRows Query(const std::string& sql, bool& ok) const {
    FetchedRows rows;
    sqlite3_stmt* s = nullptr;
    ok = sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr) == SQLITE_OK;
    if (!ok) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
      return rows;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      auto& row = rows.emplace_back();
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const int type = sqlite3_column_type(s, i);
        if (type == SQLITE_NULL) {
          row.emplace_back();
        } else if (type == SQLITE_BLOB) {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(s, i));
          std::string hex;
          for (int b = 0; b < sqlite3_column_bytes(s, i); ++b) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[bytes[b] >> 4];
            hex += digits[bytes[b] & 15];
          }
          row.emplace_back(hex);
        } else if (type == SQLITE_FLOAT) {
          char buf[40];
          std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(s, i));
          row.emplace_back(buf);
        } else {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
        }
      }
    }
    sqlite3_finalize(s);
    return rows;
  }
  FetchedRows Query(const std::string& sql) const {
    bool ok = true;
    return Query(sql, ok);
  }
  // The first value of the first row, "" when there is none.
  std::string One(const std::string& sql) const {
    const FetchedRows rows = Query(sql);
    return rows.empty() || rows[0].empty() || !rows[0][0] ? "" : *rows[0][0];
  }

 private:
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, sqlite3_close};
};

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Restores set 1 of `backup` into `file` and checks the report.
void Restore(const fs::path& backup, const fs::path& file) {
  const testing::ScopedTempDir scratch("restore-scratch");
  ScratchFolder::Set(ScratchFolder::BaseFor(scratch.path().string()));
  auto opened = api::BackupFile::Open(backup.string());
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  auto db = opened->OpenDatabase(1, api::OpenOptions{}, nullptr);
  ASSERT_TRUE(db.ok()) << db.status().message();
  const RestorePlan plan = BuildRestorePlan(**db, nullptr);
  auto target = SqliteTarget::Create(file.string(), false);
  ASSERT_TRUE(target.ok()) << target.status().message();
  const RestoreReport report = RunRestore(**db, plan, **target, nullptr);
  EXPECT_EQ(report.failure, "");
  for (const TableReport& t : report.tables) {
    EXPECT_EQ(t.errors, 0u) << t.table << ": " << t.message;
    EXPECT_EQ(t.rows_read, t.rows_written) << t.table;
  }
  EXPECT_TRUE(fs::exists(file));
}

void ExpectSound(const SqliteFile& db) {
  EXPECT_EQ(db.One("PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(db.Query("PRAGMA foreign_key_check").empty());
}

testing::FetchTable FetchFrom(const SqliteFile& db, const std::string& schema) {
  return [&db, schema](const std::string& name, const std::vector<std::string>& columns, bool& ok) {
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + Quoted(c);
    return db.Query("SELECT " + list + " FROM " + Quoted(schema + "." + name), ok);
  };
}

TEST(RestoreSqliteCorpus, NorthwindEqualsTheSampleScript) {
  VX_REQUIRE_CORPUS(corpus);
  const testing::ScopedTempDir out("restore-nw");
  const fs::path file = out.path() / "Northwind.sqlite";
  Restore(corpus / "nw2008_pristine_thuyluv.bak", file);
  const SqliteFile db(file);
  ExpectSound(db);
  testing::ExpectScriptRowsRestored(corpus / "truth" / "instnwnd.sql", kNorthwindTables, true, FetchFrom(db, "dbo"));
  // Keys: the composite key of the order lines, the row id of the orders.
  EXPECT_EQ(db.One("SELECT group_concat(name) FROM (SELECT name FROM pragma_table_info('dbo.Order Details') "
                   "WHERE pk > 0 ORDER BY pk)"),
            "OrderID,ProductID");
  EXPECT_EQ(db.One("SELECT name FROM pragma_table_info('dbo.Orders') WHERE pk = 1"), "OrderID");
  // Every foreign key of the sample script, checked clean above.
  EXPECT_EQ(db.One("SELECT count(DISTINCT m.name || '/' || f.id) FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                   "WHERE m.type = 'table'"),
            "13");
  EXPECT_EQ(db.One("SELECT dflt_value FROM pragma_table_info('dbo.Order Details') WHERE name = 'Quantity'"), "1");
  // Exact money, ISO dates, pictures as binary.
  EXPECT_EQ(db.One("SELECT typeof(Freight) || ':' || Freight FROM \"dbo.Orders\" WHERE OrderID = 10248"),
            "text:32.3800");
  EXPECT_EQ(db.One("SELECT OrderDate FROM \"dbo.Orders\" WHERE OrderID = 10248"), "1996-07-04T00:00:00.000");
  EXPECT_EQ(db.One("SELECT typeof(Picture) FROM \"dbo.Categories\" WHERE CategoryID = 1"), "blob");
  // The views, procedures and other texts are kept as they were.
  EXPECT_EQ(db.One("SELECT type FROM vexmora_objects WHERE name = 'Alphabetical list of products'"), "view");
  EXPECT_EQ(db.One("SELECT type FROM vexmora_objects WHERE name = 'CustOrderHist'"), "procedure");
}

TEST(RestoreSqliteCorpus, PubsHoldsTheSampleScriptRows) {
  VX_REQUIRE_CORPUS(corpus);
  const testing::ScopedTempDir out("restore-pubs");
  // Both backups were used for exercises: rows added, a few values changed.
  const struct {
    const char* file;
    std::vector<testing::ChangedValue> changes;
  } cases[] = {
      {"pubs2012_ugr95.bak", {{"sales", {"8042", "P723"}, 3, "0"}, {"sales", {"7896", "X999"}, 3, "0"}}},
      {"pubs2012_dwipnandi.bak", {{"titles", {"BU2075"}, 4, "3.2890"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = out.path() / (std::string(c.file) + ".sqlite");
    Restore(corpus / c.file, file);
    const SqliteFile db(file);
    ExpectSound(db);
    testing::ExpectScriptRowsRestored(corpus / "truth" / "instpubs.sql", kPubsTables, false, FetchFrom(db, "dbo"),
                                      c.changes);
  }
}

}  // namespace
}  // namespace vx
