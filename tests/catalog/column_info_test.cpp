// Column derivation of the three version families over hand-filled system
// stores, in both storage modes, down to the descriptor files written.
#include "catalog/column_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "catalog/column_descriptor_file.h"
#include "catalog/column_info_common.h"
#include "catalog/system_rows.h"
#include "records/computed_columns.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::AddRow;
using testing::Bytes;
using testing::LE;
using testing::Utf16;

class ColumnInfoTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("colbuild");
    fs::create_directories(dir_ / "rows");
    ScratchFolder::Set(ScratchFolder::BaseFor(dir_.string()));
    context_.report_error = [this](const std::string& e) { errors_.push_back(e); };
    context_.progress_range = [this](std::int64_t, std::int64_t high) { range_ = high; };
    context_.progress_step = [this] { ++steps_; };
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Add(TableStore* store, const testing::Values& values) {
    ASSERT_NE(store, nullptr);
    AddRow(*store, values, GetParam(), dir_ / "rows");
  }
  // The descriptor file of an object, loaded; null when none was written.
  std::unique_ptr<TableStore> Load(std::uint32_t id) {
    auto t = std::make_unique<TableStore>();
    if (!fs::exists(fs::path(ScratchFolder::Get()) / "COLUMNINFO" / ColumnInfoFileName(id))) return nullptr;
    EXPECT_TRUE(LoadColumnDescriptor(*t, ColumnInfoFilePath(id)));
    return t;
  }

  // SysColumns (2000): one column row.
  void Column2000(std::int32_t object, const char* name, std::int16_t colid, std::uint8_t xtype,
                  std::int16_t length, std::int16_t xoffset, std::uint8_t bitpos = 0, Bytes autoval = {},
                  std::int16_t colstat = 0) {
    testing::Values v = {{"id", LE(object)},        {"name", Utf16(name)},     {"colid", LE(colid)},
                         {"colorder", LE(colid)},   {"xtype", {xtype}},        {"length", LE(length)},
                         {"xprec", {7}},            {"xscale", {2}},           {"xoffset", LE(xoffset)},
                         {"bitpos", {bitpos}}};
    if (!autoval.empty()) v.push_back({"autoval", autoval});
    if (colstat != 0) v.push_back({"colstat", LE(colstat)});
    Add(t2000_.Find("SysColumns"), v);
  }
  // SysColPars (2005 and later): one column row.
  void ColPar(std::int32_t object, const char* name, std::int32_t colid, std::uint8_t xtype,
              std::int32_t utype = 0, Bytes idtval = {}, std::int32_t status = 0) {
    testing::Values v = {{"id", LE(object)}, {"name", Utf16(name)},   {"colid", LE(colid)},  {"xtype", {xtype}},
                         {"utype", LE(utype)}, {"length", LE<std::int16_t>(-1)}, {"prec", {0}}, {"scale", {0}}};
    if (!idtval.empty()) v.push_back({"idtval", idtval});
    if (status != 0) v.push_back({"status", LE(status)});
    Add(t2008_.Find("SysColPars"), v);
  }
  void Rowset(std::int32_t object, std::int32_t minor, std::int64_t rowset) {
    Add(t2008_.Find("SysRowSets"), {{"idmajor", LE(object)}, {"idminor", LE(minor)}, {"rowsetid", LE(rowset)}});
  }
  void Unit(std::uint8_t type, std::int64_t owner, std::int64_t auid) {
    Add(t2008_.Find("SysAllocUnits"), {{"type", {type}}, {"ownerid", LE(owner)}, {"auid", LE(auid)}});
  }
  void RsCol(std::int64_t rowset, std::int32_t rscolid, std::int32_t hbcolid, std::int32_t offset,
             std::int16_t bitpos = 0, std::int32_t ti = 0, std::int32_t status = 0) {
    Add(t2008_.Find("SysRSCols"), {{"rsid", LE(rowset)}, {"rscolid", LE(rscolid)}, {"hbcolid", LE(hbcolid)},
                                   {"offset", LE(offset)}, {"bitpos", LE(bitpos)}, {"ti", LE(ti)},
                                   {"status", LE(status)}});
  }
  void IdxStat(std::int32_t object, std::int32_t indid, std::int64_t rowset) {
    Add(t2008_.Find("SysIdxStats"), {{"id", LE(object)}, {"indid", LE(indid)}, {"rowset", LE(rowset)}});
  }
  void SchObj(std::int32_t object, const char* type) {
    Add(t2008_.Find("SysSchObjs"), {{"id", LE(object)}, {"type", testing::Chars(type)}});
  }

  static Bytes Identity(std::int32_t last, std::int32_t increment, std::int32_t seed, std::uint8_t status) {
    Bytes b;
    for (std::int32_t v : {last, increment, seed}) {
      const Bytes f = LE(v);
      b.insert(b.end(), f.begin(), f.end());
    }
    b.push_back(status);
    return b;
  }

  fs::path dir_;
  CQuorvelSysTables2000 t2000_;
  CQuorvelSysTables2008 t2008_;
  ColumnBuildContext context_;
  std::vector<std::string> errors_;
  std::int64_t range_ = 0;
  int steps_ = 0;
};

TEST_P(ColumnInfoTest, Sql2000EveryObjectGetsOneFileWithAllItsRuns) {
  Column2000(100, "Id", 1, 56, 4, 4, 0, Identity(9, 5, 100, 0x82));
  Column2000(100, "Name", 2, 231, 80, -1);
  Column2000(300, "@id", 1, 56, 4, 0);  // a procedure parameter
  Column2000(100, "Active", 3, 104, 1, 8, 0, Identity(9, 5, 100, 0));  // status byte 0: no identity
  Column2000(100, "Done", 4, 104, 1, 8, 1, MakeMarker(kNullMarker, 0).bytes);
  EXPECT_TRUE(BuildColumnInfo2000(t2000_, context_));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(range_, 6);
  EXPECT_EQ(steps_, 5);

  const auto table = Load(100);
  ASSERT_NE(table, nullptr);
  const auto& c = table->Columns();
  EXPECT_EQ(c.names, (std::vector<std::string>{"Id", "Name", "Active", "Done"}));
  EXPECT_EQ(c.type_codes, (std::vector<std::uint32_t>{56, 231, 104, 104}));
  EXPECT_EQ(c.max_lengths, (std::vector<std::uint32_t>{4, 80, 1, 1}));
  EXPECT_EQ(c.column_ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(c.physical_refs, (std::vector<std::int16_t>{1, 2, 3, 4}));
  EXPECT_EQ(c.precisions, (std::vector<std::uint8_t>{7, 7, 7, 7}));
  EXPECT_EQ(c.read_flags, (std::vector<std::int32_t>{1, 1, 1, 1}));
  EXPECT_EQ(table->Physical().leaf_offsets, (std::vector<std::int16_t>{4, -1, 8, 8}));
  EXPECT_EQ(table->Physical().bit_positions, (std::vector<std::uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(table->Physical().ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(table->IdentitySeeds(), (std::vector<std::int32_t>{100, 0, 0, 0}));
  EXPECT_EQ(table->IdentityIncrements(), (std::vector<std::int32_t>{5, 0, 0, 0}));
  EXPECT_EQ(table->InRowAllocationUnit(), 0u);
  const auto procedure = Load(300);
  ASSERT_NE(procedure, nullptr);
  EXPECT_EQ(procedure->Columns().names, (std::vector<std::string>{"@id"}));
}

// 2000: a computed column (colstat 4) has no place; the stored columns
// after it take the physical ids and null bits in their own order; the
// definition is the table's SysComments rows numbered by the column id.
TEST_P(ColumnInfoTest, Sql2000ComputedColumnsHaveNoPlaceAndTheirDefinitionsComeFromComments) {
  Column2000(100, "A", 1, 56, 4, 4);
  Column2000(100, "Twice", 2, 56, 4, 0, 0, {}, 4);
  Column2000(100, "B", 3, 167, 20, -1);
  Column2000(100, "Code", 4, 167, 12, 0, 0, {}, 4);
  auto comment = [&](std::int32_t id, std::int16_t number, std::int16_t piece, const char* text) {
    Add(t2000_.Find("SysComments"), {{"id", LE(id)}, {"number", LE(number)}, {"colid", LE(piece)},
                                     {"status", LE<std::int16_t>(0)}, {"ctext", Utf16(text)}});
  };
  comment(100, 2, 2, "(2))");  // pieces in sequence order, whatever their row order
  comment(100, 2, 1, "([A]*");
  comment(300, 0, 1, "CREATE PROCEDURE p AS SELECT 1");
  EXPECT_TRUE(BuildColumnInfo2000(t2000_, context_));

  const auto table = Load(100);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Columns().physical_refs, (std::vector<std::int16_t>{1, 0, 2, 0}));
  EXPECT_EQ(table->Physical().ids, (std::vector<std::uint32_t>{1, 0, 2, 0}));
  const auto computed = ComputedColumnsOf(*table);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(computed->Info().flags, (std::vector<std::uint8_t>{0, kComputedColumn, 0, kComputedColumn}));
  EXPECT_EQ(computed->Info().definitions, (std::vector<std::string>{"", "([A]*(2))", "", ""}));
}

// 2005 on: a computed column (status 0x10) the rowset does not hold is not
// stored; one it holds is persisted and keeps its place. Without the
// rowset's columns the persisted bit (0x200) decides. Definitions are the
// SysObjValues rows of class 2, in either text form.
TEST_P(ColumnInfoTest, Sql2008ComputedColumnsArePersistedWhenTheRowsetHoldsThem) {
  ColPar(100, "Id", 1, 56);
  ColPar(100, "Next", 2, 56, 56, {}, 0x91);
  ColPar(100, "Kept", 3, 231, 231, {}, 0x10);
  ColPar(100, "Name", 4, 231, 231);
  Rowset(100, 0, 7001);
  RsCol(7001, 1, 1, 4);
  RsCol(7001, 3, 2, -1);
  RsCol(7001, 4, 3, -2);
  ColPar(300, "Id", 1, 56);
  ColPar(300, "Calc", 2, 56, 56, {}, 0x10);
  ColPar(300, "Stored", 3, 56, 56, {}, 0x210);
  auto value = [&](std::uint8_t valclass, std::int32_t object, std::int32_t column, Bytes text) {
    Add(t2008_.Find("SysObjValues"), {{"valclass", {valclass}}, {"objid", LE(object)}, {"subobjid", LE(column)},
                                      {"valnum", LE<std::int32_t>(0)}, {"imageval", text}});
  };
  value(2, 100, 2, testing::Chars("([Id]+(1))"));
  value(2, 100, 3, Utf16("(N'\u00e9'+[Name])"));
  value(1, 100, 0, testing::Chars("not a column definition"));
  EXPECT_TRUE(BuildColumnInfo2008(t2008_, context_));

  const auto table = Load(100);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Columns().physical_refs, (std::vector<std::int16_t>{1, 0, 2, 3}));
  auto computed = ComputedColumnsOf(*table);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(computed->Info().flags,
            (std::vector<std::uint8_t>{0, kComputedColumn, kComputedColumn | kPersistedColumn, 0}));
  EXPECT_EQ(computed->Info().definitions, (std::vector<std::string>{"", "([Id]+(1))", "(N'\u00e9'+[Name])", ""}));

  const auto unplaced = Load(300);
  ASSERT_NE(unplaced, nullptr);
  EXPECT_EQ(unplaced->Columns().physical_refs, (std::vector<std::int16_t>{-1, 0, -1}));
  computed = ComputedColumnsOf(*unplaced);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(computed->Info().flags,
            (std::vector<std::uint8_t>{0, kComputedColumn, kComputedColumn | kPersistedColumn}));
}

TEST_P(ColumnInfoTest, Sql2008SparseColumnsAndTheColumnSetAreMarked) {
  ColPar(100, "Id", 1, 56);
  ColPar(100, "Color", 2, 167, 167, {}, 0x1000000);
  ColPar(100, "Props", 3, 241, 241, {}, 0x2000000);
  Rowset(100, 0, 7001);
  RsCol(7001, 1, 1, 4);
  RsCol(7001, 2, 2, -1);
  EXPECT_TRUE(BuildColumnInfo2008(t2008_, context_));

  const auto table = Load(100);
  ASSERT_NE(table, nullptr);
  const auto kinds = ComputedColumnsOf(*table);
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->Info().flags, (std::vector<std::uint8_t>{0, kSparseColumn, kColumnSetColumn}));
  EXPECT_TRUE(kinds->Info().IsSparse(1));
  EXPECT_TRUE(kinds->Info().IsColumnSet(2));
}

TEST_P(ColumnInfoTest, Sql2008PlacesColumnsThroughTheClusteredRowset) {
  // Table 100: columns 2 and 3 were dropped, 5 added; the clustered index
  // (minor 1) holds the rows, a non-clustered one (minor 2) must not count.
  ColPar(100, "Id", 1, 56, 56, Identity(41, 1, 1000, 0));
  ColPar(100, "Shape", 4, 240, 130);
  ColPar(100, "Note", 5, 231, 231);
  ColPar(100, "Computed", 6, 56, 56, MakeMarker(kNullMarker, 0).bytes);  // not in the rowset
  ColPar(200, "V", 1, 56, 56);  // a view: no rowset
  Rowset(100, 1, 7001);
  Rowset(100, 2, 7002);
  Unit(1, 7001, 9001);
  Unit(2, 7001, 9002);  // not in-row data
  RsCol(7001, 1, 1, 4);
  RsCol(7001, 4, 2, -1);
  RsCol(7001, 5, 3, 0x00010008);  // only the low 16 bits are the offset
  RsCol(7001, 9, 4, 12, 0x0103);  // beyond the columns: physical only
  RsCol(7002, 1, 7, 4);
  RsCol(7002, 4, 8, 4);
  EXPECT_TRUE(BuildColumnInfo2008(t2008_, context_));

  const auto table = Load(100);
  ASSERT_NE(table, nullptr);
  const auto& c = table->Columns();
  EXPECT_EQ(c.names, (std::vector<std::string>{"Id", "Shape", "Note", "Computed"}));
  EXPECT_EQ(c.type_codes, (std::vector<std::uint32_t>{56, 130, 231, 56}));  // CLR type by its user type
  EXPECT_EQ(c.max_lengths[2], 65535u);
  EXPECT_EQ(c.column_ids, (std::vector<std::uint32_t>{1, 4, 5, 6}));
  // One reference per column id (6), more than the four columns.
  EXPECT_EQ(c.physical_refs, (std::vector<std::int16_t>{1, -1, -1, 2, 3, -1}));
  EXPECT_EQ(table->Physical().leaf_offsets, (std::vector<std::int16_t>{4, -1, 8, 12}));
  EXPECT_EQ(table->Physical().bit_positions, (std::vector<std::uint8_t>{0, 0, 0, 3}));
  EXPECT_EQ(table->Physical().ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(table->InRowAllocationUnit(), 9001u);
  EXPECT_EQ(table->IdentitySeeds(), (std::vector<std::int32_t>{1000, 0, 0, 0}));
  EXPECT_EQ(table->IdentityIncrements(), (std::vector<std::int32_t>{1, 0, 0, 0}));

  const auto view = Load(200);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Columns().physical_refs, (std::vector<std::int16_t>{-1}));
  EXPECT_TRUE(view->Physical().ids.empty());
  EXPECT_EQ(view->InRowAllocationUnit(), 0u);
}

TEST_P(ColumnInfoTest, Sql2005JoinsRowsetColumnsWithHobtColumns) {
  ColPar(100, "A", 1, 56);
  ColPar(100, "B", 2, 52);
  ColPar(100, "C", 3, 104);
  Rowset(100, 0, 7001);  // a heap
  Unit(1, 7001, 9001);
  auto rowset_column = [&](std::int32_t rowset_col, std::int32_t hobt_col) {
    Add(t2008_.Find("SysRowSetcolumns"),
        {{"rowsetid", LE<std::int64_t>(7001)}, {"rowsetcolid", LE(rowset_col)}, {"hobtcolid", LE(hobt_col)}});
  };
  auto hobt_column = [&](std::int32_t id, std::int16_t offset, std::uint8_t bit) {
    Add(t2008_.Find("SysHobtcolumns"), {{"hobtid", LE<std::int64_t>(7001)},
                                        {"hobtcolumnid", LE(id)},
                                        {"offsetleaf", LE(offset)},
                                        {"bitposleaf", {bit}}});
  };
  rowset_column(1, 11);
  rowset_column(2, 12);
  hobt_column(11, 4, 0);
  hobt_column(12, 8, 0);
  hobt_column(13, 10, 2);
  rowset_column(3, 13);  // a second run of the same rowset joins the first
  EXPECT_TRUE(BuildColumnInfo2005(t2008_, context_));
  const auto table = Load(100);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Columns().physical_refs, (std::vector<std::int16_t>{11, 12, 13}));
  EXPECT_EQ(table->Physical().ids, (std::vector<std::uint32_t>{11, 12, 13}));
  EXPECT_EQ(table->Physical().leaf_offsets, (std::vector<std::int16_t>{4, 8, 10}));
  EXPECT_EQ(table->Physical().bit_positions, (std::vector<std::uint8_t>{0, 0, 2}));
  EXPECT_EQ(table->InRowAllocationUnit(), 9001u);
}

TEST_P(ColumnInfoTest, InterruptedRunsAreJoinedAndEmptyCataloguesWriteNothing) {
  EXPECT_TRUE(BuildColumnInfo2008(t2008_, context_));
  EXPECT_FALSE(fs::exists(fs::path(ScratchFolder::Get()) / "COLUMNINFO"));

  ColPar(100, "A", 1, 56);
  ColPar(200, "X", 1, 56);
  ColPar(100, "B", 2, 56);
  EXPECT_TRUE(BuildColumnInfo2005(t2008_, context_));
  const auto a = Load(100), x = Load(200);
  ASSERT_TRUE(a && x);
  EXPECT_EQ(a->Columns().names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(x->Columns().names, (std::vector<std::string>{"X"}));
}

TEST_P(ColumnInfoTest, IdentityFieldsFollowTheColumnWidth) {
  Bytes smallint = {0x0E, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00};  // last 14, increment 2, seed 10
  Bytes bigint = LE<std::int64_t>(10004);
  for (std::int64_t v : {std::int64_t{3}, std::int64_t{-10000}}) {
    const Bytes f = LE(v);
    bigint.insert(bigint.end(), f.begin(), f.end());
  }
  bigint.push_back(0);
  const Bytes twelve(12, 1);
  ColPar(100, "S", 1, 52, 52, smallint);
  ColPar(100, "B", 2, 127, 127, bigint);
  ColPar(100, "T", 3, 56, 56, twelve);
  EXPECT_TRUE(BuildColumnInfo2008(t2008_, context_));
  const auto table = Load(100);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->IdentitySeeds(), (std::vector<std::int32_t>{10, -10000, 0}));
  EXPECT_EQ(table->IdentityIncrements(), (std::vector<std::int32_t>{2, 3, 0}));
}

TEST_P(ColumnInfoTest, AFailedSaveIsReported) {
  ColPar(100, "A", 1, 56);
  ColPar(200, "B", 1, 56);
  // The descriptor folder cannot be made: a file stands in its way.
  fs::create_directories(ScratchFolder::Get());
  std::ofstream(fs::path(ScratchFolder::Get()) / "COLUMNINFO") << "x";
  EXPECT_FALSE(BuildColumnInfo2008(t2008_, context_));
  ASSERT_EQ(errors_.size(), 1u);  // the walk ends at the first failure
  EXPECT_FALSE(errors_[0].empty());

  Column2000(100, "A", 1, 56, 4, 4);
  Column2000(200, "B", 1, 56, 4, 4);
  EXPECT_TRUE(BuildColumnInfo2000(t2000_, context_));  // reported, but not a failure of the scan
  EXPECT_EQ(errors_.size(), 2u);
}

TEST_P(ColumnInfoTest, StopEndsTheWalk) {
  for (std::int32_t id = 1; id <= 5; ++id) ColPar(id, "A", 1, 56);
  int asked = 0;
  context_.stop = [&] { return ++asked > 3; };
  EXPECT_TRUE(BuildColumnInfo2008(t2008_, context_));
  EXPECT_EQ(Load(1), nullptr);  // stopped while the rows were being grouped
}

// One stripe of a striped backup: no SysRowSets page, and the SysColPars
// rows of some tables are on pages the file does not hold.
TEST_P(ColumnInfoTest, Sql2008RowsetColumnsStandInForMissingColumnRows) {
  constexpr std::int32_t kInt = 0x38, kNvarchar40 = 0x50E7, kDecimal4_2 = 0x2046A, kVarbinaryMax = 0xA5;
  // Table 100: no column row at all; placed through its SysIdxStats row.
  SchObj(100, "U ");
  IdxStat(100, 1, 7001);
  IdxStat(100, 2, 7011);  // a non-clustered index
  Unit(1, 7001, 9001);
  RsCol(7001, 1, 1, 4, 0, kInt, 128);
  RsCol(7001, 3, 3, 0x00020008, 0, kDecimal4_2);
  RsCol(7001, 2, 2, -1, 0, kNvarchar40);
  RsCol(7001, 0, 4, 13, 0, kInt, 144);            // the uniquifier: physical only
  RsCol(7001, 67108865, 5, 17, 0, kInt, 2);       // a dropped column: physical only
  context_.indexed_names = {{{100, 1}, "Id"}, {{100, 3}, "Amount"}, {{999, 2}, "Other"}};
  context_.column_rows_missing = true;
  // Table 200: columns 1 and 3 have rows, column 2 does not.
  SchObj(200, "U ");
  ColPar(200, "Key", 1, 56, 56, Identity(9, 2, 5, 1));
  ColPar(200, "Column2", 3, 231, 231);  // a real column taking the made-up name
  IdxStat(200, 0, 7002);  // a heap
  RsCol(7002, 1, 1, 4, 0, kInt);
  RsCol(7002, 2, 2, -2, 0, kVarbinaryMax);
  RsCol(7002, 3, 3, -1, 0, kNvarchar40);
  // Table 300: SysRowSets wins over SysIdxStats.
  ColPar(300, "A", 1, 56);
  Rowset(300, 1, 7003);
  IdxStat(300, 1, 7099);
  Unit(1, 7003, 9003);
  Unit(1, 7099, 9099);
  // A view, a table the file holds no rowset for and one whose pages
  // cannot be found (no in-row allocation unit) get no file.
  SchObj(400, "V ");
  IdxStat(400, 1, 7004);
  RsCol(7004, 1, 1, 4, 0, kInt);
  Unit(1, 7004, 9004);
  SchObj(500, "U ");
  SchObj(600, "U ");
  IdxStat(600, 1, 7006);
  RsCol(7006, 1, 1, 4, 0, kInt);
  Unit(2, 7006, 9006);
  EXPECT_TRUE(BuildColumnInfo2008(t2008_, context_));
  EXPECT_TRUE(errors_.empty());

  const auto t100 = Load(100);
  ASSERT_NE(t100, nullptr);
  const auto& c = t100->Columns();
  EXPECT_EQ(c.names, (std::vector<std::string>{"Id", "Column2", "Amount"}));
  EXPECT_EQ(c.type_codes, (std::vector<std::uint32_t>{56, 231, 106}));
  EXPECT_EQ(c.max_lengths, (std::vector<std::uint32_t>{4, 80, 5}));
  EXPECT_EQ(c.precisions, (std::vector<std::uint8_t>{10, 0, 4}));
  EXPECT_EQ(c.scales, (std::vector<std::uint8_t>{0, 0, 2}));
  EXPECT_EQ(c.column_ids, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(c.physical_refs, (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(t100->Physical().ids, (std::vector<std::uint32_t>{1, 3, 2, 4, 5}));
  EXPECT_EQ(t100->Physical().leaf_offsets, (std::vector<std::int16_t>{4, 8, -1, 13, 17}));
  EXPECT_EQ(t100->InRowAllocationUnit(), 9001u);
  EXPECT_EQ(t100->IdentityIncrements(), (std::vector<std::int32_t>{0, 0, 0}));

  const auto t200 = Load(200);
  ASSERT_NE(t200, nullptr);
  EXPECT_EQ(t200->Columns().names, (std::vector<std::string>{"Key", "Column2_", "Column2"}));
  EXPECT_EQ(t200->Columns().type_codes, (std::vector<std::uint32_t>{56, 165, 231}));
  EXPECT_EQ(t200->Columns().max_lengths[1], 65535u);
  EXPECT_EQ(t200->Columns().column_ids, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(t200->IdentitySeeds(), (std::vector<std::int32_t>{5, 0, 0}));
  EXPECT_EQ(t200->IdentityIncrements(), (std::vector<std::int32_t>{2, 0, 0}));
  EXPECT_EQ(t200->Columns().physical_refs, (std::vector<std::int16_t>{1, 2, 3}));

  const auto t300 = Load(300);
  ASSERT_NE(t300, nullptr);
  EXPECT_EQ(t300->InRowAllocationUnit(), 9003u);

  EXPECT_EQ(Load(400), nullptr);
  EXPECT_EQ(Load(500), nullptr);
  EXPECT_EQ(Load(600), nullptr);
}

// Where a complete catalogue has both, the rowset's types agree with the
// column rows; these cases are types met in real backups.
TEST(RowsetTypeInfo, UnpacksTypeLengthPrecisionAndScale) {
  using column_info::StoredColumnType;
  const std::vector<std::pair<std::uint32_t, StoredColumnType>> cases = {
      {0x3AF, {175, 3, 0, 0}},          // char(3)
      {0x50E7, {231, 80, 0, 0}},        // nvarchar(40)
      {0x100E7, {231, 256, 0, 0}},      // sysname
      {0xE7, {231, 65535, 0, 0}},       // nvarchar(max)
      {0x1F40A5, {165, 8000, 0, 0}},    // varbinary(8000)
      {0xA7, {167, 65535, 0, 0}},       // varchar(max)
      {0x8AD, {173, 8, 0, 0}},          // binary(8)
      {0x2EF, {239, 2, 0, 0}},          // nchar(1)
      {0x1022, {34, 16, 0, 0}},         // image
      {0x1063, {99, 16, 0, 0}},         // ntext
      {0x2046A, {106, 5, 4, 2}},        // decimal(4,2)
      {0x126A, {106, 9, 18, 0}},        // decimal(18,0)
      {0x196C, {108, 13, 25, 0}},       // numeric(25,0)
      {0x266C, {108, 17, 38, 0}},       // numeric(38,0)
      {0x29, {41, 3, 8, 0}},            // time(0)
      {0x729, {41, 5, 16, 7}},          // time(7)
      {0x32A, {42, 7, 23, 3}},          // datetime2(3)
      {0x72A, {42, 8, 27, 7}},          // datetime2(7)
      {0x72B, {43, 10, 34, 7}},         // datetimeoffset(7)
      {0xFF29, {41, 5, 16, 7}},         // a scale past 7 reads as 7
      {0x28, {40, 3, 10, 0}},           // date
      {0x3D, {61, 8, 23, 3}},           // datetime
      {0x3A, {58, 4, 16, 0}},           // smalldatetime
      {0x30, {48, 1, 3, 0}},            // tinyint
      {0x34, {52, 2, 5, 0}},            // smallint
      {0x38, {56, 4, 10, 0}},           // int
      {0x7F, {127, 8, 19, 0}},          // bigint
      {0x68, {104, 1, 1, 0}},           // bit
      {0x3B, {59, 4, 24, 0}},           // real
      {0x3E, {62, 8, 53, 0}},           // float
      {0x3C, {60, 8, 19, 4}},           // money
      {0x7A, {122, 4, 10, 4}},          // smallmoney
      {0x24, {36, 16, 0, 0}},           // uniqueidentifier
      {0xBD, {189, 8, 0, 0}},           // timestamp
      {0x62, {98, 8016, 0, 0}},         // sql_variant
      {0xF1, {241, 65535, 0, 0}},       // xml
  };
  for (const auto& [ti, want] : cases) {
    const StoredColumnType got = column_info::TypeFromRowsetTypeInfo(ti);
    EXPECT_EQ(got, want) << std::hex << "ti 0x" << ti << ": " << std::dec << got.type_code << " " << got.max_length
                         << " " << int{got.precision} << " " << int{got.scale};
  }
}

INSTANTIATE_TEST_SUITE_P(BothStorageModes, ColumnInfoTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Memory" : "RowFile"; });

}  // namespace
}  // namespace vx
