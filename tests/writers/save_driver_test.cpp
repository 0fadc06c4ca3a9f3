#include "writers/save_driver.h"

#include <gtest/gtest.h>

#include "support/log_manager.h"
#include "writers/object_script.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

using testing::ReadBytes;
using testing::ReadScript;

class SaveDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hand_.SetOwnerNames({{1, "dbo"}, {5, "Sales"}});
    Add(10, "orders", "U ", 1, 0);
    Add(11, "Customers", "U ", 5, 0);
    Add(12, "dtproperties", "U ", 1, 0);
    Add(13, "", "U ", 1, 0);
    Add(14, "Customers", "U ", 5, 0);  // same label again: shown once
    Add(15, "trace_xe_event_map", "U ", 1, 0);
    Add(20, "PK_orders", "PK", 1, 10);
    Add(21, "CK_orders", "C ", 1, 10);
    Add(22, "DF_orders", "D ", 1, 10);
    Add(23, "UQ_cust", "UQ", 5, 11);
    Add(24, "CK_lost", "C ", 1, 99);  // its table is not in the tree
    Add(30, "v2", "V ", 1, 0);
    Add(31, "v1", "V ", 1, 0);
    Add(32, "proc", "P ", 7, 0);      // owner unknown: dbo
    Add(33, "trig", "TR", 1, 10);     // a trigger keeps its parent
    Add(34, "fn", "IF", 1, 0);
    Add(35, "rule", "R ", 1, 0);
    Add(36, "default", "D ", 1, 0);
    Add(37, "sysobjects", "S ", 1, 0);
    Add(38, "Proc", "P ", 1, 0);
    hand_.SetUserTypeNames({"Phone", "Email", "Phone"});
  }
  void Add(std::uint32_t id, std::string name, std::string type, std::uint32_t owner, std::uint32_t parent) {
    hand_.AddObject(id, std::move(name), std::move(type), owner, parent);
  }
  testing::HandBuiltDatabase hand_{2, "/backups/North'wind.bak"};
};

TEST_F(SaveDriverTest, FillsTheFoldersAsTheObjectTreeDoes) {
  const api::ObjectTree tree = api::BuildObjectTree(hand_.Db().catalog());
  ASSERT_EQ(tree.tables.size(), 3u);
  EXPECT_EQ(tree.tables[0].label, "dbo.orders");
  EXPECT_EQ(tree.tables[1].label, "dbo.Rec_Table##0");
  EXPECT_EQ(tree.tables[2].label, "Sales.Customers");
  EXPECT_EQ(tree.tables[2].id, 11u);
  EXPECT_EQ(tree.tables[0].primary_keys, std::vector<std::string>{"dbo.PK_orders"});
  EXPECT_EQ(tree.tables[0].constraints, std::vector<std::string>{"dbo.CK_orders"});
  EXPECT_EQ(tree.tables[0].defaults, std::vector<std::string>{"dbo.DF_orders"});
  EXPECT_EQ(tree.tables[2].unique_keys, std::vector<std::string>{"Sales.UQ_cust"});
  EXPECT_EQ(tree.views, (std::vector<std::string>{"dbo.v2", "dbo.v1"}));  // catalogue order
  EXPECT_EQ(tree.procedures, (std::vector<std::string>{"dbo.Proc", "dbo.proc"}));
  EXPECT_EQ(tree.triggers, std::vector<std::string>{"dbo.trig"});
  EXPECT_EQ(tree.functions, std::vector<std::string>{"dbo.fn"});
  EXPECT_EQ(tree.rules, std::vector<std::string>{"dbo.rule"});
  EXPECT_EQ(tree.defaults, std::vector<std::string>{"dbo.default"});
  EXPECT_EQ(tree.system_tables, std::vector<std::string>{"dbo.sysobjects"});
  EXPECT_EQ(tree.user_types, (std::vector<std::string>{"Phone", "Email"}));
}

TEST_F(SaveDriverTest, SavesTablesThenTypesThenDependentsThenStoredTexts) {
  const api::ObjectTree tree = api::BuildObjectTree(hand_.Db().catalog());
  const std::vector<api::TreeEntry> all = api::CollectSaveEntries(tree, nullptr);
  std::vector<std::string> order;
  for (const api::TreeEntry& o : all)
    order.push_back(std::to_string(static_cast<int>(o.kind)) + " " + o.label + " " + o.table);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "6 dbo.orders ", "6 dbo.Rec_Table##0 ", "6 Sales.Customers ", "7 Phone ", "7 Email ",
                       "1 dbo.PK_orders dbo.orders", "3 dbo.CK_orders dbo.orders", "4 dbo.DF_orders dbo.orders",
                       "2 Sales.UQ_cust Sales.Customers", "0 dbo.v2 ", "0 dbo.v1 ", "0 dbo.Proc ", "0 dbo.proc ",
                       "0 dbo.default ", "0 dbo.rule ", "0 dbo.trig ", "0 dbo.fn "}));

  const std::vector<std::string> names = {"dbo.orders", "Email", "Sales.UQ_cust", "dbo.v1"};
  order.clear();
  for (const api::TreeEntry& o : api::CollectSaveEntries(tree, &names)) order.push_back(o.label);
  EXPECT_EQ(order, (std::vector<std::string>{"dbo.orders", "Email", "dbo.PK_orders", "dbo.CK_orders",
                                             "dbo.DF_orders", "Sales.UQ_cust", "dbo.v1"}));

  EXPECT_EQ(api::FindTreeEntry(tree, "dbo.DF_orders")->kind, api::TreeKind::kDefault);
  EXPECT_EQ(api::FindTreeEntry(tree, "dbo.DF_orders")->table, "dbo.orders");
  EXPECT_EQ(api::FindTreeEntry(tree, "Phone")->kind, api::TreeKind::kUserType);
  EXPECT_FALSE(api::FindTreeEntry(tree, "dbo.CK_lost"));
}

TEST_F(SaveDriverTest, BatchSaveWritesTheFolderAndReportsTheLog) {
  testing::WriterFolders folders;
  std::filesystem::create_directories(folders.Root() / "chosen");
  CLogManager().AppendLine(CLogManager::ErrorLogPath(), "an old line");
  SaveOptions options;
  options.chosen_folder = (folders.Root() / "chosen").string() + "/";
  options.now = 0;
  std::vector<std::string> tables;
  options.process_table = [&](const std::string& label, std::uint32_t) { tables.push_back(label); };
  const api::TreeEntry objects[] = {{"dbo.orders", api::TreeKind::kTable, {}}, {"dbo.v1", api::TreeKind::kStoredText, {}}};
  const SaveResult result = RunBatchSave(hand_.Db(), {std::begin(objects), std::end(objects)}, options);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(tables, std::vector<std::string>{"dbo.orders"});
  EXPECT_EQ(result.log_text, "Saving done successfully...");
  const std::filesystem::path out = result.output_folder;
  EXPECT_NE(out.string().find("Recovered North'wind.bak "), std::string::npos);
  bool header = false;
  EXPECT_EQ(ReadScript(out / "Schema.sql", &header), "\r\nGO");
  EXPECT_TRUE(header);
  EXPECT_EQ(ReadScript(out / "Data0.sql"), "\r\nGO");
  EXPECT_EQ(ReadScript(out / "Object.sql"), "\r\n--'\r\nGO\r\n\r\nGO");
  EXPECT_NE(ReadBytes(out / "commit.bat").find("-i Data0.sql\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vx
