// The object catalogue and the column descriptors of the real backups,
// against the creation scripts of the sample databases.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <memory>

#include "backup/database_info.h"
#include "catalog/column_descriptor_file.h"
#include "corpus/corpus_dir.h"
#include "corpus/creation_script.h"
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

void ExpectColumnsAsScripted(const Catalogue& cat, const vx::testing::CreationScript& script,
                             const std::string& file) {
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
      EXPECT_EQ(c.names[i], want.name);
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
    const bool whole = incomplete.count(file.filename().string()) == 0;
    vx::CDatabaseInfo info(file.string());
    for (std::size_t set = 0; set < info.Sets().size(); ++set) {
      SCOPED_TRACE(fmt::format("{} set {}", file.filename().string(), set + 1));
      const Catalogue standard = ScanCatalogue(file, set, false);
      if (!standard.scanned) continue;  // refused before the catalogue (e.g. compressed)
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
