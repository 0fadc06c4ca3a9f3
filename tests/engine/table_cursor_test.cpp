// A user table read from a synthetic backup: grid pages of 500 rows and
// the paging commands, display substitutions, off-row text, a column added
// after the rows were written, and the lossless export of every row.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "backup/database_info.h"
#include "catalog/column_descriptor_file.h"
#include "api/backup_file.h"
#include "api/database.h"
#include "fixtures/page_builder.h"
#include "records/export_value.h"
#include "storage/page_format.h"
#include "api/record_pages.h"
#include "api/value_format.h"
#include "writers/table_export.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::LE;

constexpr std::uint32_t kTableId = 555;     // the table's object id
constexpr std::uint32_t kUnitObject = 1000;  // object-id part of its in-row allocation unit
constexpr std::uint32_t kRows = 1200;
constexpr std::uint32_t kRowsPerPage = 100;
constexpr std::uint32_t kFirstDataPage = 16;
constexpr std::uint32_t kLobPage = 90;

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes TextPointer(std::uint32_t page, std::uint16_t slot) {
  Bytes b(8, 0);
  Append(b, LE<std::uint32_t>(page));
  Append(b, LE<std::uint16_t>(1));
  Append(b, LE<std::uint16_t>(slot));
  return b;
}

Bytes LobData(const Bytes& data) {
  Bytes r = {0x08, 0x00};
  Append(r, LE<std::uint16_t>(static_cast<std::uint16_t>(14 + data.size())));
  Append(r, Bytes(8, 0));
  Append(r, LE<std::uint16_t>(3));
  Append(r, data);
  return r;
}

// Row 8's name spells the decoder's NULL marker: it is a text like any other.
std::string NameOf(std::uint32_t id) {
  return id == 7 ? "a,\"b\"" : id == 8 ? "<NULL>" : "name" + std::to_string(id);
}

// Rows written before the column "added" existed: five stored columns.
fixtures::RowSpec TableRow(std::uint32_t id) {
  fixtures::RowSpec row;
  row.Put<std::int32_t>(4, static_cast<std::int32_t>(id));
  row.Put<std::uint64_t>(8, 0x0102030405060708ull + id);  // timestamp
  row.null_bits.assign(5, false);
  row.AddVar(fixtures::Utf16(NameOf(id)));
  if (id % 2 == 1) {
    row.AddVar(TextPointer(kLobPage, 0), true);  // ntext kept off the row
  } else {
    row.SetNull(4);
    row.AddVar({});
  }
  row.AddVar(TextPointer(kLobPage, 1), true);  // image
  return row;
}

class GridOfLines : public api::RecordGrid {
 public:
  std::size_t ItemCount() const override { return lines.size(); }
  void AddLine(std::vector<std::string>&& texts) override { lines.push_back(std::move(texts)); }
  void Clear() override { lines.clear(); }
  void SetColumns(const std::vector<std::string>& headings) override { columns = headings; }
  void SetPaging(std::int32_t page_index, bool more_records) override {
    page = page_index;
    more = more_records;
  }

  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> columns;
  std::int32_t page = 0;
  bool more = false;
};

class TableCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("table");
    ScratchFolder::Set(ScratchFolder::BaseFor((dir_ / "scratch").string()));
    fs::create_directories(ScratchFolder::Get());

    std::vector<fixtures::Page> pages;
    for (std::uint32_t p = 0; p * kRowsPerPage < kRows; ++p) {
      fixtures::PageHeaderSpec h;
      h.type = 1;
      h.object_id = kUnitObject;
      h.page_id = kFirstDataPage + p;
      std::vector<fixtures::RowSpec> rows;
      for (std::uint32_t k = 1; k <= kRowsPerPage; ++k) rows.push_back(TableRow(p * kRowsPerPage + k));
      pages.push_back(fixtures::DataPage(h, rows));
    }
    {
      // Rows of another table between them are not the table's.
      fixtures::PageHeaderSpec h;
      h.object_id = kUnitObject + 1;
      h.page_id = 70;
      pages.insert(pages.begin() + 3, fixtures::DataPage(h, {TableRow(9999)}));
    }
    fixtures::PageHeaderSpec lob;
    lob.type = 3;
    lob.page_id = kLobPage;
    fixtures::PageBuilder b(lob);
    b.AddRow(LobData(fixtures::Utf16("hello\tnotes")));
    b.AddRow(LobData({0xDE, 0xAD, 0xBE, 0xEF}));
    pages.push_back(b.Build());

    fixtures::BackupSpec spec;
    fixtures::SetSpec set;
    set.version = 661;
    set.streams.push_back(fixtures::StreamSpec{pages});
    spec.sets.push_back(set);
    path_ = (dir_ / "table.bak").string();
    ASSERT_TRUE(fixtures::WriteBackup(path_, spec));
    auto backup = api::BackupFile::Open(path_);
    ASSERT_TRUE(backup.ok()) << backup.status().message();
    ASSERT_EQ(backup->sets().size(), 1u);
    auto db = backup->OpenDatabase(1, api::OpenOptions{}, nullptr);
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db).value();

    TableStore t("dbo.T");
    t.SetColumns("dbo.T", {56, 231, 189, 99, 34, 56, 56}, {"id", "name", "ts", "notes", "pic", "added", "total"},
                 {4, 100, 8, 16, 16, 4, 4}, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 0}, {10, 0, 0, 0, 0, 10, 10},
                 {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1});
    t.SetPhysicalColumns({4, -1, 8, -2, -3, 16}, {0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6});
    t.SetInRowAllocationUnit(AllocationUnitOf(0, kUnitObject));
    std::string error;
    ASSERT_TRUE(SaveColumnDescriptor(t, ColumnInfoFilePath(kTableId), error)) << error;
  }
  void TearDown() override {
    fs::remove_all(dir_);
  }

  void ExpectGridPage(const GridOfLines& grid, std::int32_t page, std::uint32_t first_id, std::size_t lines,
                      bool more) {
    EXPECT_EQ(grid.page, page);
    EXPECT_EQ(grid.more, more);
    ASSERT_EQ(grid.lines.size(), lines);
    EXPECT_EQ(grid.lines.front()[0], std::to_string(first_id));
    EXPECT_EQ(grid.lines.back()[0], std::to_string(first_id + lines - 1));
  }

  // Every row of the table through a cursor, into the exporter.
  void ExportThrough(CTableExporter& exporter, const api::ReadOptions& options,
                     const std::function<void()>& each_row = {}) {
    auto cursor = db_->OpenTable(kTableId, options, nullptr);
    ASSERT_TRUE(cursor.ok()) << cursor.status().message();
    exporter.Begin((*cursor)->schema());
    while ((*cursor)->Next()) {
      if (each_row) each_row();
      exporter.WriteRow((*cursor)->row());
    }
    EXPECT_TRUE(exporter.Finish());
    EXPECT_TRUE((*cursor)->status().ok());
  }

  fs::path dir_;
  std::string path_;
  std::unique_ptr<api::Database> db_;
};

// Asks to stop once it has been asked `limit` times.
class StopAfter : public api::Progress {
 public:
  explicit StopAfter(int limit) : limit_(limit) {}
  bool StopRequested() override { return ++asked_ > limit_; }

 private:
  int limit_;
  int asked_ = 0;
};

TEST_F(TableCursorTest, GridPagesOf500RowsAndThePagingCommands) {
  GridOfLines grid;
  auto opened = api::RecordPages::Open(*db_, kTableId, nullptr);
  ASSERT_TRUE(opened.ok());
  api::RecordPages& pages = **opened;
  pages.ShowFirst(grid, true);
  EXPECT_EQ(grid.columns, (std::vector<std::string>{"id", "name", "ts", "notes", "pic", "added", "total"}));
  ExpectGridPage(grid, 1, 1, 500, true);
  EXPECT_EQ(api::RecordCountText(grid.page, grid.lines.size()), "500 (1 - 500) Records");

  // Display substitutions: timestamp and off-row image hidden, off-row
  // ntext assembled, the later-added column NULL, the computed one marked.
  EXPECT_EQ(grid.lines[0], (std::vector<std::string>{"1", "name1", "<BINARY_DATA>", "hello\tnotes", "<BINARY_DATA>",
                                                     "NULL", "Formula based data"}));
  EXPECT_EQ(grid.lines[1][3], "NULL");

  pages.Next(grid);
  ExpectGridPage(grid, 2, 501, 500, true);
  EXPECT_EQ(api::RecordCountText(grid.page, grid.lines.size()), "500 (501 - 1000) Records");
  pages.Next(grid);
  ExpectGridPage(grid, 3, 1001, 200, false);
  EXPECT_EQ(api::RecordCountText(grid.page, grid.lines.size()), "200 (1001 - 1200) Records");
  pages.Next(grid);  // no next grid page: nothing changes
  ExpectGridPage(grid, 3, 1001, 200, false);
  pages.Previous(grid);
  ExpectGridPage(grid, 2, 501, 500, true);
  pages.Previous(grid);
  ExpectGridPage(grid, 1, 1, 500, true);
  pages.Previous(grid);
  ExpectGridPage(grid, 1, 1, 500, true);
  pages.Refresh(grid);
  ExpectGridPage(grid, 1, 1, 500, true);

  // Large values live only while their page is read.
  EXPECT_FALSE(fs::exists(ScratchFolder::Get() + "ZOLVEKSQL"));
  EXPECT_EQ(api::RecordCountText(1, 0), "0 (0 - 0) Records");
}

TEST_F(TableCursorTest, AStopRequestEndsTheWalk) {
  GridOfLines grid;
  StopAfter stop(3);
  auto pages = api::RecordPages::Open(*db_, kTableId, &stop);
  ASSERT_TRUE(pages.ok());
  (*pages)->ShowFirst(grid, true);
  EXPECT_LT(grid.lines.size(), 500u);

  StopAfter stop_cursor(3);
  auto cursor = db_->OpenTable(kTableId, api::ReadOptions{}, &stop_cursor);
  ASSERT_TRUE(cursor.ok());
  while ((*cursor)->Next()) {
  }
  EXPECT_TRUE((*cursor)->status().IsStopped());
}

TEST_F(TableCursorTest, RunsOfPagesGiveEveryRowOnceInOrder) {
  auto ids_of = [&](const std::optional<api::RowPosition>& begin, const std::optional<api::RowPosition>& end,
                    api::ReadTally& tally) {
    std::vector<std::string> ids;
    auto cursor = db_->OpenTable(kTableId, api::ReadOptions{}, nullptr);
    EXPECT_TRUE(cursor.ok());
    if (begin) (*cursor)->Seek(*begin);
    if (end) (*cursor)->EndAt(*end);
    while ((*cursor)->Next()) ids.push_back(api::DisplayText((*cursor)->row()[0], (*cursor)->schema().columns[0]));
    EXPECT_TRUE((*cursor)->status().ok());
    tally += (*cursor)->tally();
    return ids;
  };
  api::ReadTally whole_tally;
  const std::vector<std::string> whole = ids_of(std::nullopt, std::nullopt, whole_tally);
  ASSERT_EQ(whole.size(), kRows);
  // 12 pages: asking for more runs than pages gives one run per page.
  for (const std::size_t parts : {1u, 2u, 3u, 5u, 12u, 50u}) {
    SCOPED_TRACE(parts);
    auto cursor = db_->OpenTable(kTableId, api::ReadOptions{}, nullptr);
    ASSERT_TRUE(cursor.ok());
    const std::vector<api::RowPosition> points = (*cursor)->SplitPoints(parts);
    EXPECT_EQ(points.size(), std::min<std::size_t>(parts, kRows / kRowsPerPage) - 1);
    std::vector<std::string> joined;
    api::ReadTally tally;
    for (std::size_t k = 0; k <= points.size(); ++k) {
      const auto begin = k == 0 ? std::nullopt : std::optional<api::RowPosition>(points[k - 1]);
      const auto end = k == points.size() ? std::nullopt : std::optional<api::RowPosition>(points[k]);
      const std::vector<std::string> run = ids_of(begin, end, tally);
      EXPECT_FALSE(run.empty());
      joined.insert(joined.end(), run.begin(), run.end());
    }
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(tally.rows, whole_tally.rows);
    EXPECT_EQ(tally.pages_read, whole_tally.pages_read);
  }
  // A run cut again keeps within its bounds.
  auto cursor = db_->OpenTable(kTableId, api::ReadOptions{}, nullptr);
  const std::vector<api::RowPosition> halves = (*cursor)->SplitPoints(2);
  ASSERT_EQ(halves.size(), 1u);
  (*cursor)->EndAt(halves[0]);
  const std::vector<api::RowPosition> quarters = (*cursor)->SplitPoints(2);
  ASSERT_EQ(quarters.size(), 1u);
  EXPECT_LT(quarters[0].page, halves[0].page);
}

TEST_F(TableCursorTest, ATableWithoutDescriptorFileIsRefused) {
  EXPECT_TRUE(api::RecordPages::Open(*db_, 4242, nullptr).status().IsNotFound());
  EXPECT_TRUE(db_->OpenTable(4242, api::ReadOptions{}, nullptr).status().IsNotFound());
  EXPECT_TRUE(db_->Schema(4242).status().IsNotFound());
}

TEST_F(TableCursorTest, SavingExportsEveryRowLosslessly) {
  for (const ExportFormat format : {ExportFormat::kCsv, ExportFormat::kJsonLines}) {
    const fs::path out_path = dir_ / "out.txt";
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    CTableExporter exporter(out, format);
    ExportThrough(exporter, api::ReadOptions{});
    std::fclose(out);
    EXPECT_EQ(exporter.RowsWritten(), kRows);

    std::ifstream in(out_path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (format == ExportFormat::kCsv) {
      ASSERT_EQ(lines.size(), kRows + 1);
      EXPECT_EQ(lines[0], "id,name,ts,notes,pic,added,total\r");
      EXPECT_EQ(lines[1], "1,name1,0907060504030201,\"hello\tnotes\",deadbeef,,\r");
      EXPECT_EQ(lines[2], "2,name2,0a07060504030201,,deadbeef,,\r");
      EXPECT_EQ(lines[7], "7,\"a,\"\"b\"\"\",0f07060504030201,\"hello\tnotes\",deadbeef,,\r");
      EXPECT_EQ(lines[8].rfind("8,<NULL>,", 0), 0u) << lines[8];
    } else {
      ASSERT_EQ(lines.size(), kRows);
      EXPECT_EQ(lines[0],
                "{\"id\":\"1\",\"name\":\"name1\",\"ts\":\"0907060504030201\",\"notes\":\"hello\\tnotes\","
                "\"pic\":\"deadbeef\",\"added\":null,\"total\":null}");
      EXPECT_NE(lines[7].find("\"name\":\"<NULL>\""), std::string::npos) << lines[7];
    }
  }
}

TEST_F(TableCursorTest, LargeValuesKeptInMemoryExportAlike) {
  auto export_all = [&](bool in_memory) {
    const fs::path out_path = dir_ / (in_memory ? "memory.csv" : "files.csv");
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    CTableExporter exporter(out, ExportFormat::kCsv);
    bool folder_seen = false;
    api::ReadOptions options;
    options.large_values_in_memory = in_memory;
    ExportThrough(exporter, options,
                  [&] { folder_seen = folder_seen || fs::exists(ScratchFolder::Get() + "ZOLVEKSQL"); });
    std::fclose(out);
    EXPECT_EQ(folder_seen, !in_memory);
    std::ifstream in(out_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string from_files = export_all(false);
  EXPECT_NE(from_files.find("deadbeef"), std::string::npos);
  EXPECT_EQ(export_all(true), from_files);
  EXPECT_FALSE(fs::exists(ScratchFolder::Get() + "ZOLVEKSQL"));
}

TEST(TableExporterTest, CsvFieldsAreQuotedAsCsvFieldQuotesThem) {
  const std::vector<std::string> texts = {"plain", "", "a,b", "say \"hi\"", "two\nlines", "cr\r", "tab\tkept", "\"",
                                          std::string(70000, 'x') + ","};
  api::TableSchema columns;
  for (const char* name : {"text", "again"}) {
    api::Column c;
    c.name = name;
    c.type_code = 167;
    c.max_length = 8000;
    columns.columns.push_back(c);
  }
  std::vector<std::vector<ITEM>> rows;
  std::string expected = "text,again\r\n";
  for (const std::string& text : texts) {
    ITEM item;
    item.SetRaw(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
    if (text.empty()) item = MakeEmptyValue();
    const ExportValue value = FormatExportValue(item, ExportColumn{167, 8000, 0, 0});
    rows.push_back({item, MakeMarker(kNullMarker, 0)});
    expected += CsvField(value) + "," + CsvField(ExportValue{}) + "\r\n";
  }
  const fs::path dir = testing::MakeTempDir("csv");
  const fs::path path = dir / "out.csv";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    CTableExporter exporter(out, ExportFormat::kCsv);
    exporter.Begin(columns);
    for (const auto& row : rows) exporter.WriteRow(api::Row(row));
    EXPECT_TRUE(exporter.Ok());
  }
  std::fclose(out);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
  fs::remove_all(dir);
}

TEST(SafeFileNameTest, NamesStayInsideTheFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dbo.Order Details", "dbo.Order Details"},
      {"../../etc/passwd", "_.._.._etc_passwd"},
      {"..", "_.."},
      {".hidden", "_.hidden"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {std::string("new\nline\x01", 9), "new_line_"},
      {"", "_"},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(SafeFileName(label), expected) << label;
  const std::string long_name = SafeFileName(std::string(300, 'x'));
  EXPECT_LE(long_name.size(), 200u);
  EXPECT_EQ(fs::path(SafeFileName("a/b")).filename().string(), "a_b");
}

}  // namespace
}  // namespace vx
