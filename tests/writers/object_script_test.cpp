#include "writers/object_script.h"

#include <gtest/gtest.h>

#include "support/log_manager.h"
#include "writers/schema_script.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

using testing::AddSystemRow;
using testing::AnsiBytes;
using testing::LEBytes;
using testing::ReadScript;
using testing::U16Bytes;

class ObjectScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.OutputFolder = folders_.OutputFolder();
    context_.BatchFiles = true;
    // Catalogue: dbo.Orders (id 100), Sales.v (id 200, owner 5), the key
    // and defaults of Orders.
    hand_.SetOwnerNames({{1, "dbo"}, {5, "Sales"}});
    AddObject(100, "Order]s", "U ", 1, 0);
    AddObject(200, "v", "V ", 5, 0);
    AddObject(300, "PK_Orders", "PK", 1, 100);
    AddObject(400, "DF_Qty", "D ", 1, 100);
    AddObject(500, "CK_Qty", "C ", 1, 100);
    AddObject(600, "DF_None", "D ", 1, 100);
  }
  void AddObject(std::uint32_t id, std::string name, std::string type, std::uint32_t owner, std::uint32_t parent) {
    hand_.AddObject(id, std::move(name), std::move(type), owner, parent);
  }
  TableStore& Store2005(const char* name) { return hand_.Store2005(name); }
  TableStore& Store2000(const char* name) { return hand_.Store2000(name); }
  std::string Save(const std::string& label, api::TreeKind kind, const std::string& table = {}) {
    SaveObject(context_, api::TreeEntry{label, kind, table});
    return ReadScript(folders_.Output() / "Object.sql");
  }
  std::string Show(const std::string& label, api::TreeKind kind, const std::string& table = {}) {
    return ObjectScriptText(hand_.Db(), api::TreeEntry{label, kind, table});
  }
  // Columns a, b, c of table 100 in sys.syscolpars.
  void AddColumns2005() {
    const char* names[] = {"a", "b]", "c"};
    for (std::int32_t id = 1; id <= 3; ++id)
      AddSystemRow(Store2005("SysColPars"), {{"id", LEBytes<std::int32_t>(100)},
                                             {"colid", LEBytes<std::int32_t>(id)},
                                             {"name", U16Bytes(names[id - 1])},
                                             {"xtype", {231}},
                                             {"length", LEBytes<std::int16_t>(20)},
                                             {"dflt", LEBytes<std::int32_t>(id == 3 ? 400 : 0)}});
  }

  testing::WriterFolders folders_;
  testing::HandBuiltDatabase hand_;
  CWriterContext context_{hand_.Db(), nullptr};
};

TEST_F(ObjectScriptTest, FindsObjectsByTheirTreeLabel) {
  EXPECT_EQ(FindObjectId(hand_.Db(), "dbo.Order]s"), 100);
  EXPECT_EQ(FindObjectId(hand_.Db(), "Sales.v"), 200);
  EXPECT_EQ(FindObjectId(hand_.Db(), "dbo.v"), -1);
}

TEST_F(ObjectScriptTest, ModuleTextOf2000JoinsItsRowsInStorageOrder) {
  hand_.SetFamily(0);
  TableStore& comments = Store2000("SysComments");
  AddSystemRow(comments, {{"id", LEBytes<std::int32_t>(200)}, {"status", LEBytes<std::int16_t>(0)},
                          {"ctext", U16Bytes("\n\nCREATE VIEW v AS ")}});
  AddSystemRow(comments, {{"id", LEBytes<std::int32_t>(999)}, {"ctext", U16Bytes("other")}});
  AddSystemRow(comments, {{"id", LEBytes<std::int32_t>(200)}, {"status", LEBytes<std::int16_t>(2)},
                          {"ctext", AnsiBytes("SELECT 'x' ")}});
  AddSystemRow(comments, {{"id", LEBytes<std::int32_t>(200)}, {"status", LEBytes<std::int16_t>(0)},
                          {"ctext", U16Bytes("FROM t")}});
  EXPECT_EQ(Show("Sales.v", api::TreeKind::kStoredText), "CREATE VIEW v AS SELECT 'x' FROM t");
}

TEST_F(ObjectScriptTest, ModuleTextOf2005IsReadAsUtf16WhenSingleByteTextStopsShort) {
  hand_.SetFamily(2);
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(200)}, {"imageval", U16Bytes("CREATE VIEW")}});
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(200)}, {"imageval", U16Bytes("second")}});
  EXPECT_EQ(Show("Sales.v", api::TreeKind::kStoredText), "CREATE VIEW");
  hand_.Engine().ScanMode = 1;  // the advanced scan takes the last row
  EXPECT_EQ(Show("Sales.v", api::TreeKind::kStoredText), "second");
}

TEST_F(ObjectScriptTest, SavedObjectOfAnotherSchemaIsPrecededByItsSchemaStatement) {
  hand_.SetFamily(2);
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(200)}, {"imageval", U16Bytes("CREATE VIEW Sales.v")}});
  std::string schema = "Sales";
  const std::string schema_statement = BuildSchemaCreation(2, schema);
  EXPECT_EQ(Save("Sales.v", api::TreeKind::kStoredText), schema_statement + "\r\nGO\r\nCREATE VIEW Sales.v\r\n--'\r\nGO\r\n");
  // An object that is not found leaves only the terminator block.
  EXPECT_EQ(Save("dbo.missing", api::TreeKind::kStoredText),
            schema_statement + "\r\nGO\r\nCREATE VIEW Sales.v\r\n--'\r\nGO\r\n\r\n--'\r\nGO\r\n");
  EXPECT_EQ(context_.CurrentLabel, "dbo.missing");
}

TEST_F(ObjectScriptTest, PrimaryKeyListsColumnsInTableOrderAfterItsNotNullStatements) {
  hand_.SetFamily(2);
  AddColumns2005();
  AddSystemRow(Store2005("SysIdxStats"), {{"id", LEBytes<std::int32_t>(100)}, {"indid", LEBytes<std::int32_t>(1)},
                                          {"name", U16Bytes("PK_Orders")}});
  // Key order (c, a); column a descending.
  AddSystemRow(Store2005("SysIsCols"), {{"idmajor", LEBytes<std::int32_t>(100)}, {"idminor", LEBytes<std::int32_t>(1)},
                                        {"intprop", LEBytes<std::int32_t>(3)}, {"status", LEBytes<std::int32_t>(0)}});
  AddSystemRow(Store2005("SysIsCols"), {{"idmajor", LEBytes<std::int32_t>(100)}, {"idminor", LEBytes<std::int32_t>(1)},
                                        {"intprop", LEBytes<std::int32_t>(1)}, {"status", LEBytes<std::int32_t>(4)}});
  const std::string key =
      "ALTER TABLE [dbo].[Order]]s] WITH NOCHECK ADD CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED \r\n(\r\n\t[a],[c] "
      "DESC \r\n)\r\n";
  EXPECT_EQ(Show("dbo.PK_Orders", api::TreeKind::kPrimaryKey, "dbo.Order]s"), key);
  EXPECT_EQ(Save("dbo.PK_Orders", api::TreeKind::kPrimaryKey, "dbo.Order]s"),
            "ALTER TABLE [dbo].[Order]]s] ALTER COLUMN [a] [nvarchar](10) NOT NULL\r\n"
            "ALTER TABLE [dbo].[Order]]s] ALTER COLUMN [c] [nvarchar](10) NOT NULL\r\n\r\nGO\r\n" +
                key + "\r\n--'\r\nGO\r\n");
  // A unique key has no NOT NULL statements.
  std::string not_null;
  const std::string unique = BuildKeyConstraint(hand_.Db(), "dbo.PK_Orders", "dbo.Order]s", api::TreeKind::kUniqueKey, not_null);
  EXPECT_TRUE(not_null.empty());
  EXPECT_NE(unique.find(" UNIQUE CLUSTERED "), std::string::npos);
}

TEST_F(ObjectScriptTest, KeyOf2000ReadsItsKeyEntries) {
  hand_.SetFamily(0);
  std::vector<std::uint8_t> keys(64, 0);
  WriteLE<std::int16_t>(keys.data() + 16, 2);
  WriteLE<std::int16_t>(keys.data() + 32 + 16, 1);
  AddSystemRow(Store2000("SysIndexes"), {{"id", LEBytes<std::int32_t>(100)}, {"indid", LEBytes<std::int16_t>(2)},
                                         {"keycnt", LEBytes<std::int16_t>(2)}, {"keys", keys},
                                         {"name", U16Bytes("PK_Orders")}});
  for (std::int16_t id = 1; id <= 2; ++id)
    AddSystemRow(Store2000("SysColumns"), {{"id", LEBytes<std::int32_t>(100)}, {"colid", LEBytes<std::int16_t>(id)},
                                           {"name", U16Bytes(id == 1 ? "a" : "b")}, {"xtype", {56}},
                                           {"length", LEBytes<std::int16_t>(4)}});
  // Key order (b, a), not table order.
  EXPECT_EQ(Show("dbo.PK_Orders", api::TreeKind::kUniqueKey, "dbo.Order]s"),
            "ALTER TABLE [dbo].[Order]]s] WITH NOCHECK ADD CONSTRAINT [PK_Orders] UNIQUE NONCLUSTERED \r\n"
            "([b] ASC, [a] ASC)\r\n");
}

TEST_F(ObjectScriptTest, DefaultAndCheckConstraintsNameTheirTableBracketed) {
  hand_.SetFamily(2);
  AddColumns2005();
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(400)}, {"imageval", U16Bytes("((0))")}});
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(500)}, {"imageval", U16Bytes("([c]>(0))")}});
  EXPECT_EQ(Show("dbo.DF_Qty", api::TreeKind::kDefault, "dbo.Order]s"),
            "ALTER TABLE [dbo].[Order]]s] WITH NOCHECK ADD CONSTRAINT [DF_Qty] default ((0)) FOR [c]");
  EXPECT_EQ(Show("dbo.CK_Qty", api::TreeKind::kCheck, "dbo.Order]s"),
            "ALTER TABLE [dbo].[Order]]s] WITH CHECK ADD CONSTRAINT [CK_Qty] CHECK ([c]>(0))\r\n");
  // A default that no column uses gives an empty text.
  EXPECT_EQ(Show("dbo.DF_None", api::TreeKind::kDefault, "dbo.Order]s"), "");
  EXPECT_EQ(Save("dbo.DF_None", api::TreeKind::kDefault, "dbo.Order]s"), "\r\n--'\r\nGO\r\n");
}

// A check keeps the state the server had it in, in the script view and in
// a save; one the table's structure does not know keeps the old form.
TEST_F(ObjectScriptTest, ChecksKeepTheirDisabledAndNotTrustedStates) {
  hand_.SetFamily(2);
  AddColumns2005();
  AddObject(700, "CK_Off", "C ", 1, 100);
  AddObject(710, "CK_Untrusted", "C ", 1, 100);
  for (const std::int32_t id : {500, 700, 710})
    AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(id)}, {"imageval", U16Bytes("([c]>(0))")}});
  AddSystemRow(Store2005("SysSchObjs"), {{"id", LEBytes<std::int32_t>(700)}, {"status", LEBytes<std::int32_t>(0x80 | 0x400)}});
  AddSystemRow(Store2005("SysSchObjs"), {{"id", LEBytes<std::int32_t>(710)}, {"status", LEBytes<std::int32_t>(0x400)}});
  const std::string table = "ALTER TABLE [dbo].[Order]]s] ";
  const struct {
    const char* label;
    std::string script;
  } cases[] = {
      {"dbo.CK_Qty", table + "WITH CHECK ADD CONSTRAINT [CK_Qty] CHECK ([c]>(0))\r\n"},
      {"dbo.CK_Off", table + "WITH NOCHECK ADD CONSTRAINT [CK_Off] CHECK ([c]>(0))\r\n" + table +
                         "NOCHECK CONSTRAINT [CK_Off]\r\n"},
      {"dbo.CK_Untrusted", table + "WITH NOCHECK ADD CONSTRAINT [CK_Untrusted] CHECK ([c]>(0))\r\n"},
  };
  std::string saved;
  for (const auto& c : cases) {
    EXPECT_EQ(Show(c.label, api::TreeKind::kCheck, "dbo.Order]s"), c.script) << c.label;
    saved += c.script + "\r\n--'\r\nGO\r\n";
    EXPECT_EQ(Save(c.label, api::TreeKind::kCheck, "dbo.Order]s"), saved) << c.label;
  }
}

TEST_F(ObjectScriptTest, UserDataTypesPerFamily) {
  hand_.SetFamily(0);
  AddSystemRow(Store2000("SysTypes"), {{"name", U16Bytes("it's")}, {"xtype", {167}},
                                       {"length", LEBytes<std::int16_t>(5)}});
  EXPECT_EQ(Show("it's", api::TreeKind::kUserType), "EXEC sp_addtype N'it''s', 'varchar(5) '");
  hand_.SetFamily(2);
  AddSystemRow(Store2005("SysScalarTypes"), {{"name", U16Bytes("Ph]one")}, {"xtype", {231}},
                                             {"length", LEBytes<std::int16_t>(48)}});
  EXPECT_EQ(Show("Ph]one", api::TreeKind::kUserType), "CREATE TYPE [Ph]]one] FROM nvarchar(24) ");
  EXPECT_EQ(Show("unknown", api::TreeKind::kUserType), "");
}

TEST_F(ObjectScriptTest, TablesGoToTheTableProcessor) {
  std::string seen;
  std::uint32_t seen_id = 0;
  context_.ProcessTable = [&](const std::string& label, std::uint32_t id) {
    seen = label;
    seen_id = id;
  };
  Save("dbo.Order]s", api::TreeKind::kTable);
  EXPECT_EQ(seen, "dbo.Order]s");
  EXPECT_EQ(seen_id, 100u);
  // A table the catalogue does not know is logged, not handed on.
  seen.clear();
  Save("dbo.nowhere", api::TreeKind::kTable);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(CLogManager::ReadForDisplay(context_.LogPath), "dbo.nowhere:  No column is present there in the table.\r\n");
}

}  // namespace
}  // namespace vx
