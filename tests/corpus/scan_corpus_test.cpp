// The page scan against the real backups: every system store holds exactly
// the rows an independent count of its pages finds, objects appear once,
// and the Northwind backups list their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "backup/database_info.h"
#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "catalog/system_row_reader.h"
#include "engine/page_classifier.h"
#include "engine/quorvel_sql_parser.h"
#include "support/scratch_folder.h"
#include "support/text.h"
#include "tests_temp_dir.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

// --- Independent count: winning copies of the system pages and their usable slots ---

using RawPage = std::array<std::uint8_t, 8192>;

std::uint16_t Get16(const RawPage& p, std::size_t at) { return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8); }
std::uint32_t Get32(const RawPage& p, std::size_t at) {
  return static_cast<std::uint32_t>(Get16(p, at)) | static_cast<std::uint32_t>(Get16(p, at + 2)) << 16;
}

// Object id of the data pages of each system store, per family.
const std::map<std::uint32_t, std::string>& StoreByObject(int family) {
  static const std::map<std::uint32_t, std::string> k2000 = {
      {1, "SysObjects"}, {3, "SysColumns"}, {2, "SysIndexes"},  {4, "SysTypes"},
      {11, "SysProperties"}, {10, "SysUsers"}, {6, "SysComments"}, {14, "SysReferences"}};
  static const std::map<std::uint32_t, std::string> k2005 = {
      {34, "SysSchObjs"},       {41, "SysColPars"},       {54, "SysIdxStats"}, {5, "SysRowSets"},
      {4, "SysRowSetcolumns"},  {13, "SysHobtcolumns"},   {7, "SysAllocUnits"}, {55, "SysIsCols"},
      {50, "SysScalarTypes"},   {49, "SysXprops"},        {60, "SysObjValues"}, {74, "SysSingleObjRefs"},
      {27, "SysOwners"},        {64, "SysClsObjs"},       {3, "SysRSCols"}};
  return family == 0 ? k2000 : k2005;
}

void UndoTear(RawPage& page) {
  if (page[4 + 1] & 1) {  // torn bits saved in the header
    const std::uint32_t bits = Get32(page, 60);
    for (unsigned s = 1; s < 16; ++s) {
      std::uint8_t& b = page[s * 512 + 511];
      b = static_cast<std::uint8_t>((b & ~3u) | ((bits >> (2 * s)) & 3u));
    }
  }
}

std::size_t UsableRows(RawPage page) {
  UndoTear(page);
  const std::uint16_t slots = Get16(page, 22);
  if (slots == 0 || slots > 8189) return 0;
  std::size_t rows = 0;
  for (std::size_t i = 0; i < slots; ++i) {
    const std::size_t at = Get16(page, 8190 - 2 * i);
    if (at < 96 || at > 8189) continue;
    if (page[at] == 0 || page[at + 1] != 0) continue;
    const std::size_t fixed = Get16(page, at + 2);
    if (fixed == 0 || at + fixed + 2 > 8192) continue;
    const auto columns = static_cast<std::int16_t>(Get16(page, at + fixed));
    if (columns < 1) continue;
    if ((page[at] & 0x10) && at + fixed + 2 + (columns + 7) / 8 > 8192) continue;
    ++rows;
  }
  return rows;
}

// Rows per store name, over the last copy of every page of the set's streams.
std::map<std::string, std::size_t> CountRows(const fs::path& file, const CSetName& set, int family) {
  std::ifstream in(file, std::ios::binary);
  std::unordered_map<std::uint64_t, RawPage> winning;
  for (const DataStream& s : set.streams) {
    for (std::uint64_t k = 0; k < s.length / 8192; ++k) {
      RawPage page{};
      in.clear();
      in.seekg(static_cast<std::streamoff>(s.offset + k * 8192));
      if (!in.read(reinterpret_cast<char*>(page.data()), page.size())) break;
      if (page[1] == 0) continue;
      winning[static_cast<std::uint64_t>(Get16(page, 36)) << 32 | Get32(page, 32)] = page;
    }
  }
  std::map<std::string, std::size_t> rows;
  // Freed pages keep stale rows; their PFS byte lacks 0x40.
  auto allocated = [&](std::uint64_t key) {
    const std::uint32_t id = static_cast<std::uint32_t>(key);
    const std::uint32_t pfs_id = std::max<std::uint32_t>(1, id / 8088 * 8088);
    auto pfs = winning.find((key & ~0xFFFFFFFFull) | pfs_id);
    if (pfs == winning.end() || pfs->second[1] != 11) return true;
    RawPage bytes = pfs->second;
    UndoTear(bytes);
    return (bytes[100 + id % 8088] & 0x40) != 0;
  };
  const auto& stores = StoreByObject(family);
  for (const auto& [key, page] : winning) {
    const std::uint32_t object = Get32(page, 24);
    if (page[1] != 1 || !allocated(key)) continue;
    // The header's object and index ids are the page's allocation unit: the
    // small system tables' have index id 0, the others' index id 1.
    if (family != 0 && Get16(page, 6) != (object > 13 ? 1 : 0)) continue;
    auto store = stores.find(object);
    if (store != stores.end()) rows[store->second] += UsableRows(page);
  }
  return rows;
}

const std::set<std::string> kNorthwindTables = {
    "Categories",  "CustomerCustomerDemo", "CustomerDemographics", "Customers", "EmployeeTerritories",
    "Employees",   "Order Details",        "Orders",               "Products",  "Region",
    "Shippers",    "Suppliers",            "Territories"};

bool IsPristineNorthwind(const std::string& name) {
  return name == "nw2008_pristine_thuyluv.bak" || name == "nw2005_NORTHWND_minatop3.bak" ||
         name == "nw2005_salmanshariff.bak";
}

void CheckEveryBackup(const fs::path& corpus, int mode) {
  const fs::path scratch = testing::MakeTempDir("scan-corpus");
  ScratchFolder::Set(ScratchFolder::BaseFor(scratch.string()));
  for (const fs::path& file : testing::BackupsIn(corpus)) {
    CDatabaseInfo info(file.string());
    std::size_t set_number = 0;
    for (const CSetName& set : info.Sets()) {
      ++set_number;
      SCOPED_TRACE(file.filename().string() + " set " + std::to_string(set_number));
      CQuorvelSQLParser engine;
      engine.ConfigureForSet(set);
      engine.ScanMode = mode;
      EXPECT_TRUE(engine.RunScan(file.string()));
      EXPECT_EQ(engine.GetErrorText(), "");

      const auto expected = CountRows(file, set, engine.VersionFamily);
      // A store whose allocation unit is numbered from the user range has no
      // page in the count above: the rows read must be the server's own count.
      std::map<std::uint32_t, std::int64_t> server_rows;
      if (engine.VersionFamily != 0)
        WalkSystemRows(*engine.SysTables2008().Find("SysRowSets"), nullptr, [&](const SystemRow& row) {
          const auto object = static_cast<std::uint32_t>(row.Int32("idmajor"));
          if (row.Int32("idminor") == (object > 13 ? 1 : 0)) server_rows[object] = row.Int64("rcrows");
        });
      for (std::size_t i = 0; i < engine.SystemStoreCount(); ++i) {
        TableStore& store = *engine.SystemStore(i);
        auto want = expected.find(store.Name());
        std::size_t rows = want == expected.end() ? 0 : want->second;
        const auto server = server_rows.find(engine.VersionFamily == 0 ? 0 : SystemStoreObjectId(engine.VersionFamily, i));
        if (rows == 0 && store.RowCount() != 0 && server != server_rows.end())
          rows = static_cast<std::size_t>(server->second);
        EXPECT_EQ(store.RowCount(), rows) << store.Name();
      }

      TableStore& objects = *engine.SystemStore(0);
      std::set<std::int32_t> ids;
      std::set<std::string> user_tables;
      for (std::size_t k = 0; k < objects.RowCount(); ++k) {
        const ROWS* row = mode == 0 ? &objects.MemoryRows()[k] : nullptr;
        if (mode != 0) objects.SelectRow(k);
        auto id = objects.GetColumnItem(row, "id");
        auto name = objects.GetColumnItem(row, "name");
        auto type = objects.GetColumnItem(row, engine.VersionFamily == 0 ? "xtype" : "type");
        ASSERT_TRUE(id && name && type);
        const std::int32_t value = I32(id->Value(), 0);
        EXPECT_TRUE(ids.insert(value).second) << "object " << value << " appears twice";
        const std::string type_text(type->Value().begin(), type->Value().end());
        if (type_text == "U ") user_tables.insert(Utf16ToUtf8(name->Value()));
      }
      // Differential sets and single stripes may miss the pages altogether.
      const bool partial = set.kind_code == 8 || file.filename().string().find("stripe") != std::string::npos;
      if (!partial) {
        EXPECT_FALSE(ids.empty());
      }
      if (IsPristineNorthwind(file.filename().string())) {
        for (const std::string& table : kNorthwindTables) EXPECT_TRUE(user_tables.count(table)) << table;
      }
    }
  }
  fs::remove_all(scratch);
}

TEST(CorpusScan, StandardScanStoresExactlyTheSystemRows) {
  VX_REQUIRE_CORPUS(corpus);
  CheckEveryBackup(corpus, 0);
}

TEST(CorpusScan, AdvancedScanStoresExactlyTheSystemRows) {
  VX_REQUIRE_CORPUS(corpus);
  CheckEveryBackup(corpus, 1);
}

// Backups where a count over every page disagreed with the scan's system
// stores. The scan is right on each: its rows are the server's own count of
// the table (SysRowSets), and `pages` names the rows it left out, on pages
// the PFS marks free. nw2008_variantschema's SysHobtcolumns holds no rows:
// the table has no rowset there, its three old pages are free, and the page
// of unit 13 of the user range (index id 256) belongs to another table.
// SysXprops in two of these backups has an allocation unit numbered from
// the user range: its pages are found through SysAllocUnits, all of them.
TEST(CorpusScan, PagesMatchesTheServersOwnCountsAndNamesWhatItLeftOut) {
  VX_REQUIRE_CORPUS(corpus);
  const struct {
    std::vector<std::string> files;
    std::vector<std::string> left_out;  // lines expected in the store table
  } cases[] = {
      {{"nw2008_variantschema_mikhailtarrasov.bak"},
       {"SysHobtcolumns\t0\t-\t407\ton 3 pages the PFS marks free", "SysXprops\t2093\t2093\t"}},
      {{"nw2008_pristine_thuyluv.bak"}, {"SysColPars\t682\t682\t", "SysObjValues\t235\t235\t"}},
      {{"dbatools2008r2_mediapassword.bak"}, {}},
      {{"dbatools2008r2_doublediff_full.bak"}, {}},
      {{"dbatools2008r2_locations_full.bak"}, {}},
      {{"dbatools2008r2_stripe1of2.bak", "dbatools2008r2_stripe2of2.bak"}, {}},
      {{"nw2008r2_victorcobden.bak"}, {"SysXprops\t9\t9\t"}},
      {{"test2008r2_hulang.bak"}, {}},
      {{"dbatools2016_restoretimeclean_full.bak"}, {"SysSchObjs\t2386\t2386\t"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"pages", (corpus / c.files[0]).string()};
    for (std::size_t i = 1; i < c.files.size(); ++i) {
      args.push_back("--with");
      args.push_back((corpus / c.files[i]).string());
    }
    const auto r = testing::RunCli(args);
    ASSERT_EQ(r.exit_code, 0) << c.files[0] << ": " << r.err;
    const std::string heading = "system store\trows\tserver's count\trows left out\twhy\n";
    const std::size_t table = r.out.find(heading);
    ASSERT_NE(table, std::string::npos) << r.out;
    // Every store with a count of the server's holds exactly that many rows.
    std::size_t compared = 0;
    for (std::size_t at = table + heading.size(); at < r.out.size();) {
      const std::size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      at = end == std::string::npos ? r.out.size() : end + 1;
      std::vector<std::string> fields;
      for (std::size_t from = 0, tab; from <= line.size(); from = tab + 1) {
        tab = line.find('\t', from);
        if (tab == std::string::npos) tab = line.size();
        fields.push_back(line.substr(from, tab - from));
      }
      ASSERT_EQ(fields.size(), 5u) << line;
      if (fields[2] == "-") continue;
      EXPECT_EQ(fields[1], fields[2]) << c.files[0] << ": " << line;
      ++compared;
    }
    EXPECT_GE(compared, 10u) << c.files[0];
    for (const std::string& line : c.left_out)
      EXPECT_NE(r.out.find("\n" + line), std::string::npos) << c.files[0] << ": " << line << "\n" << r.out;
  }
}

}  // namespace
}  // namespace vx
