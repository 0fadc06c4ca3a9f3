// The objects and columns verbs, end to end over a synthetic SQL Server 2000
// backup (torn pages, 2000 record layouts), in both scan modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/run_cli.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "tests_temp_dir.h"

namespace fs = std::filesystem;
using vx::testing::RunCli;

namespace {

class CatalogCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vx::testing::MakeTempDir("catalogcli");
    path_ = (dir_ / "shop2000.bak").string();
    ASSERT_TRUE(vx::fixtures::WriteBackup(path_, vx::fixtures::Sql2000CatalogBackup()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(CatalogCli, ObjectsListsTheCatalogueWithLabelsInBothScanModes) {
  const auto standard = RunCli({"objects", path_, "--json"});
  ASSERT_EQ(standard.exit_code, 0) << standard.err;
  std::map<std::string, nlohmann::json> by_label;
  std::vector<std::string> order;
  for (const std::string& line : Lines(standard.out)) {
    const auto j = nlohmann::json::parse(line);
    by_label[j["label"].get<std::string>()] = j;
    order.push_back(j["label"].get<std::string>());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"dbo.sysobjects", "dbo.syscolumns", "dbo.Customers",
                                             "dbo.PK_Customers", "dbo.DF_Customers_Active", "sales.Orders",
                                             "dbo.BigCustomers", "sales.GetOrders", "sales.trg_Orders", "empid"}));
  const auto& customers = by_label["dbo.Customers"];
  EXPECT_EQ(customers["type"], "U ");
  EXPECT_EQ(customers["schema"], "dbo");
  EXPECT_EQ(customers["name"], "Customers");
  EXPECT_EQ(customers["id"], vx::fixtures::kShopCustomersId);
  EXPECT_EQ(customers["parent"], 0);
  EXPECT_EQ(customers["rows"], 3);  // the clustered index's count, not the zero of IX_Name
  EXPECT_EQ(by_label["sales.Orders"]["rows"], 7);
  EXPECT_EQ(by_label["dbo.PK_Customers"]["parent"], vx::fixtures::kShopCustomersId);
  EXPECT_TRUE(by_label["dbo.PK_Customers"]["rows"].is_null());
  EXPECT_EQ(by_label["sales.trg_Orders"]["type"], "TR");
  EXPECT_EQ(by_label["empid"]["type"], "UDT");

  const auto advanced = RunCli({"objects", path_, "--json", "--advanced"});
  ASSERT_EQ(advanced.exit_code, 0) << advanced.err;
  EXPECT_EQ(advanced.out, standard.out);

  const auto text = RunCli({"objects", path_});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(Lines(text.out)[2], "dbo.Customers\tU \t2009058193\t0\t3");
}

TEST_F(CatalogCli, ColumnsShowsTheDescriptorOfATableByLabelOrName) {
  const auto customers = RunCli({"columns", path_, "dbo.Customers"});
  ASSERT_EQ(customers.exit_code, 0) << customers.err;
  // Both runs of the table's column rows, first run first.
  EXPECT_EQ(Lines(customers.out), (std::vector<std::string>{
                                      "name\ttype\tlength\tprecision\tscale\treference\tleaf offset\tbit\tseed\tincrement",
                                      "CustomerID\t56\t4\t10\t0\t1\t4\t0\t1\t1",
                                      "Name\t231\t80\t0\t0\t2\t-1\t0\t0\t0",
                                      "Active\t104\t1\t1\t0\t3\t8\t0\t0\t0",
                                      "Balance\t60\t8\t19\t4\t4\t9\t0\t0\t0",
                                  }));
  for (const char* mode : {"--set=1", "--advanced"}) {
    const auto orders = RunCli({"columns", path_, "Orders", mode});
    ASSERT_EQ(orders.exit_code, 0) << orders.err;
    const auto lines = Lines(orders.out);
    ASSERT_EQ(lines.size(), 5u) << orders.out;
    EXPECT_EQ(lines[1], "OrderID\t56\t4\t10\t0\t1\t4\t0\t100\t5");
    EXPECT_EQ(lines[4], "Code\t175\t9\t0\t0\t4\t12\t0\t0\t0");
  }
  const auto advanced = RunCli({"columns", path_, "Customers", "--advanced"});
  EXPECT_EQ(advanced.out, customers.out);
}

// SQL Server 2000: a column of a user type is declared with the type's
// name, after its sp_addtype; alone, a table's script still creates the
// type first.
TEST_F(CatalogCli, SchemaDeclaresAColumnWithItsUserType) {
  const std::string add_type = "EXEC sp_addtype N'empid', 'char(9)'\r\nGO\r\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"schema", path_},
                                               std::vector<std::string>{"schema", path_, "sales.Orders"}}) {
    const auto result = RunCli(args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::size_t create = result.out.find(" CREATE TABLE [Orders](");
    ASSERT_NE(create, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[Code] [empid]  NULL", create), std::string::npos) << result.out;
    EXPECT_LT(result.out.find(add_type), create) << result.out;
  }
}

TEST_F(CatalogCli, UnknownTableOrSetIsRefused) {
  const auto missing = RunCli({"columns", path_, "dbo.Nothing"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no object \"dbo.Nothing\""), std::string::npos) << missing.err;
  const auto set = RunCli({"objects", path_, "--set", "2"});
  EXPECT_EQ(set.exit_code, 1);
  EXPECT_NE(set.err.find("no backup set 2"), std::string::npos) << set.err;
}

}  // namespace
