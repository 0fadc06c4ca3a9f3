// A synthetic backup that is one stripe of several, as real ones are: it
// holds no SysRowSets page and only some SysColPars rows, yet its tables'
// rowsets, allocation units, name index and data pages are there. The scan
// describes the tables from those and their rows come out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "backup/database_info.h"
#include "catalog/column_descriptor_file.h"
#include "engine/quorvel_sql_parser.h"
#include "engine/scan_pages.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/name_index_page.h"
#include "engine/table_cursor.h"
#include "writers/table_export.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Page;
using fixtures::RowSpec;

constexpr std::int32_t kWhole = 555;    // no SysColPars row at all
constexpr std::int32_t kPartial = 556;  // column 1 has its row, column 2 not
constexpr std::int64_t kWholeRowset = 72057594039959552, kPartialRowset = 72057594040025088;
constexpr std::uint32_t kWholeUnitObject = 1000, kPartialUnitObject = 1001;
constexpr std::uint16_t kUserUnitIndex = 256;

std::int64_t UnitOf(std::uint32_t unit_object) {
  return static_cast<std::int64_t>((std::uint64_t{kUserUnitIndex} << 48) | (std::uint64_t{unit_object} << 16));
}

Page SystemPage(std::uint32_t object_id, std::uint16_t index_id, std::uint32_t page_id, const std::vector<RowSpec>& rows,
                std::uint32_t next_page = 0) {
  fixtures::PageHeaderSpec h;
  h.object_id = object_id;
  h.index_id = index_id;
  h.page_id = page_id;
  h.next_page = next_page;
  h.next_file = next_page ? 1 : 0;
  return fixtures::DataPage(h, rows);
}

RowSpec UserTable(std::int32_t id, const std::string& name) {
  RowSpec row = testing::SysRow(id, name);
  row.PutBytes(17, {'U', ' '});
  return row;
}

RowSpec IndexStats(std::int32_t id, std::int64_t rowset) {
  RowSpec row;
  row.Put<std::int32_t>(4, id).Put<std::int32_t>(8, 1).Put<std::int64_t>(31, rowset);
  row.null_bits.assign(11, false);
  row.AddVar(fixtures::Utf16("PK"));
  return row;
}

RowSpec InRowUnit(std::int64_t rowset, std::int64_t auid) {
  RowSpec row;
  row.Put<std::int64_t>(4, auid).Put<std::uint8_t>(12, 1).Put<std::int64_t>(13, rowset).PutBytes(21, Bytes(48, 0));
  row.null_bits.assign(11, false);
  return row;
}

RowSpec RowsetColumn(std::int64_t rowset, std::int32_t column, std::int32_t ti, std::int32_t offset) {
  RowSpec row;
  row.Put<std::int64_t>(4, rowset).Put<std::int32_t>(12, column).Put<std::int32_t>(16, column);
  row.Put<std::int32_t>(28, ti).Put<std::int32_t>(44, offset).Put<std::int32_t>(48, column).Put<std::int32_t>(54, 1);
  row.null_bits.assign(14, false);
  row.SetNull(13);
  return row;
}

RowSpec ColumnRow(std::int32_t id, std::int32_t column, const std::string& name) {
  RowSpec row;
  row.Put<std::int32_t>(4, id).Put<std::int32_t>(10, column).Put<std::uint8_t>(14, 56).Put<std::int32_t>(15, 56);
  row.Put<std::int16_t>(19, 4).Put<std::uint8_t>(21, 10).PutBytes(22, Bytes(23, 0));
  row.null_bits.assign(16, false);
  row.SetNull(16);
  row.AddVar(fixtures::Utf16(name));
  row.AddVar({});
  return row;
}

Page DataPage(std::uint32_t unit_object, std::uint32_t page_id, const std::vector<RowSpec>& rows) {
  fixtures::PageHeaderSpec h;
  h.object_id = unit_object;
  h.index_id = kUserUnitIndex;
  h.page_id = page_id;
  return fixtures::DataPage(h, rows);
}

RowSpec WholeRow(std::int32_t id, const std::string& name, std::int32_t qty) {
  RowSpec row;
  row.Put<std::int32_t>(4, id).Put<std::int32_t>(8, qty);
  row.null_bits.assign(3, false);
  row.AddVar(fixtures::Utf16(name));
  return row;
}

RowSpec PartialRow(std::int32_t code, const std::string& label) {
  RowSpec row;
  row.Put<std::int32_t>(4, code);
  row.null_bits.assign(2, false);
  row.AddVar(Bytes(label.begin(), label.end()));
  return row;
}

class StripeCatalogTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("stripe");
    ScratchFolder::Set(ScratchFolder::BaseFor((dir_ / "scratch").string()));
    fs::create_directories(ScratchFolder::Get());
    constexpr std::int32_t kInt = 0x38, kNvarchar20 = 0x28E7, kVarchar10 = 0xAA7;
    constexpr std::int32_t kFirstVariable = 0xFFFF;
    const std::vector<Page> pages = {
        SystemPage(34, 1, 16, {UserTable(kWhole, "Stock"), UserTable(kPartial, "Codes")}),
        SystemPage(54, 1, 17, {IndexStats(kWhole, kWholeRowset), IndexStats(kPartial, kPartialRowset)}),
        SystemPage(7, 0, 18,
                   {InRowUnit(kWholeRowset, UnitOf(kWholeUnitObject)),
                    InRowUnit(kPartialRowset, UnitOf(kPartialUnitObject))}),
        SystemPage(3, 0, 19,
                   {RowsetColumn(kWholeRowset, 1, kInt, 4), RowsetColumn(kWholeRowset, 2, kNvarchar20, kFirstVariable),
                    RowsetColumn(kWholeRowset, 3, kInt, 8), RowsetColumn(kPartialRowset, 1, kInt, 4),
                    RowsetColumn(kPartialRowset, 2, kVarchar10, kFirstVariable)}),
        // The next page of these column rows is on another stripe.
        SystemPage(41, 1, 20, {ColumnRow(kPartial, 1, "Code")}, 300),
        fixtures::NameIndexPage(21, {fixtures::NameIndexRow(kWhole, 1, "Id"), fixtures::NameIndexRow(kWhole, 3, "Qty"),
                                     fixtures::NameIndexRow(kPartial, 2, "Label")}),
        DataPage(kWholeUnitObject, 22, {WholeRow(1, "apple", 10), WholeRow(2, "pear", 20)}),
        DataPage(kPartialUnitObject, 23, {PartialRow(7, "x")}),
    };
    fixtures::BackupSpec spec;
    fixtures::SetSpec set;
    set.version = 661;
    fixtures::StreamSpec stream;
    stream.pages = pages;
    set.streams.push_back(stream);
    spec.sets.push_back(set);
    path_ = (dir_ / "stripe.bak").string();
    ASSERT_TRUE(fixtures::WriteBackup(path_, spec));
    CDatabaseInfo info(path_);
    ASSERT_EQ(info.Sets().size(), 1u);
    engine_.ConfigureForSet(info.Sets()[0]);
    engine_.ScanMode = GetParam();
    ASSERT_TRUE(engine_.RunScan(path_)) << engine_.GetErrorText();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The table's rows exported as CSV through a table cursor.
  std::string Export(std::int32_t id, const std::string& label) {
    auto table = std::make_unique<TableStore>(label);
    if (!LoadColumnDescriptor(*table, ColumnInfoFilePath(static_cast<std::uint32_t>(id)))) return "not processed";
    const fs::path csv = dir_ / "export.csv";
    std::FILE* file = std::fopen(csv.c_str(), "wb");
    if (!file) return "no file";
    {
      CTableExporter exporter(file, ExportFormat::kCsv);
      TableCursor cursor(engine_, std::move(table), static_cast<std::uint32_t>(id), api::ReadOptions{}, nullptr);
      exporter.Begin(cursor.schema());
      while (cursor.Next()) exporter.WriteRow(cursor.row());
    }
    std::fclose(file);
    std::ifstream in(csv, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::string path_;
  CQuorvelSQLParser engine_;
};

TEST_P(StripeCatalogTest, TablesAreDescribedFromTheirRowsetsAndTheirRowsComeOut) {
  EXPECT_EQ(engine_.ObjectNames(), (std::vector<std::string>{"Stock", "Codes"}));
  EXPECT_TRUE(engine_.RowCounts().empty());  // they were in SysRowSets

  TableStore whole;
  ASSERT_TRUE(LoadColumnDescriptor(whole, ColumnInfoFilePath(kWhole)));
  EXPECT_EQ(whole.Columns().names, (std::vector<std::string>{"Id", "Column2", "Qty"}));
  EXPECT_EQ(whole.Columns().type_codes, (std::vector<std::uint32_t>{56, 231, 56}));
  EXPECT_EQ(whole.Columns().max_lengths, (std::vector<std::uint32_t>{4, 40, 4}));
  EXPECT_EQ(whole.InRowAllocationUnit(), static_cast<std::uint64_t>(UnitOf(kWholeUnitObject)));
  EXPECT_EQ(Export(kWhole, "dbo.Stock"), "Id,Column2,Qty\r\n1,apple,10\r\n2,pear,20\r\n");

  TableStore partial;
  ASSERT_TRUE(LoadColumnDescriptor(partial, ColumnInfoFilePath(kPartial)));
  EXPECT_EQ(partial.Columns().names, (std::vector<std::string>{"Code", "Label"}));
  EXPECT_EQ(partial.Columns().type_codes, (std::vector<std::uint32_t>{56, 167}));
  EXPECT_EQ(Export(kPartial, "dbo.Codes"), "Code,Label\r\n7,x\r\n");
}

INSTANTIATE_TEST_SUITE_P(BothScanModes, StripeCatalogTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Standard" : "Advanced"; });

}  // namespace
}  // namespace vx
