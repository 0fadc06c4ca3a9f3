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
    engine_.OutputFolder = folders_.OutputFolder();
    engine_.BatchFileMode = 1;
    // Catalogue: dbo.Orders (id 100), Sales.v (id 200, owner 5), the key
    // and defaults of Orders.
    engine_.m_mapOwnerNames = {{1, "dbo"}, {5, "Sales"}};
    AddObject(100, "Order]s", "U ", 1, 0);
    AddObject(200, "v", "V ", 5, 0);
    AddObject(300, "PK_Orders", "PK", 1, 100);
    AddObject(400, "DF_Qty", "D ", 1, 100);
    AddObject(500, "CK_Qty", "C ", 1, 100);
    AddObject(600, "DF_None", "D ", 1, 100);
  }
  void AddObject(std::uint32_t id, std::string name, std::string type, std::uint32_t owner, std::uint32_t parent) {
    engine_.m_lstObjectIds.push_back(id);
    engine_.m_arrObjectNames.push_back(std::move(name));
    engine_.m_arrObjectTypes.push_back(std::move(type));
    engine_.m_lstOwnerIds.push_back(owner);
    engine_.m_lstParentIds.push_back(parent);
  }
  TableStore& Store2005(const char* name) { return *engine_.SysTables2008().Find(name); }
  TableStore& Store2000(const char* name) { return *engine_.SysTables2000().Find(name); }
  std::string Save(const std::string& label, std::uint8_t kind, const std::string& table = {}) {
    ProcessObject(context_, label, kind, table, true, nullptr, nullptr);
    return ReadScript(folders_.Output() / "Object.sql");
  }
  std::string Show(const std::string& label, std::uint8_t kind, const std::string& table = {}) {
    std::string view = "unchanged";
    ProcessObject(context_, label, kind, table, false, nullptr, &view);
    return view;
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
  CQuorvelSQLParser engine_;
  CWriterContext context_{engine_};
};

TEST_F(ObjectScriptTest, FindsObjectsByTheirTreeLabel) {
  EXPECT_EQ(FindObjectId(engine_, "dbo.Order]s"), 100);
  EXPECT_EQ(FindObjectId(engine_, "Sales.v"), 200);
  EXPECT_EQ(FindObjectId(engine_, "dbo.v"), -1);
  engine_.ProgressCallback = [] { return true; };
  EXPECT_EQ(FindObjectId(engine_, "dbo.Order]s"), -1);
}

TEST_F(ObjectScriptTest, ModuleTextOf2000JoinsItsRowsInStorageOrder) {
  engine_.VersionFamily = 0;
  TableStore& comments = Store2000("SysComments");
  AddSystemRow(comments, {{"id", LEBytes<std::int32_t>(200)}, {"status", LEBytes<std::int16_t>(0)},
                          {"ctext", U16Bytes("\n\nCREATE VIEW v AS ")}});
  AddSystemRow(comments, {{"id", LEBytes<std::int32_t>(999)}, {"ctext", U16Bytes("other")}});
  AddSystemRow(comments, {{"id", LEBytes<std::int32_t>(200)}, {"status", LEBytes<std::int16_t>(2)},
                          {"ctext", AnsiBytes("SELECT 'x' ")}});
  AddSystemRow(comments, {{"id", LEBytes<std::int32_t>(200)}, {"status", LEBytes<std::int16_t>(0)},
                          {"ctext", U16Bytes("FROM t")}});
  EXPECT_EQ(Show("Sales.v", kKindStoredText), "CREATE VIEW v AS SELECT 'x' FROM t");
}

TEST_F(ObjectScriptTest, ModuleTextOf2005IsReadAsUtf16WhenSingleByteTextStopsShort) {
  engine_.VersionFamily = 2;
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(200)}, {"imageval", U16Bytes("CREATE VIEW")}});
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(200)}, {"imageval", U16Bytes("second")}});
  EXPECT_EQ(Show("Sales.v", kKindStoredText), "CREATE VIEW");
  engine_.ScanMode = 1;  // the advanced scan takes the last row
  EXPECT_EQ(Show("Sales.v", kKindStoredText), "second");
}

TEST_F(ObjectScriptTest, SavedObjectOfAnotherSchemaIsPrecededByItsSchemaStatement) {
  engine_.VersionFamily = 2;
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(200)}, {"imageval", U16Bytes("CREATE VIEW Sales.v")}});
  std::string schema = "Sales";
  const std::string schema_statement = BuildSchemaCreation(2, schema);
  EXPECT_EQ(Save("Sales.v", kKindStoredText), schema_statement + "\r\nGO\r\nCREATE VIEW Sales.v\r\n--'\r\nGO\r\n");
  // An object that is not found leaves only the terminator block.
  EXPECT_EQ(Save("dbo.missing", kKindStoredText),
            schema_statement + "\r\nGO\r\nCREATE VIEW Sales.v\r\n--'\r\nGO\r\n\r\n--'\r\nGO\r\n");
  EXPECT_FALSE(engine_.IsSaving);
  EXPECT_EQ(engine_.CurrentObjectName, "dbo.missing");
  EXPECT_EQ(engine_.CurrentObjectId, -1);
}

TEST_F(ObjectScriptTest, PrimaryKeyListsColumnsInTableOrderAfterItsNotNullStatements) {
  engine_.VersionFamily = 2;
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
  EXPECT_EQ(Show("dbo.PK_Orders", kKindPrimaryKey, "dbo.Order]s"), key);
  EXPECT_EQ(Save("dbo.PK_Orders", kKindPrimaryKey, "dbo.Order]s"),
            "ALTER TABLE [dbo].[Order]]s] ALTER COLUMN [a] [nvarchar](10) NOT NULL\r\n"
            "ALTER TABLE [dbo].[Order]]s] ALTER COLUMN [c] [nvarchar](10) NOT NULL\r\n\r\nGO\r\n" +
                key + "\r\n--'\r\nGO\r\n");
  // A unique key has no NOT NULL statements.
  std::string not_null;
  const std::string unique = BuildKeyConstraint(context_, "dbo.PK_Orders", "dbo.Order]s", kKindUniqueKey, not_null);
  EXPECT_TRUE(not_null.empty());
  EXPECT_NE(unique.find(" UNIQUE CLUSTERED "), std::string::npos);
}

TEST_F(ObjectScriptTest, KeyOf2000ReadsItsKeyEntries) {
  engine_.VersionFamily = 0;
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
  EXPECT_EQ(Show("dbo.PK_Orders", kKindUniqueKey, "dbo.Order]s"),
            "ALTER TABLE [dbo].[Order]]s] WITH NOCHECK ADD CONSTRAINT [PK_Orders] UNIQUE NONCLUSTERED \r\n(\r\n\t[a],[b] "
            "ASC \r\n)\r\n");
}

TEST_F(ObjectScriptTest, DefaultAndCheckConstraintsNameTheirTableBracketed) {
  engine_.VersionFamily = 2;
  AddColumns2005();
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(400)}, {"imageval", U16Bytes("((0))")}});
  AddSystemRow(Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(500)}, {"imageval", U16Bytes("([c]>(0))")}});
  EXPECT_EQ(Show("dbo.DF_Qty", kKindDefault, "dbo.Order]s"),
            "ALTER TABLE [dbo].[Order]]s] WITH NOCHECK ADD CONSTRAINT [DF_Qty] default ((0)) FOR [c]");
  EXPECT_EQ(Show("dbo.CK_Qty", kKindCheck, "dbo.Order]s"),
            "ALTER TABLE [dbo].[Order]]s] WITH NOCHECK ADD CONSTRAINT [CK_Qty] CHECK ([c]>(0))");
  // A default that no column uses gives an empty text.
  EXPECT_EQ(Show("dbo.DF_None", kKindDefault, "dbo.Order]s"), "");
  EXPECT_EQ(Save("dbo.DF_None", kKindDefault, "dbo.Order]s"), "\r\n--'\r\nGO\r\n");
}

TEST_F(ObjectScriptTest, UserDataTypesPerFamily) {
  engine_.VersionFamily = 0;
  AddSystemRow(Store2000("SysTypes"), {{"name", U16Bytes("it's")}, {"xtype", {167}},
                                       {"length", LEBytes<std::int16_t>(5)}});
  EXPECT_EQ(Show("it's", kKindUserType), "EXEC sp_addtype N'it''s', 'varchar(5) '");
  engine_.VersionFamily = 2;
  AddSystemRow(Store2005("SysScalarTypes"), {{"name", U16Bytes("Ph]one")}, {"xtype", {231}},
                                             {"length", LEBytes<std::int16_t>(48)}});
  EXPECT_EQ(Show("Ph]one", kKindUserType), "CREATE TYPE [Ph]]one] FROM nvarchar(24) ");
  EXPECT_EQ(Show("unknown", kKindUserType), "");
}

TEST_F(ObjectScriptTest, TablesGoToTheTableProcessor) {
  std::string seen;
  std::int32_t seen_id = 0;
  bool saving = false;
  context_.ProcessTable = [&](const std::string& label, CRecordGrid*, std::int32_t id) {
    seen = label;
    seen_id = id;
    saving = engine_.IsSaving;
  };
  Save("dbo.Order]s", kKindTable);
  EXPECT_EQ(seen, "dbo.Order]s");
  EXPECT_EQ(seen_id, 100);
  EXPECT_TRUE(saving);
  EXPECT_FALSE(engine_.IsSaving);
}

}  // namespace
}  // namespace vx
