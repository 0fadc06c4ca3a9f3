// Every row of the user tables of the real backups: the sample databases'
// rows against the INSERT statements of their creation scripts, row counts
// against the catalogue, and the second grid page of a large table.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "backup/database_info.h"
#include "corpus/corpus_dir.h"
#include "corpus/insert_script.h"
#include "api/backup_file.h"
#include "api/database.h"
#include "api/record_pages.h"
#include "corpus/stripe_check.h"
#include "records/binary_xml.h"
#include "engine/database_access.h"
#include "writers/table_export.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

using Field = std::optional<std::string>;  // nothing = NULL
using CsvRow = std::vector<Field>;

// RFC 4180 records; an empty unquoted field is NULL, "" an empty text.
std::vector<CsvRow> ParseCsv(const std::string& s) {
  std::vector<CsvRow> rows;
  std::size_t i = 0;
  while (i < s.size()) {
    CsvRow row;
    for (;;) {
      Field f;
      if (i < s.size() && s[i] == '"') {
        std::string text;
        for (++i; i < s.size(); ++i) {
          if (s[i] == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') {
              text += '"';
              ++i;
            } else {
              ++i;
              break;
            }
          } else {
            text += s[i];
          }
        }
        f = text;
      } else {
        std::size_t j = i;
        while (j < s.size() && s[j] != ',' && s[j] != '\r') ++j;
        if (j > i) f = s.substr(i, j - i);
        i = j;
      }
      row.push_back(f);
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') i += 2;
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

constexpr std::uint32_t kXmlType = 241;

struct ExportedTable {
  api::TableSchema columns;
  std::vector<bool> identity;  // per column
  std::vector<CsvRow> rows;  // header line removed
  std::uint64_t written = 0;
  std::uint64_t xml_values = 0;  // xml values that are not NULL
  std::uint64_t xml_as_hex = 0;  // of those, the ones written as hex, not text
  std::string xml_unread_why;    // why the first of those could not be read
  bool ok = false;
};

// One scanned backup set with its scratch folder.
class ScannedSet {
 public:
  ScannedSet(const fs::path& file, std::size_t set) : scratch_(testing::MakeTempDir("table-corpus")) {
    ScratchFolder::Set(ScratchFolder::BaseFor(scratch_.string()));
    auto backup = api::BackupFile::Open(file.string());
    if (!backup.ok() || set >= backup->sets().size()) return;
    // Single stripes are read for what they hold.
    api::OpenOptions options;
    options.allow_missing_stripes = true;
    auto db = backup->OpenDatabase(set + 1, options, nullptr);
    if (!db.ok()) return;
    db_ = std::move(db).value();
    scanned_ = true;
  }
  ~ScannedSet() {
    CFileManager().DeleteFolderTree(scratch_.string());
  }

  bool Scanned() const { return scanned_; }
  api::Database& Db() { return *db_; }

  const api::CatalogObject* Find(const std::string& name) const {
    for (const api::CatalogObject& o : db_->catalog().Objects())
      if (o.name == name && o.IsUserTable()) return &o;
    return nullptr;
  }

  // Exports the table as CSV through a row cursor; `parse` keeps the rows.
  ExportedTable Export(const api::CatalogObject& table, bool parse) {
    ExportedTable out;
    const fs::path csv = scratch_ / "export.csv";
    std::FILE* file = std::fopen(csv.c_str(), "wb");
    if (!file) return out;
    {
      CTableExporter exporter(file, ExportFormat::kCsv);
      auto cursor = db_->OpenTable(table.id, api::ReadOptions{}, nullptr);
      if (cursor.ok()) {
        api::RowCursor& rows = **cursor;
        out.columns = rows.schema();
        for (const api::Column& c : out.columns.columns) out.identity.push_back(c.identity_increment != 0);
        exporter.Begin(out.columns);
        ExportValue text;
        while (rows.Next()) {
          exporter.WriteRow(rows.row());
          for (std::size_t i = 0; i < out.columns.columns.size() && i < rows.row().size(); ++i) {
            if (out.columns.columns[i].type_code != kXmlType) continue;
            api::FormatExportText(rows.row()[i], out.columns.columns[i], text);
            if (text.IsNull()) continue;
            ++out.xml_values;
            if (text.kind != ExportKind::kBinary) continue;
            if (++out.xml_as_hex == 1) {
              std::vector<std::uint8_t> bytes;
              for (std::size_t k = 0; k + 1 < text.text.size(); k += 2)
                bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.text.substr(k, 2), nullptr, 16)));
              out.xml_unread_why = out.columns.columns[i].name + ": " +
                                   ReadBinaryXml(ByteSpan(bytes.data(), bytes.size())).error;
            }
          }
        }
        out.ok = rows.status().ok() && exporter.Ok();
      }
      out.written = exporter.RowsWritten();
    }
    std::fclose(file);
    if (parse) {
      std::ifstream in(csv, std::ios::binary);
      out.rows = ParseCsv(std::string(std::istreambuf_iterator<char>(in), {}));
      if (!out.rows.empty()) out.rows.erase(out.rows.begin());
    }
    return out;
  }

 private:
  fs::path scratch_;
  std::unique_ptr<api::Database> db_;
  bool scanned_ = false;
};

// --- Comparing script literals with exported texts ---

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Exact decimal: sign, integer digits without leading zeros, fraction
// without trailing zeros.
std::string ExactNumber(std::string s) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  const std::size_t point = s.find('.');
  std::string whole = s.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : s.substr(point + 1);
  while (!whole.empty() && whole[0] == '0') whole.erase(0, 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty() && fraction.empty()) negative = false;
  return (negative ? "-" : "") + whole + "." + fraction;
}

// A script date ("7/4/1996", "09/14/94", "1996-07-04", "1975/08/02") as
// the export's datetime text.
std::string ScriptDateTime(const std::string& s) {
  int a = 0, b = 0, c = 0;
  char sep = 0;
  if (std::sscanf(s.c_str(), "%d%c%d%*c%d", &a, &sep, &b, &c) != 4) return "?" + s;
  int year = c, month = a, day = b;
  if (sep == '-' || a > 31) year = a, month = b, day = c;
  if (year < 100) year += year < 50 ? 2000 : 1900;
  return fmt::format("{:04}-{:02}-{:02}T00:00:00.000", year, month, day);
}

// This copy of the Northwind script lost the line breaks inside one
// address literal that the databases were created with; line breaks are
// left out of text comparisons.
std::string Newlines(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// The pubs script lost its only non-ASCII characters (they read U+FFFD),
// so its comparisons fold every non-ASCII character to "?".
std::string FoldNonAscii(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if ((b & 0xC0) != 0x80) {
      out += '?';
    }
  }
  return out;
}

// Both sides of one value brought to one comparable text.
std::string Canonical(const Field& value, std::uint32_t type, std::uint32_t max_length, bool from_script,
                      bool fold) {
  if (!value) return "<null>";
  const std::string& v = *value;
  switch (type) {
    case 48: case 52: case 56: case 127:
      return std::to_string(std::strtoll(v.c_str(), nullptr, 10));
    case 104:
      return std::strtoll(v.c_str(), nullptr, 10) != 0 ? "1" : "0";
    case 60: case 122: case 106: case 108:
      return ExactNumber(v);
    case 59:
      return fmt::format("{}", std::strtof(v.c_str(), nullptr));
    case 62:
      return fmt::format("{}", std::strtod(v.c_str(), nullptr));
    case 58: case 61:
      return from_script ? ScriptDateTime(v) : v;
    case 34: case 165: case 173:
      return Lower(v);
    case 175:
      // char(n) keeps its padding.
      return Newlines(from_script && v.size() < max_length ? v + std::string(max_length - v.size(), ' ') : v);
    case 239: {
      if (!from_script) return Newlines(v);
      std::size_t chars = 0;
      for (unsigned char ch : v) chars += (ch & 0xC0) != 0x80;
      return Newlines(chars < max_length / 2 ? v + std::string(max_length / 2 - chars, ' ') : v);
    }
    default:
      return fold ? FoldNonAscii(Newlines(v)) : Newlines(v);
  }
}

// Checks that the table holds exactly the script's rows (in any order).
// With `exact` clear the table may hold more rows than the script made.
void ExpectScriptRows(const ExportedTable& table, const std::vector<testing::ScriptInsert>& inserts,
                      const std::string& what, bool exact, bool fold) {
  const api::TableSchema& c = table.columns;
  if (exact) {
    ASSERT_EQ(table.rows.size(), inserts.size()) << what;
  } else {
    ASSERT_GE(table.rows.size(), inserts.size()) << what;
  }
  auto column_of = [&](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < c.columns.size(); ++i)
      if (Lower(c.columns[i].name) == Lower(name)) return i;
    return std::nullopt;
  };
  // Script rows grouped by the columns they give; each must match a
  // different exported row.
  std::vector<bool> used(table.rows.size(), false);
  std::map<std::vector<std::size_t>, std::unordered_multimap<std::string, std::size_t>> projections;
  auto key_of = [&](const std::vector<std::size_t>& cols, auto&& value_at, bool from_script) {
    std::string key;
    for (std::size_t j = 0; j < cols.size(); ++j)
      key += Canonical(value_at(j), c.columns[cols[j]].type_code, c.columns[cols[j]].max_length, from_script, fold) + '\x1f';
    return key;
  };
  std::size_t matched = 0;
  for (const auto& insert : inserts) {
    std::vector<std::size_t> cols;
    if (insert.columns.empty()) {
      // Without a column list an identity column takes no value.
      const bool skip_identity = insert.values.size() < c.ColumnCount();
      for (std::size_t i = 0; i < c.ColumnCount() && cols.size() < insert.values.size(); ++i)
        if (!skip_identity || !table.identity[i]) cols.push_back(i);
    } else {
      for (const auto& name : insert.columns) {
        const auto i = column_of(name);
        ASSERT_TRUE(i) << what << ": no column " << name;
        cols.push_back(*i);
      }
    }
    ASSERT_EQ(cols.size(), insert.values.size()) << what;
    auto& index = projections[cols];
    if (index.empty()) {
      for (std::size_t r = 0; r < table.rows.size(); ++r)
        index.emplace(key_of(cols, [&](std::size_t j) { return table.rows[r][cols[j]]; }, false), r);
    }
    const std::string key = key_of(
        cols,
        [&](std::size_t j) -> Field {
          const auto& lit = insert.values[j];
          if (lit.kind == testing::ScriptLiteral::kNull) return std::nullopt;
          return lit.text;
        },
        true);
    auto [lo, hi] = index.equal_range(key);
    bool found = false;
    for (auto it = lo; it != hi; ++it) {
      if (used[it->second]) continue;
      used[it->second] = true;
      found = true;
      break;
    }
    if (found) {
      ++matched;
    } else {
      ADD_FAILURE() << what << ": no exported row matches the script row " << key.substr(0, 400);
    }
  }
  EXPECT_EQ(matched, inserts.size()) << what;
}

// A value the backup's owner changed after the script ran: in `table`, the
// row whose leading values are `key` holds `value` in column `column`.
struct KnownChange {
  std::string table;
  std::vector<std::string> key;
  std::size_t column;
  std::string value;
};

bool HasKey(const testing::ScriptInsert& insert, const std::vector<std::string>& key) {
  if (insert.values.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (insert.values[i].text != key[i]) return false;
  return true;
}

void CheckAgainstScript(const fs::path& backup, const fs::path& script, const std::vector<std::string>& tables,
                        bool exact, bool fold, const std::vector<KnownChange>& changes = {}) {
  auto inserts = testing::ReadScriptInserts(script);
  for (const KnownChange& change : changes)
    for (auto& insert : inserts[change.table])
      if (HasKey(insert, change.key))
        insert.values.at(change.column).text = change.value;
  ScannedSet set(backup, 0);
  ASSERT_TRUE(set.Scanned()) << backup;
  for (const std::string& name : tables) {
    SCOPED_TRACE(backup.filename().string() + " " + name);
    const auto it = inserts.find(name);
    ASSERT_NE(it, inserts.end()) << "the script has no rows for " << name;
    const auto k = set.Find(name);
    ASSERT_TRUE(k);
    const ExportedTable table = set.Export(*k, true);
    ASSERT_TRUE(table.ok);
    for (const auto& row : table.rows) ASSERT_EQ(row.size(), table.columns.ColumnCount());
    ExpectScriptRows(table, it->second, backup.filename().string() + " " + name, exact, fold);
  }
}

TEST(TableCorpus, NorthwindTablesHoldExactlyTheScriptRows) {
  VX_REQUIRE_CORPUS(dir);
  const std::vector<std::string> tables = {"Categories", "Customers",      "Employees", "EmployeeTerritories",
                                           "Order Details", "Orders",     "Products",  "Region",
                                           "Shippers",   "Suppliers",      "Territories"};
  const auto inserts = testing::ReadScriptInserts(dir / "truth" / "instnwnd.sql");
  // The script parse itself: row counts of the sample database.
  const std::map<std::string, std::size_t> counts = {{"Categories", 8},   {"Customers", 91},  {"Employees", 9},
                                                     {"Order Details", 2155}, {"Orders", 830}, {"Products", 77},
                                                     {"Region", 4},       {"Shippers", 3},    {"Suppliers", 29},
                                                     {"Territories", 53}, {"EmployeeTerritories", 49}};
  for (const auto& [name, n] : counts) {
    ASSERT_TRUE(inserts.count(name)) << name;
    EXPECT_EQ(inserts.at(name).size(), n) << name;
  }
  const fs::path script = dir / "truth" / "instnwnd.sql";
  CheckAgainstScript(dir / "nw2008_pristine_thuyluv.bak", script, tables, true, false);
  CheckAgainstScript(dir / "nw2005_NORTHWND_minatop3.bak", script, tables, true, false);
  CheckAgainstScript(dir / "nw2005_salmanshariff.bak", script, tables, true, false,
                     {{"Employees", {"1"}, 1, "David"}, {"Employees", {"5"}, 1, "Albert"}});
}

TEST(TableCorpus, NorthwindImagesAndNotesComeOutWhole) {
  VX_REQUIRE_CORPUS(dir);
  const auto inserts = testing::ReadScriptInserts(dir / "truth" / "instnwnd.sql");
  ScannedSet set(dir / "nw2008_pristine_thuyluv.bak", 0);
  ASSERT_TRUE(set.Scanned());
  const auto k = set.Find("Employees");
  ASSERT_TRUE(k);
  const ExportedTable table = set.Export(*k, true);
  ASSERT_EQ(table.rows.size(), 9u);
  // Spot checks of the largest values, by employee id.
  const auto& script = inserts.at("Employees");
  for (const auto& row : table.rows) {
    const auto& s = *std::find_if(script.begin(), script.end(), [&](const auto& i) { return i.values[0].text == *row[0]; });
    const std::string photo = Lower(s.values[14].text);
    ASSERT_TRUE(row[14]);
    EXPECT_EQ(row[14]->size(), photo.size()) << *row[0];
    EXPECT_EQ(row[14]->substr(0, 64), photo.substr(0, 64));
    EXPECT_EQ(row[14]->substr(row[14]->size() - 64), photo.substr(photo.size() - 64));
    EXPECT_EQ(row[15], s.values[15].text);  // Notes (ntext)
  }
}

TEST(TableCorpus, PubsTablesHoldExactlyTheScriptRows) {
  VX_REQUIRE_CORPUS(dir);
  const std::vector<std::string> tables = {"authors",  "publishers", "pub_info", "titles",    "titleauthor", "stores",
                                           "sales",    "roysched",   "discounts", "jobs",     "employee"};
  // Both databases were used for exercises: rows were added to some tables
  // and a few values changed.
  const fs::path script = dir / "truth" / "instpubs.sql";
  CheckAgainstScript(dir / "pubs2012_ugr95.bak", script, tables, false, true,
                     {{"sales", {"8042", "P723"}, 3, "0"}, {"sales", {"7896", "X999"}, 3, "0"}});
  CheckAgainstScript(dir / "pubs2012_dwipnandi.bak", script, tables, false, true,
                     {{"titles", {"BU2075"}, 4, "3.2890"}});
}

// Backups the corpus manifest marks incomplete (one stripe of several):
// their tables miss pages, so their row counts cannot come out whole. The
// scan tells the other stripes by the first pages they lack.
std::set<std::string> IncompleteBackups(const fs::path& dir) {
  std::set<std::string> out;
  std::ifstream in(dir / "manifest.tsv");
  for (std::string line; std::getline(in, line);)
    if (line.find("INCOMPLETE") != std::string::npos) out.insert(line.substr(0, line.find('\t')));
  return out;
}

// Every user table exports its catalogued row count, and every xml value
// of every table is written as its text, none as the hex of its bytes.
TEST(TableCorpus, EveryUserTableExportsItsCataloguedRowCount) {
  VX_REQUIRE_CORPUS(dir);
  const std::set<std::string> incomplete = IncompleteBackups(dir);
  std::size_t tables = 0;
  std::uint64_t xml_values = 0;
  for (const fs::path& file : testing::BackupsIn(dir)) {
    const bool whole = incomplete.count(file.filename().string()) == 0;
    CDatabaseInfo info(file.string());
    for (std::size_t s = 0; s < info.Sets().size(); ++s) {
      ScannedSet set(file, s);
      if (!set.Scanned()) continue;  // refusals are the scan's own tests
      api::Database& db = set.Db();
      const bool whole_set = whole && !testing::LacksFirstPages(DatabaseAccess::Engine(db));
      for (const api::CatalogObject& object : db.catalog().Objects()) {
        if (!object.IsUserTable()) continue;
        const std::string& name = object.name;
        SCOPED_TRACE(fmt::format("{} set {} {}", file.filename().string(), s + 1, name));
        const ExportedTable table = set.Export(object, false);
        // The server's own trace_xe_* tables have no columns in the catalogue.
        if (name.rfind("trace_xe_", 0) == 0 || !whole_set) continue;
        EXPECT_TRUE(table.ok);
        EXPECT_EQ(table.xml_as_hex, 0u) << "of " << table.xml_values << " xml values; the first: "
                                        << table.xml_unread_why;
        xml_values += table.xml_values;
        // A differential set holds only the changed extents.
        if (!object.row_count || info.Sets()[s].kind_code != 4) continue;
        if (db.version_family() == api::VersionFamily::k2000) {
          // SQL Server 2000 does not keep sysindexes.rows exact.
          EXPECT_GE(static_cast<std::int64_t>(table.written), *object.row_count);
        } else {
          EXPECT_EQ(static_cast<std::int64_t>(table.written), *object.row_count);
        }
        ++tables;
      }
    }
  }
  EXPECT_GT(tables, 100u);
  EXPECT_GT(xml_values, 0u);
}

// One stripe of a striped backup that holds neither SysRowSets nor the
// column rows of its tables (their layout comes from their rowsets): each
// table holds exactly the rows its probable creation script inserted.
TEST(TableCorpus, QlnvStripeTablesHoldExactlyTheScriptRows) {
  VX_REQUIRE_CORPUS(dir);
  const fs::path script = dir / "truth" / "qlnv_codeQLNV1.sql";
  const auto inserts = testing::ReadScriptInserts(script);
  const std::map<std::string, std::size_t> counts = {{"PHONG", 4}, {"DANHMUC", 6}, {"TRINHDO_NN", 27}, {"NHANVIEN", 18}};
  for (const auto& [name, n] : counts) {
    ASSERT_TRUE(inserts.count(name)) << name;
    EXPECT_EQ(inserts.at(name).size(), n) << name;
  }
  CheckAgainstScript(dir / "qlnv2008_small_yennho.bak", script, {"PHONG", "DANHMUC", "TRINHDO_NN", "NHANVIEN"}, true,
                     false);
}

// Diagram definitions are varbinary(max) values kept off the row behind an
// in-row root: each comes out whole, an OLE compound file.
TEST(TableCorpus, MaxValuesBehindInRowRootsComeOutWhole) {
  VX_REQUIRE_CORPUS(dir);
  std::size_t diagrams = 0;
  for (const char* file : {"examdb2017_bekhet.bak", "nw2005_salmanshariff.bak", "sqlr2016_dancingfrog.bak"}) {
    ScannedSet set(dir / file, 0);
    ASSERT_TRUE(set.Scanned()) << file;
    const auto k = set.Find("sysdiagrams");
    ASSERT_TRUE(k) << file;
    const ExportedTable table = set.Export(*k, true);
    ASSERT_TRUE(table.ok) << file;
    for (const auto& row : table.rows) {
      ASSERT_EQ(row.size(), 5u);
      ASSERT_TRUE(row[4]) << file;
      EXPECT_EQ(row[4]->substr(0, 16), "d0cf11e0a1b11ae1") << file;
      EXPECT_GT(row[4]->size(), 2u * 8000) << file;  // more than one piece
      // The one diagram of this file: its in-row root gives 29188 bytes.
      if (std::string(file) == "examdb2017_bekhet.bak") {
        EXPECT_EQ(row[4]->size(), 2u * 29188);
      }
      ++diagrams;
    }
  }
  EXPECT_GT(diagrams, 0u);
}

// A grid page keeps the rows of the export's order: page 2 starts with row 501.
class TextGrid : public api::RecordGrid {
 public:
  std::size_t ItemCount() const override { return lines.size(); }
  void AddLine(std::vector<std::string>&& texts) override { lines.push_back(std::move(texts)); }
  void Clear() override { lines.clear(); }
  void SetColumns(const std::vector<std::string>&) override {}
  void SetPaging(std::int32_t page_index, bool more_records) override {
    page = page_index;
    more = more_records;
  }
  std::vector<std::vector<std::string>> lines;
  std::int32_t page = 0;
  bool more = false;
};

TEST(TableCorpus, SecondGridPageStartsAtRow501) {
  VX_REQUIRE_CORPUS(dir);
  ScannedSet set(dir / "nw2008_pristine_thuyluv.bak", 0);
  ASSERT_TRUE(set.Scanned());
  const auto k = set.Find("Order Details");
  ASSERT_TRUE(k);
  const ExportedTable table = set.Export(*k, true);
  ASSERT_EQ(table.rows.size(), 2155u);
  auto pages = api::RecordPages::Open(set.Db(), k->id, nullptr);
  ASSERT_TRUE(pages.ok());
  TextGrid grid;
  (*pages)->ShowFirst(grid, true);
  EXPECT_EQ(grid.lines.size(), 500u);
  std::size_t seen = 500;
  for (std::int32_t page = 2; page <= 5; ++page) {
    (*pages)->Next(grid);
    EXPECT_EQ(grid.page, page);
    ASSERT_FALSE(grid.lines.empty());
    // OrderID and ProductID of the first line are those of export row seen + 1.
    EXPECT_EQ(grid.lines[0][0], *table.rows[seen][0]) << page;
    EXPECT_EQ(grid.lines[0][1], *table.rows[seen][1]) << page;
    seen += grid.lines.size();
  }
  EXPECT_EQ(seen, 2155u);
  EXPECT_FALSE(grid.more);
  EXPECT_EQ(api::RecordCountText(grid.page, grid.lines.size()), "155 (2001 - 2155) Records");
}

}  // namespace
}  // namespace vx
