// Computed columns of the real backups: the sample database's order tables
// through the export verb in both scan modes, their computed values worked
// out here independently; and, over every backup, no computed column the
// server does not store is read from record bytes.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "backup/database_info.h"
#include "catalog/column_descriptor_file.h"
#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "engine/quorvel_sql_parser.h"
#include "engine/table_cursor.h"
#include "records/computed_columns.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"
#include "writers/writer_test_support.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

constexpr const char* kSample = "awlt2016_official_denschork.bak";

std::vector<nlohmann::json> ExportRows(const fs::path& file, const std::string& table, bool advanced) {
  std::vector<std::string> args = {"export", file.string(), table, "--format", "jsonl"};
  if (advanced) args.push_back("--advanced");
  const auto r = testing::RunCli(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Every computed column of these tables is evaluated: nothing is reported.
  EXPECT_EQ(r.err, "");
  std::vector<nlohmann::json> rows;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

// A money or decimal text with at most `scale` decimals in units of 10^-scale.
std::int64_t Units(const std::string& text, int scale) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string s = negative ? text.substr(1) : text;
  const auto point = s.find('.');
  std::string digits = s.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : s.substr(point + 1);
  fraction.resize(static_cast<std::size_t>(scale), '0');
  const std::int64_t v = std::stoll(digits + fraction);
  return negative ? -v : v;
}

std::string Fixed(std::int64_t units, int scale) {
  const std::int64_t p = static_cast<std::int64_t>(std::pow(10, scale));
  const std::int64_t m = units < 0 ? -units : units;
  return fmt::format("{}{}.{:0{}}", units < 0 ? "-" : "", m / p, m % p, scale);
}

class SampleOrders : public ::testing::TestWithParam<bool> {};

TEST_P(SampleOrders, HeaderNumbersAndTotalsAreWorkedOutForEveryRow) {
  VX_REQUIRE_CORPUS(corpus);
  const auto rows = ExportRows(corpus / kSample, "SalesLT.SalesOrderHeader", GetParam());
  ASSERT_EQ(rows.size(), 32u);
  for (const auto& row : rows) {
    const std::string id = row["SalesOrderID"];
    SCOPED_TRACE(id);
    // N'SO' + CONVERT(nvarchar(23), SalesOrderID)
    EXPECT_EQ(row["SalesOrderNumber"], "SO" + id);
    // The next column keeps its own value.
    EXPECT_EQ(row["PurchaseOrderNumber"].get<std::string>().rfind("PO", 0), 0u);
    // SubTotal + TaxAmt + Freight, money
    const std::int64_t total =
        Units(row["SubTotal"], 4) + Units(row["TaxAmt"], 4) + Units(row["Freight"], 4);
    EXPECT_EQ(row["TotalDue"], Fixed(total, 4));
  }
}

TEST_P(SampleOrders, DetailLineTotalsAreWorkedOutForEveryRow) {
  VX_REQUIRE_CORPUS(corpus);
  const auto rows = ExportRows(corpus / kSample, "SalesLT.SalesOrderDetail", GetParam());
  ASSERT_EQ(rows.size(), 542u);
  bool discounted = false;
  for (const auto& row : rows) {
    SCOPED_TRACE(row["SalesOrderDetailID"].get<std::string>());
    // isnull(UnitPrice * (1.0 - UnitPriceDiscount) * OrderQty, 0.0) as numeric(38,6):
    // exact in 10^-8, rounded half away from zero to 10^-6.
    const std::int64_t price = Units(row["UnitPrice"], 4);
    const std::int64_t discount = Units(row["UnitPriceDiscount"], 4);
    const std::int64_t quantity = std::stoll(row["OrderQty"].get<std::string>());
    discounted = discounted || discount != 0;
    const std::int64_t exact = price * (10000 - discount) * quantity;
    const std::int64_t rounded = (exact + (exact < 0 ? -50 : 50)) / 100;
    EXPECT_EQ(row["LineTotal"], Fixed(rounded, 6));
  }
  EXPECT_TRUE(discounted);
}

INSTANTIATE_TEST_SUITE_P(BothScanModes, SampleOrders, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Advanced" : "Standard"; });

// The grid shows the worked-out values too, and a save scripts the columns
// with their definitions and inserts no value into them.
TEST(ComputedCorpus, GridAndSavedScriptsOfTheSampleOrders) {
  VX_REQUIRE_CORPUS(corpus);
  const auto grid = testing::RunCli({"rows", (corpus / kSample).string(), "SalesLT.SalesOrderHeader"});
  ASSERT_EQ(grid.exit_code, 0) << grid.err;
  std::istringstream lines(grid.out);
  std::string heading, first;
  std::getline(lines, heading);
  std::getline(lines, first);
  std::vector<std::string> names, cells;
  for (std::istringstream h(heading); std::getline(h, names.emplace_back(), '\t');) {
  }
  for (std::istringstream c(first); std::getline(c, cells.emplace_back(), '\t');) {
  }
  const auto column = [&](const std::string& name) {
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() || static_cast<std::size_t>(at - names.begin()) >= cells.size()
               ? std::string("?")
               : cells[static_cast<std::size_t>(at - names.begin())];
  };
  EXPECT_EQ(column("SalesOrderNumber"), "SO" + column("SalesOrderID"));

  const fs::path out = testing::MakeTempDir("computed-save");
  const auto saved = testing::RunCli({"save", (corpus / kSample).string(), "--out", out.string()});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  const fs::path folder = saved.out.substr(0, saved.out.find('\n'));
  const std::string schema = testing::ReadScript(folder / "Schema.sql");
  EXPECT_NE(schema.find("[SalesOrderNumber] AS (isnull(N'SO'+CONVERT([nvarchar](23),[SalesOrderID]),N'*** ERROR ***'))"),
            std::string::npos);
  EXPECT_NE(schema.find("[TotalDue] AS (isnull(([SubTotal]+[TaxAmt])+[Freight],(0)))"), std::string::npos);
  EXPECT_NE(schema.find("[LineTotal] AS (isnull(([UnitPrice]*((1.0)-[UnitPriceDiscount]))*[OrderQty],(0.0)))"),
            std::string::npos);
  std::size_t inserts = 0;
  for (int n = 0; fs::exists(folder / ("Data" + std::to_string(n) + ".sql")); ++n) {
    const std::string data = testing::ReadScript(folder / ("Data" + std::to_string(n) + ".sql"));
    for (std::size_t at = data.find("INSERT INTO [SalesLT].[SalesOrder"); at != std::string::npos;
         at = data.find("INSERT INTO [SalesLT].[SalesOrder", at + 1)) {
      const std::string head = data.substr(at, data.find('\n', at) - at);
      for (const char* computed : {"[SalesOrderNumber]", "[TotalDue]", "[LineTotal]"})
        EXPECT_EQ(head.find(computed), std::string::npos) << head;
      ++inserts;
    }
  }
  EXPECT_EQ(inserts, 32u + 542u);
  CFileManager().DeleteFolderTree(out.string());
}

// Over every backup: the descriptor gives a computed column the server does
// not store no place, and rows decoded without evaluating it read nothing
// for it; with the evaluation, every such value is a value or NULL, never
// the decoder's marker.
TEST(ComputedCorpus, NoComputedColumnIsReadFromRecordBytes) {
  VX_REQUIRE_CORPUS(corpus);
  std::size_t columns_seen = 0;
  for (const fs::path& file : testing::BackupsIn(corpus)) {
    CDatabaseInfo info(file.string());
    if (info.Sets().empty()) continue;
    SCOPED_TRACE(file.filename().string());
    const fs::path scratch = testing::MakeTempDir("computed-corpus");
    ScratchFolder::Set(ScratchFolder::BaseFor(scratch.string()));
    {
      CQuorvelSQLParser engine;
      engine.ConfigureForSet(info.Sets()[0]);
      if (!engine.RunScan(file.string())) {
        CFileManager().DeleteFolderTree(scratch.string());
        continue;
      }
      for (std::size_t k = 0; k < engine.ObjectNames().size(); ++k) {
        if (engine.ObjectTypes()[k] != "U ") continue;
        const std::uint32_t id = engine.ObjectIds()[k];
        TableStore probe;
        if (!LoadColumnDescriptor(probe, ColumnInfoFilePath(id))) continue;
        const auto computed = ComputedColumnsOf(probe);
        if (!computed) continue;
        std::vector<std::size_t> derived;
        const ColumnDescriptorSet& c = probe.Columns();
        for (std::size_t i = 0; i < c.Count(); ++i) {
          if (!computed->Info().IsComputed(i) || computed->Info().IsPersisted(i)) continue;
          derived.push_back(i);
          const std::size_t at = engine.VersionFamily == 0 ? i : c.column_ids[i] - 1;
          ASSERT_LT(at, c.physical_refs.size());
          EXPECT_EQ(c.physical_refs[at], 0) << c.names[i];
          EXPECT_FALSE(computed->Info().Definition(i).empty()) << c.names[i];
        }
        DetachComputedColumns(probe);
        if (derived.empty()) continue;
        columns_seen += derived.size();
        for (const bool evaluate : {false, true}) {
          std::size_t rows = 0;
          auto table = std::make_unique<TableStore>(engine.ObjectNames()[k]);
          ASSERT_TRUE(LoadColumnDescriptor(*table, ColumnInfoFilePath(id)));
          if (!evaluate) DetachComputedColumns(*table);
          TableCursor cursor(engine, std::move(table), id, api::ReadOptions{}, nullptr);
          while (cursor.Next()) {
            ++rows;
            for (std::size_t i : derived) {
              const bool marker = cursor.row()[i].IsMarker();
              EXPECT_EQ(marker, !evaluate) << c.names[i];
            }
          }
          EXPECT_GT(rows, 0u) << engine.ObjectNames()[k];
        }
      }
    }
    CFileManager().DeleteFolderTree(scratch.string());
  }
  // The sample database's three computed columns at least.
  EXPECT_GE(columns_seen, 3u);
}

}  // namespace
}  // namespace vx
