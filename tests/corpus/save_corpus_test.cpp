// Batch-file saves of the real backups: the Northwind backups against the
// sample's creation script, and every backup for well-formed scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <set>

#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "support/text.h"
#include "tests_temp_dir.h"
#include "writers/insert_reader.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::CanonicalValue;
using testing::InsertedRow;

const char* const kNorthwindTables[] = {"Categories", "CustomerCustomerDemo", "CustomerDemographics", "Customers",
                                        "EmployeeTerritories", "Employees", "Order Details", "Orders",
                                        "Products", "Region", "Shippers", "Suppliers", "Territories"};

struct SavedFolder {
  fs::path folder;
  std::string log;
};

// Runs the save verb into a fresh folder; the folder is the first line printed.
SavedFolder Save(const fs::path& backup, const fs::path& out) {
  const auto result = testing::RunCli({"save", backup.string(), "--out", out.string()});
  EXPECT_EQ(result.exit_code, 0) << backup << "\n" << result.err;
  SavedFolder saved;
  const auto line_end = result.out.find('\n');
  if (line_end == std::string::npos) return saved;
  saved.folder = result.out.substr(0, line_end);
  saved.log = result.out.substr(line_end + 1);
  return saved;
}

std::vector<fs::path> DataScripts(const fs::path& folder) {
  std::vector<fs::path> scripts;
  for (int n = 0; fs::exists(folder / ("Data" + std::to_string(n) + ".sql")); ++n)
    scripts.push_back(folder / ("Data" + std::to_string(n) + ".sql"));
  return scripts;
}

using TableRows = std::map<std::string, std::vector<std::string>>;

// Counts a saved row the sample does not hold; reports it once more are
// found than the backup's owner changed.
#define ADD_FAILURE_IF_UNEXPECTED(count, allowed, table, row) \
  do {                                                        \
    if (++(count) > (allowed)) ADD_FAILURE() << (table) << ": " << (row).substr(0, 400); \
  } while (false)

std::string RowText(const InsertedRow& row) {
  std::string text;
  for (const CanonicalValue& v : row.values) text += testing::ValueText(v) + " | ";
  return text;
}

TableRows Group(const std::vector<InsertedRow>& rows) {
  TableRows tables;
  for (const InsertedRow& row : rows) tables[row.table].push_back(RowText(row));
  for (auto& [name, list] : tables) std::sort(list.begin(), list.end());
  return tables;
}

struct NorthwindCase {
  const char* file;
  // Rows its owner changed after building the sample (two employees renamed).
  std::size_t changed_rows;
};

// Printed by its file, not its bytes (a pointer's bytes change from run to run).
void PrintTo(const NorthwindCase& c, std::ostream* os) { *os << c.file; }

class NorthwindSaveTest : public ::testing::TestWithParam<NorthwindCase> {};

TEST_P(NorthwindSaveTest, ScriptsRecreateTheSampleTablesAndRows) {
  VX_REQUIRE_CORPUS(corpus);
  const testing::ScopedTempDir scratch("nwsave");
  const fs::path& out = scratch.path();
  const SavedFolder saved = Save(corpus / GetParam().file, out);
  ASSERT_TRUE(fs::is_directory(saved.folder)) << saved.folder;
  EXPECT_EQ(saved.log, "Saving done successfully...\n");

  bool header = false;
  const std::string schema = testing::ReadScript(saved.folder / "Schema.sql", &header);
  EXPECT_TRUE(header);
  for (const char* table : kNorthwindTables)
    EXPECT_NE(schema.find(std::string(" CREATE TABLE [dbo].[") + table + "]("), std::string::npos) << table;

  // Columns keep their nullability and named defaults.
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  std::size_t not_null = 0;
  for (std::size_t at = schema.find(" CREATE TABLE "); at != std::string::npos;) {
    const std::size_t next = schema.find(" CREATE TABLE ", at + 1);
    const std::string statement = schema.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (statement.find("[sysdiagrams]") == std::string::npos) not_null += count(statement, " NOT NULL ");
    at = next;
  }
  EXPECT_EQ(not_null, 30u);
  EXPECT_EQ(count(schema, " CONSTRAINT [DF_"), 9u);

  const std::string objects = testing::ReadScript(saved.folder / "Object.sql", &header);
  EXPECT_TRUE(header);
  // Indexes and foreign keys follow the data; identities continue.
  EXPECT_EQ(count(objects, "CREATE NONCLUSTERED INDEX "), 26u);
  EXPECT_EQ(count(objects, " FOREIGN KEY ("), 13u);
  EXPECT_EQ(count(objects, " CHECK ("), 8u);
  EXPECT_EQ(count(objects, "ADD CONSTRAINT [DF_"), 0u);
  EXPECT_NE(objects.find("DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, 11077)"), std::string::npos);
  for (const char* text : {"create view \"Alphabetical list of products\" AS", "CREATE PROCEDURE CustOrderHist",
                           "ADD CONSTRAINT [PK_Categories] PRIMARY KEY CLUSTERED",
                           "ALTER TABLE [dbo].[Order Details] WITH NOCHECK ADD CONSTRAINT [PK_Order_Details] PRIMARY KEY"})
    EXPECT_NE(objects.find(text), std::string::npos) << text << "\n" << objects.substr(0, 3000);

  std::vector<InsertedRow> saved_rows;
  for (const fs::path& script : DataScripts(saved.folder)) {
    const std::string text = testing::ReadScript(script, &header);
    EXPECT_TRUE(header) << script;
    auto rows = testing::ReadInserts(text);
    saved_rows.insert(saved_rows.end(), rows.begin(), rows.end());
  }
  const TableRows mine = Group(saved_rows);
  const TableRows truth =
      Group(testing::ReadInserts(testing::ReadBytes(corpus / "truth" / "instnwnd.sql")));
  ASSERT_FALSE(truth.empty());
  std::size_t changed = 0;
  for (const auto& [table, rows] : truth) {
    const auto it = mine.find(table);
    ASSERT_NE(it, mine.end()) << table;
    ASSERT_EQ(it->second.size(), rows.size()) << table;
    std::vector<std::string> differing;
    std::set_difference(it->second.begin(), it->second.end(), rows.begin(), rows.end(),
                        std::back_inserter(differing));
    for (const std::string& row : differing) ADD_FAILURE_IF_UNEXPECTED(changed, GetParam().changed_rows, table, row);
  }
  EXPECT_EQ(changed, GetParam().changed_rows);
}

INSTANTIATE_TEST_SUITE_P(Pristine, NorthwindSaveTest,
                         ::testing::Values(NorthwindCase{"nw2008_pristine_thuyluv.bak", 0},
                                           NorthwindCase{"nw2005_NORTHWND_minatop3.bak", 0},
                                           NorthwindCase{"nw2005_salmanshariff.bak", 2}),
                         // Named by the file, so that a test's name is the same from build to build.
                         [](const ::testing::TestParamInfo<NorthwindCase>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(CorpusSaveTest, ScriptAndSchemaVerbsPrintOneObject) {
  VX_REQUIRE_CORPUS(corpus);
  const std::string file = (corpus / "nw2008_pristine_thuyluv.bak").string();
  const auto procedure = testing::RunCli({"script", file, "dbo.CustOrderHist"});
  EXPECT_EQ(procedure.exit_code, 0) << procedure.err;
  EXPECT_NE(procedure.out.find("CREATE PROCEDURE CustOrderHist"), std::string::npos) << procedure.out;
  const auto key = testing::RunCli({"script", file, "dbo.PK_Order_Details"});
  EXPECT_EQ(key.out,
            "ALTER TABLE [dbo].[Order Details] WITH NOCHECK ADD CONSTRAINT [PK_Order_Details] PRIMARY KEY CLUSTERED "
            "\r\n([OrderID] ASC, [ProductID] ASC)\r\n");
  const auto schema = testing::RunCli({"schema", file, "Order Details"});
  EXPECT_EQ(schema.out.rfind(" CREATE TABLE [dbo].[Order Details]( [OrderID] [int]  NOT NULL , [ProductID] [int]  NOT NULL ,"
                             " [UnitPrice] [money]  NOT NULL CONSTRAINT [DF_Order_Details_UnitPrice] DEFAULT (0) ,", 0),
            0u)
      << schema.out;
  for (const char* text : {"ALTER TABLE [dbo].[Order Details] ADD CONSTRAINT [PK_Order_Details] PRIMARY KEY CLUSTERED "
                           "([OrderID] ASC, [ProductID] ASC)\r\nGO\r\n",
                           "CREATE NONCLUSTERED INDEX [OrdersOrder_Details] ON [dbo].[Order Details] ([OrderID] ASC)",
                           "ALTER TABLE [dbo].[Order Details] WITH NOCHECK ADD CONSTRAINT [FK_Order_Details_Orders] "
                           "FOREIGN KEY ([OrderID]) REFERENCES [dbo].[Orders] ([OrderID])",
                           "ADD CONSTRAINT [CK_Discount] CHECK ([Discount] >= 0 and [Discount] <= 1)"})
    EXPECT_NE(schema.out.find(text), std::string::npos) << text;
  const auto table = testing::RunCli({"script", file, "dbo.Orders"});
  EXPECT_NE(table.exit_code, 0);
  const auto missing = testing::RunCli({"schema", file, "dbo.Nothing"});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.err.find("no table"), std::string::npos);
}

TEST(CorpusSaveTest, EveryBackupSavesIntoWellFormedScripts) {
  VX_REQUIRE_CORPUS(corpus);
  for (const fs::path& backup : testing::BackupsIn(corpus)) {
    const testing::ScopedTempDir scratch("save");
    const fs::path& out = scratch.path();
    const auto result = testing::RunCli({"save", backup.string(), "--out", out.string()});
    if (result.exit_code == 1) {
      // Only a backup without objects, or whose catalogue cannot be read, is
      // refused, and it says so.
      EXPECT_NE(result.err.find(backup.filename().string()), std::string::npos) << backup << "\n" << result.err;
      EXPECT_EQ(result.out, "") << backup;
      continue;
    }
    // A save that lost data says so and exits 2; its scripts are still whole.
    if (result.exit_code != 0) {
      EXPECT_EQ(result.exit_code, 2) << backup << "\n" << result.err;
      EXPECT_NE(result.err.find("INCOMPLETE"), std::string::npos) << backup << "\n" << result.err;
    }
    const auto line_end = result.out.find('\n');
    ASSERT_NE(line_end, std::string::npos) << backup;
    const fs::path folder = result.out.substr(0, line_end);
    const std::string log = result.out.substr(line_end + 1);
    // Batch saves log only tables without columns and tables that lost data
    // (the deliberately damaged backup has a page with a wrong checksum).
    std::size_t start = 0;
    while (start < log.size()) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line != "Saving done successfully...") {
        EXPECT_TRUE(line.find(":  No column is present there in the table.") != std::string::npos ||
                    line.find(":  incomplete: ") != std::string::npos)
            << backup << ": " << line;
      }
      start = end + 1;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".sql") continue;
      const std::string bytes = testing::ReadBytes(entry.path());
      bool header = false;
      testing::ReadScript(entry.path(), &header);
      EXPECT_TRUE(header) << entry.path();
      EXPECT_EQ(bytes.size() % 2, 0u) << entry.path();
    }
    EXPECT_TRUE(fs::exists(folder / "commit.bat")) << backup;
  }
}

}  // namespace
}  // namespace vx
