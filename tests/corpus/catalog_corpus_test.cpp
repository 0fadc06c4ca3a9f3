// The object catalogue and the column descriptors of the real backups,
// against the creation scripts of the sample databases.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "backup/database_info.h"
#include "catalog/column_descriptor_file.h"
#include "catalog/column_info.h"
#include "catalog/column_name_index.h"
#include "corpus/corpus_dir.h"
#include "corpus/creation_script.h"
#include "corpus/stripe_check.h"
#include "engine/quorvel_sql_parser.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What one scan made of a backup set: the catalogue and, per user table,
// its loaded descriptor written out as text.
struct Catalogue {
  bool scanned = false;
  bool stripe = false;  // one stripe of several (see LacksFirstPages)
  int family = 0;
  std::vector<std::string> names, types;
  std::vector<std::uint32_t> ids, owners, parents;
  std::map<std::uint32_t, std::string> owner_names;
  std::map<std::uint32_t, std::int64_t> row_counts;
  std::vector<std::string> user_types;
  std::map<std::uint32_t, std::unique_ptr<vx::TableStore>> tables;  // "U " objects with a descriptor file

  std::string Schema(std::size_t k) const {
    auto it = owner_names.find(owners[k]);
    return it == owner_names.end() ? "dbo" : it->second;
  }
  std::vector<std::size_t> Find(const std::string& name, const std::string& type) const {
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == name && types[k] == type) found.push_back(k);
    return found;
  }
};

std::string Describe(const vx::TableStore& t) {
  const auto& c = t.Columns();
  const auto& p = t.Physical();
  std::string s;
  for (std::size_t i = 0; i < c.Count(); ++i)
    s += fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{};", c.names[i], c.type_codes[i], c.max_lengths[i],
                     c.column_ids[i], c.physical_refs[i], c.precisions[i], c.scales[i], c.read_flags[i],
                     t.IdentitySeeds()[i], t.IdentityIncrements()[i]);
  for (std::size_t i = 0; i < p.ids.size(); ++i)
    s += fmt::format("[{}:{}:{}]", p.ids[i], p.leaf_offsets[i], p.bit_positions[i]);
  return s + fmt::format("au={}", t.InRowAllocationUnit());
}

Catalogue ScanCatalogue(const fs::path& file, std::size_t set, bool advanced) {
  Catalogue out;
  vx::CDatabaseInfo info(file.string());
  if (set >= info.Sets().size()) return out;
  const fs::path scratch = vx::testing::MakeTempDir("catalog-corpus");
  vx::ScratchFolder::Set(vx::ScratchFolder::BaseFor(scratch.string()));
  {
    vx::CQuorvelSQLParser engine;
    engine.ConfigureForSet(info.Sets()[set]);
    engine.ScanMode = advanced ? 1 : 0;
    out.scanned = engine.RunScan(file.string());
    out.stripe = vx::testing::LacksFirstPages(engine);
    out.family = engine.VersionFamily;
    out.names = engine.ObjectNames();
    out.types = engine.ObjectTypes();
    out.ids = engine.ObjectIds();
    out.owners = engine.OwnerIds();
    out.parents = engine.ParentIds();
    out.owner_names = engine.OwnerNames();
    out.row_counts = engine.RowCounts();
    out.user_types = engine.UserTypeNames();
    for (std::size_t k = 0; k < out.ids.size(); ++k) {
      if (out.types[k] != "U ") continue;
      auto table = std::make_unique<vx::TableStore>("usertable");
      if (vx::LoadColumnDescriptor(*table, vx::ColumnInfoFilePath(out.ids[k])))
        out.tables[out.ids[k]] = std::move(table);
    }
  }
  vx::CFileManager().DeleteFolderTree(scratch.string());
  return out;
}

// `made_up` names the columns ("Table.Column") whose name the backup does
// not hold, with the name given in its stead.
void ExpectColumnsAsScripted(const Catalogue& cat, const vx::testing::CreationScript& script,
                             const std::string& file, const std::map<std::string, std::string>& made_up = {}) {
  for (const auto& table : script.tables) {
    SCOPED_TRACE(file + ": " + table.name);
    const auto found = cat.Find(table.name, "U ");
    ASSERT_EQ(found.size(), 1u);
    const auto it = cat.tables.find(cat.ids[found[0]]);
    ASSERT_NE(it, cat.tables.end()) << "no descriptor file";
    const vx::TableStore& t = *it->second;
    const auto& c = t.Columns();
    ASSERT_EQ(c.Count(), table.columns.size());
    for (std::size_t i = 0; i < c.Count(); ++i) {
      const auto& want = table.columns[i];
      const auto stored = vx::testing::StoredTypeOf(want, script);
      SCOPED_TRACE(want.name);
      const auto other = made_up.find(table.name + "." + want.name);
      EXPECT_EQ(c.names[i], other == made_up.end() ? want.name : other->second);
      EXPECT_EQ(c.type_codes[i], stored.type_code);
      EXPECT_EQ(c.max_lengths[i], stored.max_length);
      EXPECT_EQ(c.precisions[i], stored.precision);
      EXPECT_EQ(c.scales[i], stored.scale);
      EXPECT_EQ(t.IdentitySeeds()[i], want.seed);
      EXPECT_EQ(t.IdentityIncrements()[i], want.increment);
    }
  }
}

void ExpectEachOnce(const Catalogue& cat, const std::set<std::string>& names, const std::string& type,
                    const std::string& file) {
  for (const std::string& name : names) {
    const auto found = cat.Find(name, type);
    EXPECT_EQ(found.size(), 1u) << file << ": " << type << " " << name;
    for (std::size_t k : found) EXPECT_EQ(cat.Schema(k), "dbo") << file << ": " << name;
  }
}

// Backups the manifest marks incomplete (one stripe of several): their
// system tables lack pages, so some tables cannot be described.
std::set<std::string> IncompleteBackups(const fs::path& corpus) {
  std::set<std::string> names;
  std::ifstream in(corpus / "manifest.tsv");
  std::string line;
  while (std::getline(in, line))
    if (line.find("INCOMPLETE") != std::string::npos) names.insert(line.substr(0, line.find('\t')));
  return names;
}

// The catalogue of `from` without the stores left out: what a stripe that
// lacks their pages gives (standard scan: the rows are in memory).
std::unique_ptr<vx::CQuorvelSysTables2008> Without(vx::CQuorvelSysTables2008& from,
                                                   const std::set<std::string>& left_out) {
  auto to = std::make_unique<vx::CQuorvelSysTables2008>();
  for (std::size_t i = 0; i < from.StoreCount(); ++i) {
    if (left_out.count(from.Store(i).Name()) != 0) continue;
    for (const vx::ROWS& row : from.Store(i).MemoryRows()) {
      std::vector<vx::ITEM> copy = row.items;
      to->Store(i).StoreRow(std::move(copy), 0, "");
    }
  }
  return to;
}

// The names in the leaf pages of SysColPars' name index.
vx::ColumnNameIndex IndexedNames(vx::CQuorvelSQLParser& engine) {
  vx::ColumnNameIndex names;
  const std::uint64_t unit = vx::ColumnNameIndexUnit(engine.SysTables2008(), nullptr);
  std::vector<std::uint8_t> page(vx::kPageSize);
  for (std::size_t k = 0; k < engine.Directory().Size(); ++k) {
    if (engine.Directory().object_ids[k] != static_cast<std::uint32_t>(unit >> 16) ||
        !engine.ReadRawPage(engine.Directory().page_numbers[k], page))
      continue;
    vx::RestoreTornBits(page);
    vx::ReadColumnNameIndexPage(page, unit, names);
  }
  return names;
}

// The descriptor files of the catalogue's user tables, loaded.
std::map<std::uint32_t, std::unique_ptr<vx::TableStore>> UserTableDescriptors(const vx::CQuorvelSQLParser& engine) {
  std::map<std::uint32_t, std::unique_ptr<vx::TableStore>> out;
  for (std::size_t k = 0; k < engine.ObjectIds().size(); ++k) {
    if (engine.ObjectTypes()[k] != "U ") continue;
    auto table = std::make_unique<vx::TableStore>("usertable");
    if (vx::LoadColumnDescriptor(*table, vx::ColumnInfoFilePath(engine.ObjectIds()[k])))
      out[engine.ObjectIds()[k]] = std::move(table);
  }
  return out;
}

}  // namespace

TEST(CorpusCatalogue, PristineNorthwindHoldsEveryScriptedObjectAndColumn) {
  VX_REQUIRE_CORPUS(corpus);
  const auto script = vx::testing::ReadCreationScript(corpus / "truth" / "instnwnd.sql");
  ASSERT_EQ(script.tables.size(), 13u);
  for (const char* name : {"nw2008_pristine_thuyluv.bak", "nw2005_NORTHWND_minatop3.bak",
                           "nw2005_salmanshariff.bak"}) {
    const Catalogue cat = ScanCatalogue(corpus / name, 0, false);
    ASSERT_TRUE(cat.scanned) << name;
    std::set<std::string> tables;
    for (const auto& t : script.tables) tables.insert(t.name);
    ExpectEachOnce(cat, tables, "U ", name);
    ExpectEachOnce(cat, script.views, "V ", name);
    ExpectEachOnce(cat, script.procedures, "P ", name);
    // Every named constraint appears once, whatever its kind.
    for (const std::string& constraint : script.named_constraints) {
      std::size_t n = 0;
      for (const char* type : {"PK", "UQ", "F ", "C ", "D "}) n += cat.Find(constraint, type).size();
      EXPECT_EQ(n, 1u) << name << ": " << constraint;
    }
    ExpectColumnsAsScripted(cat, script, name);
    const auto orders = cat.Find("Orders", "U ");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(cat.row_counts.at(cat.ids[orders[0]]), 830);
  }
}

TEST(CorpusCatalogue, PubsListsTablesUserTypesViewsAndProcedures) {
  VX_REQUIRE_CORPUS(corpus);
  const auto script = vx::testing::ReadCreationScript(corpus / "truth" / "instpubs.sql");
  ASSERT_EQ(script.tables.size(), 11u);
  ASSERT_EQ(script.user_types, (std::set<std::string>{"empid", "id", "tid"}));
  for (const char* name : {"pubs2012_ugr95.bak", "pubs2012_dwipnandi.bak"}) {
    const Catalogue cat = ScanCatalogue(corpus / name, 0, false);
    ASSERT_TRUE(cat.scanned) << name;
    std::set<std::string> tables;
    for (const auto& t : script.tables) tables.insert(t.name);
    ExpectEachOnce(cat, tables, "U ", name);
    ExpectEachOnce(cat, script.views, "V ", name);
    ExpectEachOnce(cat, script.procedures, "P ", name);
    ExpectEachOnce(cat, script.triggers, "TR", name);
    std::multiset<std::string> types(cat.user_types.begin(), cat.user_types.end());
    EXPECT_EQ(types, (std::multiset<std::string>{"empid", "id", "tid"})) << name;
    ExpectColumnsAsScripted(cat, script, name);
  }
}

// Every user table of every backup set gets a descriptor file; from 2005
// on every column is placed through the catalogue; both scan modes agree.
TEST(CorpusCatalogue, EveryUserTableIsDescribedAndPlacedInBothScanModes) {
  VX_REQUIRE_CORPUS(corpus);
  const std::set<std::string> incomplete = IncompleteBackups(corpus);
  for (const fs::path& file : vx::testing::BackupsIn(corpus)) {
    vx::CDatabaseInfo info(file.string());
    for (std::size_t set = 0; set < info.Sets().size(); ++set) {
      SCOPED_TRACE(fmt::format("{} set {}", file.filename().string(), set + 1));
      const Catalogue standard = ScanCatalogue(file, set, false);
      if (!standard.scanned) continue;  // refused before the catalogue (e.g. compressed)
      const bool whole = incomplete.count(file.filename().string()) == 0 && !standard.stripe;
      const Catalogue advanced = ScanCatalogue(file, set, true);
      EXPECT_EQ(standard.names, advanced.names);
      EXPECT_EQ(standard.types, advanced.types);
      EXPECT_EQ(standard.ids, advanced.ids);
      EXPECT_EQ(standard.owner_names, advanced.owner_names);
      EXPECT_EQ(standard.row_counts, advanced.row_counts);
      EXPECT_EQ(standard.user_types, advanced.user_types);
      for (std::size_t k = 0; k < standard.ids.size(); ++k) {
        if (standard.types[k] != "U ") continue;
        // The trace maps of newer servers are catalogued as user tables but
        // keep their columns elsewhere; the object tree leaves them out.
        const std::string label = standard.Schema(k) + "." + standard.names[k];
        if (label == "sys.trace_xe_action_map" || label == "sys.trace_xe_event_map") continue;
        const std::uint32_t id = standard.ids[k];
        const auto s = standard.tables.find(id);
        const auto a = advanced.tables.find(id);
        if (s == standard.tables.end() || a == advanced.tables.end()) {
          EXPECT_EQ(s == standard.tables.end(), a == advanced.tables.end()) << label;
          if (whole)
            ADD_FAILURE() << label << " has no descriptor file (standard " << (s != standard.tables.end())
                        << ", advanced " << (a != advanced.tables.end()) << ")";
          continue;
        }
        EXPECT_EQ(Describe(*s->second), Describe(*a->second)) << standard.names[k];
        if (standard.family == 0 || !whole) continue;
        const auto& c = s->second->Columns();
        const auto& p = s->second->Physical();
        for (std::size_t i = 0; i < c.Count(); ++i) {
          const std::uint32_t column_id = c.column_ids[i];
          if (column_id < 1 || column_id > c.physical_refs.size()) {
            ADD_FAILURE() << label << "." << c.names[i] << ": column id " << column_id << " has no reference";
            continue;
          }
          const std::int16_t ref = c.physical_refs[column_id - 1];
          EXPECT_NE(ref, -1) << label << "." << c.names[i];
          EXPECT_TRUE(ref == 0 || std::find(p.ids.begin(), p.ids.end(), static_cast<std::uint32_t>(ref)) != p.ids.end())
              << label << "." << c.names[i];
        }
      }
    }
  }
}

// One stripe of a striped backup: the file holds no SysRowSets page and
// none of the user tables' SysColPars rows; their rowsets, allocation
// units and most of the name index are there. The script is probably the
// one that made the database; only PHONG.DiaChi's name was on a page of
// the other stripe.
TEST(CorpusCatalogue, QlnvStripeDescribesEveryScriptedTable) {
  VX_REQUIRE_CORPUS(corpus);
  const auto script = vx::testing::ReadCreationScript(corpus / "truth" / "qlnv_codeQLNV1.sql");
  ASSERT_EQ(script.tables.size(), 4u);
  for (const bool advanced : {false, true}) {
    SCOPED_TRACE(advanced ? "advanced" : "standard");
    const Catalogue cat = ScanCatalogue(corpus / "qlnv2008_small_yennho.bak", 0, advanced);
    ASSERT_TRUE(cat.scanned);
    EXPECT_TRUE(cat.stripe);
    EXPECT_TRUE(cat.row_counts.empty());  // they live in SysRowSets alone
    std::set<std::string> tables;
    for (const auto& t : script.tables) tables.insert(t.name);
    ExpectEachOnce(cat, tables, "U ", "qlnv");
    ExpectEachOnce(cat, {"KHOA"}, "PK", "qlnv");
    ExpectColumnsAsScripted(cat, script, "qlnv", {{"PHONG.DiaChi", "Column3"}});
    std::size_t described = 0;
    for (std::size_t k = 0; k < cat.ids.size(); ++k)
      if (cat.types[k] == "U ") described += cat.tables.count(cat.ids[k]);
    EXPECT_EQ(described, 5u);  // and sysdiagrams
  }
}

namespace {

// One whole backup set of 2005 or later, scanned, then described again
// from its catalogue without SysRowSets (and from 2008 without SysColPars).
void CompareWithoutRowsetsAndColumnRows(const fs::path& file, const vx::CSetName& set, std::size_t& compared) {
  vx::CQuorvelSQLParser engine;
  engine.ConfigureForSet(set);
  if (!engine.RunScan(file.string()) || engine.VersionFamily == 0 || vx::testing::LacksFirstPages(engine)) return;
  const auto whole = UserTableDescriptors(engine);
  const bool from_2008 = engine.VersionFamily == 2;
  const auto stripped = Without(engine.SysTables2008(), from_2008 ? std::set<std::string>{"SysRowSets", "SysColPars"}
                                                                 : std::set<std::string>{"SysRowSets"});
  vx::ColumnBuildContext context;
  context.indexed_names = IndexedNames(engine);
  ASSERT_TRUE(from_2008 ? vx::BuildColumnInfo2008(*stripped, context) : vx::BuildColumnInfo2005(*stripped, context));
  const auto rebuilt = UserTableDescriptors(engine);
  for (const auto& [id, before] : whole) {
    SCOPED_TRACE(fmt::format("object {}", id));
    const auto it = rebuilt.find(id);
    ASSERT_NE(it, rebuilt.end());
    const vx::TableStore& after = *it->second;
    ++compared;
    if (!from_2008) {
      EXPECT_EQ(Describe(after), Describe(*before));
      continue;
    }
    EXPECT_EQ(after.InRowAllocationUnit(), before->InRowAllocationUnit());
    EXPECT_EQ(after.Physical().ids, before->Physical().ids);
    EXPECT_EQ(after.Physical().leaf_offsets, before->Physical().leaf_offsets);
    EXPECT_EQ(after.Physical().bit_positions, before->Physical().bit_positions);
    const auto& b = before->Columns();
    const auto& a = after.Columns();
    std::size_t stored = 0;
    for (std::size_t i = 0; i < b.Count(); ++i) {
      const std::uint32_t column_id = b.column_ids[i];
      // -1: not placed; 0: not stored (a computed column the server works out).
      const bool has_storage = column_id >= 1 && column_id <= b.physical_refs.size() &&
                               b.physical_refs[column_id - 1] != -1 && b.physical_refs[column_id - 1] != 0;
      const auto j = static_cast<std::size_t>(std::find(a.column_ids.begin(), a.column_ids.end(), column_id) -
                                              a.column_ids.begin());
      if (!has_storage) {
        EXPECT_EQ(j, a.Count()) << b.names[i] << " has no storage";
        continue;
      }
      ++stored;
      ASSERT_LT(j, a.Count()) << b.names[i];
      EXPECT_EQ(a.names[j], b.names[i]);
      // hierarchyid, geometry and geography are known by their user type,
      // which only the column row holds; the rowset stores them as varbinary.
      constexpr std::uint32_t kFirstClrType = 128, kLastClrType = 130, kVarbinary = 165;
      const bool clr = b.type_codes[i] >= kFirstClrType && b.type_codes[i] <= kLastClrType;
      EXPECT_EQ(a.type_codes[j], clr ? kVarbinary : b.type_codes[i]) << b.names[i];
      EXPECT_EQ(a.max_lengths[j], b.max_lengths[i]) << b.names[i];
      EXPECT_EQ(a.precisions[j], b.precisions[i]) << b.names[i];
      EXPECT_EQ(a.scales[j], b.scales[i]) << b.names[i];
      EXPECT_EQ(a.physical_refs[column_id - 1], b.physical_refs[column_id - 1]) << b.names[i];
    }
    EXPECT_EQ(a.Count(), stored);
  }
}

}  // namespace

// In whole backups of 2005 and later, the stand-ins a stripe relies on give
// what the catalogue gives: without SysRowSets (and from 2008 without
// SysColPars) every user table is described as before, each stored column
// with its name, type and place; only identities and columns without
// storage (computed) are not known.
TEST(CorpusCatalogue, WithoutRowsetsAndColumnRowsTablesAreDescribedAlike) {
  VX_REQUIRE_CORPUS(corpus);
  const std::set<std::string> incomplete = IncompleteBackups(corpus);
  std::size_t compared = 0;
  for (const fs::path& file : vx::testing::BackupsIn(corpus)) {
    if (incomplete.count(file.filename().string()) != 0) continue;
    vx::CDatabaseInfo info(file.string());
    for (std::size_t set = 0; set < info.Sets().size(); ++set) {
      if (info.Sets()[set].kind_code != 4) continue;  // differential sets lack pages too
      SCOPED_TRACE(fmt::format("{} set {}", file.filename().string(), set + 1));
      const fs::path scratch = vx::testing::MakeTempDir("catalog-stripped");
      vx::ScratchFolder::Set(vx::ScratchFolder::BaseFor(scratch.string()));
      CompareWithoutRowsetsAndColumnRows(file, info.Sets()[set], compared);
      vx::CFileManager().DeleteFolderTree(scratch.string());
    }
  }
  EXPECT_GT(compared, 200u);
}

// One stripe of a striped backup that holds the catalogue entries of its
// tables but none of their columns: their SysColPars rows, SysRSCols rows
// and SysIdxStats rows are all on pages of the other stripe (the leaf chains
// of those tables run into pages the file lacks). No layout is made up.
TEST(CorpusCatalogue, HotelStripeHoldsNoColumnsOfItsTables) {
  VX_REQUIRE_CORPUS(corpus);
  const std::set<std::string> tables = {
      "__EFMigrationsHistory", "AspNetRoles", "AspNetUsers", "AspNetRoleClaims", "AspNetUserClaims", "AspNetUserLogins",
      "AspNetUserRoles",       "AspNetUserTokens", "Customers", "Guests",       "Hotels",           "Promotions",
      "RoomTypes",             "Payments",    "Rooms",       "Bookings",         "RoomsGuests"};
  for (const bool advanced : {false, true}) {
    SCOPED_TRACE(advanced ? "advanced" : "standard");
    const Catalogue cat = ScanCatalogue(corpus / "hotel2022_ldlalov.bak", 0, advanced);
    ASSERT_TRUE(cat.scanned);
    EXPECT_TRUE(cat.stripe);
    ExpectEachOnce(cat, tables, "U ", "hotel");
    EXPECT_TRUE(cat.tables.empty());
    EXPECT_TRUE(cat.row_counts.empty());
  }
}
