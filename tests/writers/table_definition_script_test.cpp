// A table's structure read from hand-built 2005-and-later system rows (what
// the sample backups lack: keys out of column order with mixed directions,
// included columns, a disabled foreign key with ON DELETE CASCADE, sparse
// columns, a view on a view) and the statements made from it.
#include "writers/table_definition_script.h"

#include <gtest/gtest.h>

#include "writers/writer_test_support.h"

namespace vx {
namespace {

using testing::AddSystemRow;
using testing::AnsiBytes;
using testing::LEBytes;
using testing::U16Bytes;

constexpr std::int32_t kOrders = 100, kLines = 110, kFk = 120, kDefault = 400, kOuter = 200, kInner = 210;

class TableDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hand_.SetOwnerNames({{1, "dbo"}});
    // Catalogue order puts the referencing table and the outer view first.
    hand_.AddObject(kLines, "Lines", "U ", 1, 0);
    hand_.AddObject(kOrders, "Orders", "U ", 1, 0);
    hand_.AddObject(kFk, "FK_Lines_Orders", "F ", 1, kLines);
    hand_.AddObject(300, "PK_Orders", "PK", 1, kOrders);
    hand_.AddObject(kDefault, "DF_Qty", "D ", 1, kOrders);
    hand_.AddObject(kOuter, "v_outer", "V ", 1, 0);
    hand_.AddObject(kInner, "v_inner", "V ", 1, 0);
    // Orders: id int identity (seed 1, step 1, last 41), code nchar NOT NULL,
    // qty int with DF_Qty, note sparse.
    std::vector<std::uint8_t> identity;
    for (const std::int32_t v : {41, 1, 1}) {
      const auto bytes = LEBytes<std::int32_t>(v);
      identity.insert(identity.end(), bytes.begin(), bytes.end());
    }
    identity.push_back(1);
    Column(kOrders, 1, "id", 56, 4, 0x1 | 0x4, 0, identity);
    Column(kOrders, 2, "code", 239, 10, 0x1, 0, {});
    Column(kOrders, 3, "qty", 56, 4, 0, kDefault, {});
    Column(kOrders, 4, "note", 231, 100, 0x1000000, 0, {});
    Column(kLines, 1, "order_id", 56, 4, 0x1, 0, {});
    Column(kLines, 2, "line_no", 56, 4, 0x1, 0, {});
    AddSystemRow(hand_.Store2005("SysObjValues"), {{"objid", LEBytes<std::int32_t>(kDefault)}, {"imageval", AnsiBytes("((0))")}});
    // PK_Orders: clustered on (code, id DESC); IX_Qty on qty DESC including note.
    Index(kOrders, 1, "PK_Orders", 0x1 | 0x8 | 0x20, 1);
    Index(kOrders, 2, "IX_Qty", 0x1, 2);
    Index(kOrders, 3, "_WA_Sys_stats", 0x2002, 0);
    IndexColumn(kOrders, 1, 1, 1, 2, 0x4);
    IndexColumn(kOrders, 1, 2, 2, 1, 0);
    IndexColumn(kOrders, 2, 1, 3, 1, 0x4);
    IndexColumn(kOrders, 2, 2, 4, 0, 0x10);
    // FK_Lines_Orders: Lines.order_id -> Orders.id, ON DELETE CASCADE, disabled.
    Ref(27, kFk, 0, kOrders, 1);
    Ref(28, kFk, 1, kLines, 1);
    Ref(29, kFk, 1, kOrders, 1);
    AddSystemRow(hand_.Store2005("SysSchObjs"), {{"id", LEBytes<std::int32_t>(kFk)},
                                                 {"status", LEBytes<std::int32_t>(0x4000 | 0x80 | 0x400)}});
    AddSystemRow(hand_.Store2005("SysObjValues"),
                 {{"objid", LEBytes<std::int32_t>(kOuter)}, {"imageval", AnsiBytes("CREATE VIEW v_outer AS SELECT * FROM [v_inner]")}});
    AddSystemRow(hand_.Store2005("SysObjValues"),
                 {{"objid", LEBytes<std::int32_t>(kInner)}, {"imageval", AnsiBytes("CREATE VIEW v_inner AS SELECT * FROM Orders")}});
  }
  void Column(std::int32_t table, std::int32_t id, const char* name, std::uint8_t type, std::int16_t length,
              std::int32_t status, std::int32_t default_id, const std::vector<std::uint8_t>& identity,
              std::uint32_t collation = 0) {
    testing::ColumnValues values = {{"id", LEBytes<std::int32_t>(table)},    {"colid", LEBytes<std::int32_t>(id)},
                                    {"name", U16Bytes(name)},               {"xtype", {type}},
                                    {"length", LEBytes<std::int16_t>(length)}, {"status", LEBytes<std::int32_t>(status)},
                                    {"number", LEBytes<std::int16_t>(0)},     {"dflt", LEBytes<std::int32_t>(default_id)},
                                    {"collationid", LEBytes<std::uint32_t>(collation)}};
    if (!identity.empty()) values.push_back({"idtval", identity});
    AddSystemRow(hand_.Store2005("SysColPars"), values);
  }
  void Index(std::int32_t table, std::int32_t id, const char* name, std::int32_t status, std::uint8_t type) {
    AddSystemRow(hand_.Store2005("SysIdxStats"), {{"id", LEBytes<std::int32_t>(table)}, {"indid", LEBytes<std::int32_t>(id)},
                                                  {"name", U16Bytes(name)}, {"status", LEBytes<std::int32_t>(status)},
                                                  {"type", {type}}});
  }
  void IndexColumn(std::int32_t table, std::int32_t index, std::int32_t subid, std::int32_t column, std::uint8_t ordinal,
                   std::int32_t status) {
    AddSystemRow(hand_.Store2005("SysIsCols"),
                 {{"idmajor", LEBytes<std::int32_t>(table)}, {"idminor", LEBytes<std::int32_t>(index)},
                  {"subid", LEBytes<std::int32_t>(subid)}, {"intprop", LEBytes<std::int32_t>(column)},
                  {"tinyprop1", {ordinal}}, {"status", LEBytes<std::int32_t>(status | 0x2)}});
  }
  void Ref(std::uint8_t cls, std::int32_t dep, std::int32_t ordinal, std::int32_t indep, std::int32_t subid) {
    AddSystemRow(hand_.Store2005("SysSingleObjRefs"),
                 {{"class", {cls}}, {"depid", LEBytes<std::int32_t>(dep)}, {"depsubid", LEBytes<std::int32_t>(ordinal)},
                  {"indepid", LEBytes<std::int32_t>(indep)}, {"indepsubid", LEBytes<std::int32_t>(subid)}});
  }

  testing::WriterFolders folders_;
  testing::HandBuiltDatabase hand_;
};

TEST_F(TableDefinitionTest, ReadsColumnsKeysIndexesAndForeignKeys) {
  auto orders = hand_.Db().DescribeTable(kOrders);
  ASSERT_TRUE(orders.ok()) << orders.status().message();
  ASSERT_EQ(orders->columns.size(), 4u);
  const api::ColumnDefinition& id = orders->columns[0];
  EXPECT_TRUE(id.identity);
  EXPECT_FALSE(id.nullable);
  EXPECT_EQ(id.identity_seed, 1);
  EXPECT_EQ(id.identity_increment, 1);
  EXPECT_EQ(id.identity_last, 41);
  ASSERT_TRUE(orders->columns[2].default_value);
  EXPECT_EQ(orders->columns[2].default_value->name, "DF_Qty");
  EXPECT_EQ(orders->columns[2].default_value->expression, "((0))");
  EXPECT_TRUE(orders->columns[3].sparse);
  EXPECT_TRUE(orders->columns[3].nullable);

  // Statistics are not indexes.
  ASSERT_EQ(orders->indexes.size(), 2u);
  const api::IndexDefinition* key = orders->PrimaryKey();
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->clustered);
  EXPECT_TRUE(key->unique);
  EXPECT_EQ(BuildIndexStatement(2, "dbo.Orders", *key),
            "ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED ([code] ASC, [id] DESC)\r\n");
  EXPECT_EQ(BuildIndexStatement(2, "dbo.Orders", orders->indexes[1]),
            "CREATE NONCLUSTERED INDEX [IX_Qty] ON [dbo].[Orders] ([qty] DESC) INCLUDE ([note])\r\n");
  EXPECT_EQ(ColumnPropertiesText(orders->columns[2]), " NULL CONSTRAINT [DF_Qty] DEFAULT ((0))");
  EXPECT_EQ(ColumnPropertiesText(orders->columns[3]), " SPARSE NULL");
  EXPECT_EQ(BuildReseedStatement(2, orders.value()), "DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, 41)\r\n");

  const auto lines = hand_.Db().DescribeTable(kLines);
  ASSERT_TRUE(lines.ok());
  ASSERT_EQ(lines->foreign_keys.size(), 1u);
  const api::ForeignKeyDefinition& fk = lines->foreign_keys[0];
  EXPECT_EQ(fk.on_delete, api::ReferentialAction::kCascade);
  EXPECT_EQ(fk.on_update, api::ReferentialAction::kNoAction);
  EXPECT_TRUE(fk.disabled);
  EXPECT_TRUE(fk.not_trusted);
  EXPECT_EQ(BuildForeignKeyStatement(2, "dbo.Lines", fk),
            "ALTER TABLE [dbo].[Lines] WITH NOCHECK ADD CONSTRAINT [FK_Lines_Orders] FOREIGN KEY ([order_id]) "
            "REFERENCES [dbo].[Orders] ([id]) ON DELETE CASCADE\r\n"
            "ALTER TABLE [dbo].[Lines] NOCHECK CONSTRAINT [FK_Lines_Orders]\r\n");
  EXPECT_FALSE(hand_.Db().DescribeTable(kFk).ok());
}

TEST_F(TableDefinitionTest, WholeDatabaseComesInDependencyOrder) {
  const api::DatabaseDefinition db = hand_.Db().DescribeDatabase();
  ASSERT_EQ(db.tables.size(), 2u);
  EXPECT_EQ(db.tables[0].name, "Orders");  // referenced before referencing
  EXPECT_EQ(db.tables[1].name, "Lines");
  ASSERT_EQ(db.modules.size(), 2u);
  EXPECT_EQ(db.modules[0].name, "v_inner");  // a view on a view comes after it
  EXPECT_EQ(db.modules[1].name, "v_outer");
}

// Schemas and user types come first; a column whose collation is not the
// database's names it, or says that its name is not known.
TEST_F(TableDefinitionTest, SchemasTypesAndCollations) {
  constexpr std::uint32_t kDatabaseCollation = 0xD008, kSqlCollation = 0x3400D008, kUnknownCollation = 0xD028;
  hand_.SetOwnerNames({{1, "dbo"}, {5, "Sales"}});
  hand_.AddObject(130, "Notes", "U ", 5, 0);
  Column(130, 1, "a", 231, 20, 0, 0, {}, kDatabaseCollation);
  Column(130, 2, "b", 231, 20, 0, 0, {}, kDatabaseCollation);
  Column(130, 3, "c", 231, 20, 0, 0, {}, kSqlCollation);
  Column(130, 4, "d", 167, 20, 0, 0, {}, kUnknownCollation);
  Column(130, 5, "n", 56, 4, 0, 0, {});
  auto type = [&](std::int32_t id, std::int32_t schema, const char* name, std::uint8_t xtype, std::int16_t length,
                  std::int32_t status) {
    AddSystemRow(hand_.Store2005("SysScalarTypes"),
                 {{"id", LEBytes<std::int32_t>(id)}, {"schid", LEBytes<std::int32_t>(schema)}, {"name", U16Bytes(name)},
                  {"xtype", {xtype}}, {"length", LEBytes<std::int16_t>(length)}, {"status", LEBytes<std::int32_t>(status)}});
  };
  type(56, 4, "int", 56, 4, 0);            // a system type
  type(257, 5, "Phone", 231, 48, 0x1);     // NOT NULL
  type(258, 1, "Memo", 167, -1, 0);
  type(259, 1, "Lines", 243, -1, 0x1);     // a table type

  const api::DatabaseDefinition db = hand_.Db().DescribeDatabase();
  EXPECT_EQ(db.schemas, std::vector<std::string>{"Sales"});
  ASSERT_EQ(db.types.size(), 2u);
  EXPECT_EQ(BuildAliasTypeStatement(2, db.types[0]), "CREATE TYPE [Sales].[Phone] FROM [nvarchar](24) NOT NULL\r\n");
  EXPECT_EQ(BuildAliasTypeStatement(2, db.types[1]), "CREATE TYPE [dbo].[Memo] FROM [varchar](max) NULL\r\n");
  api::AliasTypeDefinition old = db.types[0];
  old.schema.clear();
  EXPECT_EQ(BuildAliasTypeStatement(0, old), "EXEC sp_addtype N'Phone', 'nvarchar(24)', 'NOT NULL'\r\n");

  const api::TableDefinition* notes = nullptr;
  for (const api::TableDefinition& t : db.tables)
    if (t.object_id == 130) notes = &t;
  ASSERT_NE(notes, nullptr);
  ASSERT_EQ(notes->columns.size(), 5u);
  const struct {
    std::size_t column;
    const char* text;
  } cases[] = {
      {0, " NULL"},
      {2, " COLLATE SQL_Latin1_General_CP1_CI_AS NULL"},
      {3, " /* collation id 53288 differs from the database's; its name is not known */ NULL"},
      {4, " NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(ColumnPropertiesText(notes->columns[c.column]), c.text) << c.column;
}

// A column declared with an alias type keeps its base type for decoding
// and names the type in CREATE TABLE; a table type is read from the
// internal table behind it, which is no user table.
TEST_F(TableDefinitionTest, AliasTypedColumnsAndTableTypes) {
  constexpr std::int32_t kTypeTable = 500, kPhone = 257, kPairs = 259;
  hand_.SetOwnerNames({{1, "dbo"}, {5, "Sa]les"}});
  auto type = [&](std::int32_t id, std::int32_t schema, const char* name, std::uint8_t xtype, std::int16_t length,
                  std::int32_t status) {
    AddSystemRow(hand_.Store2005("SysScalarTypes"),
                 {{"id", LEBytes<std::int32_t>(id)}, {"schid", LEBytes<std::int32_t>(schema)}, {"name", U16Bytes(name)},
                  {"xtype", {xtype}}, {"length", LEBytes<std::int16_t>(length)}, {"status", LEBytes<std::int32_t>(status)}});
  };
  type(kPhone, 5, "Phone", 231, 48, 0x1);
  type(kPairs, 1, "Pairs", 243, -1, 0x1);
  type(260, 1, "Point", 240, -1, 0);  // a CLR type: no alias
  Ref(36, kPairs, 0, kTypeTable, 0);
  auto column = [&](std::int32_t table, std::int32_t id, const char* name, std::uint8_t xtype, std::int32_t utype,
                    std::int16_t length, std::int32_t status) {
    AddSystemRow(hand_.Store2005("SysColPars"),
                 {{"id", LEBytes<std::int32_t>(table)}, {"colid", LEBytes<std::int32_t>(id)}, {"name", U16Bytes(name)},
                  {"xtype", {xtype}}, {"utype", LEBytes<std::int32_t>(utype)}, {"length", LEBytes<std::int16_t>(length)},
                  {"status", LEBytes<std::int32_t>(status)}, {"number", LEBytes<std::int16_t>(0)}});
  };
  hand_.AddObject(140, "Contacts", "U ", 1, 0);
  column(140, 1, "phone", 231, kPhone, 48, 0);
  column(140, 2, "spot", 240, 260, -1, 0);
  column(kTypeTable, 1, "k", 56, 56, 4, 0x1);
  column(kTypeTable, 2, "phone", 231, kPhone, 48, 0x1);
  Index(kTypeTable, 1, "PK__TT_Pairs", 0x1 | 0x8 | 0x20, 1);
  IndexColumn(kTypeTable, 1, 1, 1, 1, 0x4);

  const api::DatabaseDefinition db = hand_.Db().DescribeDatabase();
  const api::TableDefinition* contacts = nullptr;
  for (const api::TableDefinition& t : db.tables) {
    EXPECT_NE(t.object_id, static_cast<std::uint32_t>(kTypeTable)) << "the internal table is no user table";
    if (t.object_id == 140) contacts = &t;
  }
  ASSERT_NE(contacts, nullptr);
  const api::ColumnDefinition& phone = contacts->columns.at(0);
  EXPECT_EQ(phone.type_code, 231u);
  EXPECT_EQ(phone.user_type, "Phone");
  EXPECT_EQ(phone.user_type_schema, "Sa]les");
  EXPECT_EQ(DeclaredTypeText(2, phone), "[Sa]]les].[Phone] ");
  EXPECT_EQ(DeclaredTypeText(0, phone), "[Phone] ");
  EXPECT_EQ(contacts->columns.at(1).user_type, "");
  ASSERT_EQ(db.types.size(), 1u);  // neither the table type nor the CLR type

  ASSERT_EQ(db.table_types.size(), 1u);
  const api::TableTypeDefinition& pairs = db.table_types[0];
  EXPECT_EQ(pairs.type_id, static_cast<std::uint32_t>(kPairs));
  EXPECT_EQ(pairs.Label(), "dbo.Pairs");
  EXPECT_EQ(BuildTableTypeStatement(pairs),
            "CREATE TYPE [dbo].[Pairs] AS TABLE(\r\n\t[k] [int] NOT NULL,\r\n\t[phone] [Sa]]les].[Phone] NOT NULL,"
            "\r\n\tPRIMARY KEY CLUSTERED ([k] DESC)\r\n)\r\n");
  EXPECT_EQ(BuildUserTypeStatement(2, db, "Pairs"), BuildTableTypeStatement(pairs));
  EXPECT_EQ(BuildUserTypeStatement(2, db, "Sa]les.Phone"), "CREATE TYPE [Sa]]les].[Phone] FROM [nvarchar](24) NOT NULL\r\n");
  EXPECT_EQ(BuildUserTypeStatement(2, db, "Nothing"), "");
}

// Extended properties from SysXprops: on the table, a column, a view and
// the database, each value a literal of its base type.
TEST_F(TableDefinitionTest, ExtendedPropertiesOfTablesColumnsAndTheDatabase) {
  auto prop = [&](std::uint8_t cls, std::int32_t id, std::int32_t subid, const char* name,
                  std::vector<std::uint8_t> value) {
    testing::ColumnValues values = {{"class", {cls}}, {"id", LEBytes<std::int32_t>(id)},
                                    {"subid", LEBytes<std::int32_t>(subid)}, {"name", U16Bytes(name)}};
    if (!value.empty()) values.push_back({"value", std::move(value)});
    AddSystemRow(hand_.Store2005("SysXprops"), values);
  };
  auto nvarchar = [](const std::string& text) {
    std::vector<std::uint8_t> v = {231, 1};
    const auto length = LEBytes<std::uint16_t>(static_cast<std::uint16_t>(text.size() * 2));
    v.insert(v.end(), length.begin(), length.end());
    v.insert(v.end(), {0x09, 0x04, 0xD0, 0x00});
    const auto data = U16Bytes(text.c_str());
    v.insert(v.end(), data.begin(), data.end());
    return v;
  };
  auto number = [](std::uint8_t type, auto n) {
    std::vector<std::uint8_t> v = {type, 1};
    const auto data = LEBytes<decltype(n)>(n);
    v.insert(v.end(), data.begin(), data.end());
    return v;
  };
  prop(1, kOrders, 0, "MS_Description", nvarchar("it's'); DROP TABLE x --"));
  prop(1, kOrders, 2, "Width", number(56, std::int32_t{7}));
  prop(1, kOrders, 3, "Big", number(127, std::int64_t{-5}));
  prop(1, kOrders, 9, "Gone", number(56, std::int32_t{1}));  // no such column: left out
  prop(1, kOuter, 0, "Blob", {165, 1, 2, 0, 0xAB, 0x01});
  prop(1, kFk, 0, "Why", {});  // a NULL value, on a constraint
  prop(0, 0, 0, "Owner", nvarchar("me"));
  prop(2, kOrders, 1, "Parameter", nvarchar("x"));  // another class: left out
  // Unicode text with a lone surrogate, as some upsized databases keep a GUID.
  prop(0, 0, 0, "GUID", {231, 1, 4, 0, 0x09, 0x04, 0xD0, 0x00, 0x00, 0xD8, 0x41, 0x00});

  const api::DatabaseDefinition db = hand_.Db().DescribeDatabase();
  std::vector<std::string> orders, lines;
  for (const api::TableDefinition& t : db.tables)
    for (const api::ExtendedProperty& p : t.extended_properties)
      (t.object_id == static_cast<std::uint32_t>(kOrders) ? orders : lines).push_back(BuildExtendedPropertyStatement(p));
  const std::string on_orders = ", @level0type=N'SCHEMA', @level0name=N'dbo', @level1type=N'TABLE', @level1name=N'Orders'";
  EXPECT_EQ(orders, (std::vector<std::string>{
                        "EXEC sys.sp_addextendedproperty @name=N'MS_Description', "
                        "@value=N'it''s''); DROP TABLE x --'" + on_orders + "\r\n",
                        "EXEC sys.sp_addextendedproperty @name=N'Width', @value=7" + on_orders +
                            ", @level2type=N'COLUMN', @level2name=N'code'\r\n",
                        "EXEC sys.sp_addextendedproperty @name=N'Big', @value=CAST(-5 AS bigint)" + on_orders +
                            ", @level2type=N'COLUMN', @level2name=N'qty'\r\n"}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "EXEC sys.sp_addextendedproperty @name=N'Why', @value=NULL, @level0type=N'SCHEMA', "
                       "@level0name=N'dbo', @level1type=N'TABLE', @level1name=N'Lines', @level2type=N'CONSTRAINT', "
                       "@level2name=N'FK_Lines_Orders'\r\n"}));
  ASSERT_EQ(db.extended_properties.size(), 3u);
  EXPECT_EQ(BuildExtendedPropertyStatement(db.extended_properties[0]),
            "EXEC sys.sp_addextendedproperty @name=N'Blob', @value=CAST(0xab01 AS varbinary(2)), @level0type=N'SCHEMA', "
            "@level0name=N'dbo', @level1type=N'VIEW', @level1name=N'v_outer'\r\n");
  EXPECT_EQ(BuildExtendedPropertyStatement(db.extended_properties[1]),
            "EXEC sys.sp_addextendedproperty @name=N'Owner', @value=N'me'\r\n");
  EXPECT_EQ(BuildExtendedPropertyStatement(db.extended_properties[2]),
            "EXEC sys.sp_addextendedproperty @name=N'GUID', @value=CAST(0x00d84100 AS nvarchar(2))\r\n");

  // A value's text that is not what its type writes is quoted, not pasted.
  api::ExtendedProperty odd;
  odd.name = "n";
  odd.value_type_code = 106;
  odd.value_type = "decimal(5,2)";
  odd.value = "1); DROP TABLE x --";
  EXPECT_EQ(BuildExtendedPropertyStatement(odd),
            "EXEC sys.sp_addextendedproperty @name=N'n', @value=CAST(N'1); DROP TABLE x --' AS decimal(5,2))\r\n");
}

TEST(IndexStatementTest, FilterUniqueOptionsAndKeylessIndexes) {
  api::IndexDefinition index;
  index.name = "IX_Open";
  index.unique = true;
  index.ignore_duplicate_key = true;
  index.disabled = true;
  index.filter = "([closed]=(0))";
  index.key_columns = {{"a]b", 1, false}};
  EXPECT_EQ(BuildIndexStatement(2, "s.t", index),
            "CREATE UNIQUE NONCLUSTERED INDEX [IX_Open] ON [s].[t] ([a]]b] ASC) WHERE ([closed]=(0)) "
            "WITH (IGNORE_DUP_KEY = ON)\r\nALTER INDEX [IX_Open] ON [s].[t] DISABLE\r\n");
  index.key_columns.clear();
  EXPECT_EQ(BuildIndexStatement(2, "s.t", index), "");
}

}  // namespace
}  // namespace vx
