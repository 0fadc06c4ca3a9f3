// The four catalogue walks over hand-filled system stores, in both
// storage modes and both catalogue families.
#include "catalog/object_catalog.h"

#include <gtest/gtest.h>

#include "catalog/system_rows.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

using testing::AddRow;
using testing::Chars;
using testing::LE;
using testing::Utf16;

class ObjectCatalogTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("objcat"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Add(TableStore* store, const testing::Values& values) {
    ASSERT_NE(store, nullptr);
    AddRow(*store, values, GetParam(), dir_);
  }

  void Fill2000() {
    auto object = [&](const char* name, std::int32_t id, const char* type, std::int16_t uid, std::int32_t parent) {
      Add(t2000_.Find("SysObjects"), {{"name", Utf16(name)},
                                      {"id", LE(id)},
                                      {"xtype", Chars(type)},
                                      {"uid", LE(uid)},
                                      {"parent_obj", LE(parent)}});
    };
    object("sysobjects", 1, "S ", 1, 0);
    object("Customers", 100, "U ", 1, 0);
    object("PK_Customers", 101, "PK", 1, 100);
    object("Orders", 200, "U ", 5, 0);
    object("an index", 201, "K ", 1, 0);   // not a catalogued kind
    object("lower case", 202, "u ", 1, 0);  // codes match exactly
    object("no blank", 203, "U", 1, 0);
    auto index = [&](std::int32_t id, std::int64_t rows) {
      Add(t2000_.Find("SysIndexes"), {{"id", LE(id)}, {"rowcnt", LE(rows)}});
    };
    index(100, 0);
    index(100, 120);
    index(100, 0);   // a later zero does not clear the count
    index(200, 0);
    auto user = [&](std::int16_t uid, const char* name) {
      Add(t2000_.Find("SysUsers"), {{"uid", LE(uid)}, {"name", Utf16(name)}});
    };
    user(0, "public");
    user(1, "dbo");
    user(5, "sales");
    auto type = [&](std::int16_t id, const char* name) {
      Add(t2000_.Find("SysTypes"), {{"xusertype", LE(id)}, {"name", Utf16(name)}});
    };
    type(56, "int");
    type(256, "sysname");
    type(257, "empid");
    type(-32000, "negative");  // read as unsigned: 33536
  }

  std::filesystem::path dir_;
  CQuorvelSysTables2000 t2000_;
  CQuorvelSysTables2008 t2008_;
};

TEST_P(ObjectCatalogTest, Sql2000ObjectsCountsOwnersAndTypes) {
  Fill2000();
  ObjectCatalog c;
  BuildObjectCatalog2000(t2000_, nullptr, c);
  EXPECT_EQ(c.m_arrObjectNames, (std::vector<std::string>{"sysobjects", "Customers", "PK_Customers", "Orders"}));
  EXPECT_EQ(c.m_arrObjectTypes, (std::vector<std::string>{"S ", "U ", "PK", "U "}));
  EXPECT_EQ(c.m_lstObjectIds, (std::vector<std::uint32_t>{1, 100, 101, 200}));
  EXPECT_EQ(c.m_lstOwnerIds, (std::vector<std::uint32_t>{1, 1, 1, 5}));
  EXPECT_EQ(c.m_lstParentIds, (std::vector<std::uint32_t>{0, 0, 100, 0}));
  EXPECT_EQ(c.m_mapRowCounts, (std::map<std::uint32_t, std::int64_t>{{100, 120}}));
  EXPECT_EQ(c.m_mapOwnerNames, (std::map<std::uint32_t, std::string>{{1, "dbo"}, {5, "sales"}}));
  EXPECT_EQ(c.m_arrUserTypeNames, (std::vector<std::string>{"empid", "negative"}));
}

TEST_P(ObjectCatalogTest, Sql2005SchemasComeOnlyFromSchemaClassRows) {
  auto object = [&](const char* name, std::int32_t id, const char* type, std::int32_t schema, std::int32_t parent) {
    Add(t2008_.Find("SysSchObjs"), {{"name", Utf16(name)},
                                    {"id", LE(id)},
                                    {"type", Chars(type)},
                                    {"nsid", LE(schema)},
                                    {"pid", LE(parent)}});
  };
  object("Customers", 100, "U ", 1, 0);
  object("queue_messages_1", 110, "IT", 4, 0);
  object("EventQueue", 111, "SQ", 1, 0);
  object("Alias", 112, "SN", 1, 0);
  object("GetOrders", 120, "P ", 5, 0);
  object("DF_Customers_Active", 121, "D ", 1, 100);
  object("fn_total", 122, "FN", 5, 0);
  auto cls = [&](std::uint8_t klass, std::int32_t id, const char* name) {
    Add(t2008_.Find("SysClsObjs"), {{"class", {klass}}, {"id", LE(id)}, {"name", Utf16(name)}});
  };
  cls(50, 1, "dbo");
  cls(50, 5, "sales");
  cls(51, 6, "not a schema");
  cls(50, 0, "id zero");
  cls(50, 5, "sales2");  // a later row replaces the name
  Add(t2008_.Find("SysOwners"), {{"id", LE<std::int32_t>(7)}, {"name", Utf16("a user")}});
  auto rowset = [&](std::int32_t id, std::int64_t rows) {
    Add(t2008_.Find("SysRowSets"), {{"idmajor", LE(id)}, {"rcrows", LE(rows)}});
  };
  rowset(100, 0);
  rowset(100, 77);
  rowset(120, 0);
  auto type = [&](std::int32_t id, const char* name) {
    Add(t2008_.Find("SysScalarTypes"), {{"id", LE(id)}, {"name", Utf16(name)}});
  };
  type(256, "sysname");
  type(257, "Phone");
  type(65536, "Wide");

  ObjectCatalog c;
  BuildObjectCatalog2005(t2008_, nullptr, c);
  EXPECT_EQ(c.m_arrObjectNames, (std::vector<std::string>{"Customers", "GetOrders", "DF_Customers_Active", "fn_total"}));
  EXPECT_EQ(c.m_lstOwnerIds, (std::vector<std::uint32_t>{1, 5, 1, 5}));
  EXPECT_EQ(c.m_lstParentIds, (std::vector<std::uint32_t>{0, 0, 100, 0}));
  EXPECT_EQ(c.m_mapRowCounts, (std::map<std::uint32_t, std::int64_t>{{100, 77}}));
  EXPECT_EQ(c.m_mapOwnerNames, (std::map<std::uint32_t, std::string>{{1, "dbo"}, {5, "sales2"}}));
  EXPECT_EQ(c.m_arrUserTypeNames, (std::vector<std::string>{"Phone", "Wide"}));
}

TEST_P(ObjectCatalogTest, Sql2008PartitionsSayTheirDataCompression) {
  auto rowset = [&](std::int32_t id, std::int32_t index_id, std::int32_t partition, std::uint8_t level) {
    Add(t2008_.Find("SysRowSets"), {{"idmajor", LE(id)},
                                    {"idminor", LE(index_id)},
                                    {"numpart", LE(partition)},
                                    {"cmprlevel", testing::Bytes{level}}});
  };
  rowset(100, 1, 1, 2);   // clustered index, page
  rowset(100, 1, 2, 1);   // its second partition, row
  rowset(100, 2, 1, 0);   // a nonclustered index: not the table's data
  rowset(200, 0, 1, 0);   // a heap, none
  rowset(300, 0, 1, 9);   // no such level: left out
  ObjectCatalog c;
  BuildObjectCatalog2005(t2008_, nullptr, c, true);
  using Partitions = std::map<std::int32_t, std::uint8_t>;
  EXPECT_EQ(c.m_mapCompression,
            (std::map<std::uint32_t, Partitions>{{100, Partitions{{1, 2}, {2, 1}}}, {200, Partitions{{1, 0}}}}));

  ObjectCatalog without;
  BuildObjectCatalog2005(t2008_, nullptr, without);
  EXPECT_TRUE(without.m_mapCompression.empty()) << "2005 rowsets have no compression level to read";
}

TEST_P(ObjectCatalogTest, StopDuringTheObjectWalkLeavesWhatWasReadAndSkipsTheRest) {
  Fill2000();
  int asked = 0;
  ObjectCatalog c;
  BuildObjectCatalog2000(t2000_, [&] { return ++asked > 2; }, c);
  EXPECT_EQ(c.m_arrObjectNames, (std::vector<std::string>{"sysobjects", "Customers"}));
  EXPECT_TRUE(c.m_mapRowCounts.empty());
  EXPECT_TRUE(c.m_mapOwnerNames.empty());
  EXPECT_TRUE(c.m_arrUserTypeNames.empty());
}

TEST_P(ObjectCatalogTest, EmptyStoresGiveEmptyLists) {
  ObjectCatalog c;
  BuildObjectCatalog2005(t2008_, nullptr, c);
  BuildObjectCatalog2000(t2000_, nullptr, c);
  EXPECT_TRUE(c.m_arrObjectNames.empty());
  EXPECT_TRUE(c.m_mapOwnerNames.empty());
}

INSTANTIATE_TEST_SUITE_P(BothStorageModes, ObjectCatalogTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Memory" : "RowFile"; });

}  // namespace
}  // namespace vx
