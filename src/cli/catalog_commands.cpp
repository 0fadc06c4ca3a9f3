// The catalogue verbs: "objects" (every catalogued object with its tree
// label) and "columns" (one table's column descriptor as derived and saved
// in its descriptor file).
#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "catalog/column_descriptor_file.h"
#include "cli/commands.h"
#include "cli/open_backup.h"
#include "engine/quorvel_sql_parser.h"

namespace vx::cli {

namespace {

std::optional<std::int64_t> RowsOf(const CQuorvelSQLParser& engine, std::uint32_t id) {
  const auto it = engine.m_mapRowCounts.find(id);
  if (it == engine.m_mapRowCounts.end()) return std::nullopt;
  return it->second;
}

std::string Dump(const nlohmann::json& line) {
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The catalogue entry a TABLE argument names: a label first, then a bare
// name; user tables win over other objects of the same name.
std::optional<std::size_t> FindTable(const CQuorvelSQLParser& engine, const std::string& wanted) {
  std::optional<std::size_t> by_label, by_name;
  auto better = [&](std::optional<std::size_t>& slot, std::size_t k) {
    if (!slot || (engine.m_arrObjectTypes[*slot] != "U " && engine.m_arrObjectTypes[k] == "U ")) slot = k;
  };
  for (std::size_t k = 0; k < engine.m_arrObjectNames.size(); ++k) {
    if (LabelOf(engine, k) == wanted) better(by_label, k);
    if (engine.m_arrObjectNames[k] == wanted) better(by_name, k);
  }
  return by_label ? by_label : by_name;
}

// Where the decoder finds a column: its reference and, through it, the
// physical column's leaf offset and bit position.
struct FoundPlace {
  std::int32_t reference = 0;
  std::optional<std::size_t> physical;
};

FoundPlace PlaceOf(const TableStore& table, std::size_t i, int version_family) {
  const ColumnDescriptorSet& c = table.Columns();
  FoundPlace place;
  const std::uint32_t id = c.column_ids[i];
  if (version_family != 0) {
    if (id != 0 && id <= c.physical_refs.size()) place.reference = c.physical_refs[id - 1];
  } else {
    place.reference = c.physical_refs[i];
  }
  if (place.reference != 0 && place.reference != -1) {
    const PhysicalColumns& p = table.Physical();
    for (std::size_t k = 0; k < p.ids.size(); ++k) {
      if (static_cast<std::int64_t>(p.ids[k]) == place.reference) {
        place.physical = k;
        break;
      }
    }
  }
  return place;
}

}  // namespace

VerbRunner AddObjectsCommand(CLI::App& app) {
  struct Options {
    std::string file;
    std::size_t set = 1;
    bool advanced = false;
    bool json = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("objects", "List the objects of a backup set's database");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("--set", opts->set, "Backup set number (1 = first)");
  cmd->add_flag("--advanced", opts->advanced, "Keep the system rows in row files while scanning");
  cmd->add_flag("--json", opts->json, "One JSON object per line");

  return [opts]() -> int {
    RunScratch scratch("catalog");
    auto engine = ScanBackupSet(opts->file, opts->set, opts->advanced);
    if (!engine) return 1;
    const CQuorvelSQLParser& e = *engine;
    for (std::size_t k = 0; k < e.m_arrObjectNames.size(); ++k) {
      const std::uint32_t id = e.m_lstObjectIds[k];
      const auto rows = RowsOf(e, id);
      if (opts->json) {
        nlohmann::json line = {{"label", LabelOf(e, k)},  {"name", e.m_arrObjectNames[k]},
                               {"schema", SchemaOf(e, k)}, {"type", e.m_arrObjectTypes[k]},
                               {"id", id},                {"parent", e.m_lstParentIds[k]},
                               {"rows", rows ? nlohmann::json(*rows) : nlohmann::json()}};
        fmt::print("{}\n", Dump(line));
      } else {
        fmt::print("{}\t{}\t{}\t{}\t{}\n", LabelOf(e, k), e.m_arrObjectTypes[k], id, e.m_lstParentIds[k],
                   rows ? fmt::format("{}", *rows) : std::string("-"));
      }
    }
    // User data types are known by name only.
    for (const std::string& name : e.m_arrUserTypeNames) {
      if (opts->json) {
        nlohmann::json line = {{"label", name}, {"name", name},     {"schema", nullptr}, {"type", "UDT"},
                               {"id", nullptr}, {"parent", nullptr}, {"rows", nullptr}};
        fmt::print("{}\n", Dump(line));
      } else {
        fmt::print("{}\tUDT\t-\t-\t-\n", name);
      }
    }
    return 0;
  };
}

VerbRunner AddColumnsCommand(CLI::App& app) {
  struct Options {
    std::string file;
    std::string table;
    std::size_t set = 1;
    bool advanced = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("columns", "Print the column descriptor derived for one table");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("TABLE", opts->table, "Table label (dbo.Customers) or bare name")->required();
  cmd->add_option("--set", opts->set, "Backup set number (1 = first)");
  cmd->add_flag("--advanced", opts->advanced, "Keep the system rows in row files while scanning");

  return [opts]() -> int {
    RunScratch scratch("catalog");
    auto engine = ScanBackupSet(opts->file, opts->set, opts->advanced);
    if (!engine) return 1;
    const auto k = FindTable(*engine, opts->table);
    if (!k) {
      PrintError(fmt::format("{}: no object \"{}\" in the catalogue", opts->file, opts->table));
      return 1;
    }
    const std::uint32_t id = engine->m_lstObjectIds[*k];
    TableStore table("usertable");
    if (!LoadColumnDescriptor(table, ColumnInfoFilePath(id))) {
      PrintError(fmt::format("{}: no column descriptor was written for \"{}\" (id {})", opts->file,
                             LabelOf(*engine, *k), id));
      return 1;
    }
    const ColumnDescriptorSet& c = table.Columns();
    const PhysicalColumns& p = table.Physical();
    fmt::print("name\ttype\tlength\tprecision\tscale\treference\tleaf offset\tbit\tseed\tincrement\n");
    for (std::size_t i = 0; i < c.Count(); ++i) {
      const FoundPlace place = PlaceOf(table, i, engine->VersionFamily);
      const std::string offset = place.physical ? fmt::format("{}", p.leaf_offsets[*place.physical]) : "-";
      const std::string bit = place.physical ? fmt::format("{}", p.bit_positions[*place.physical]) : "-";
      const std::int32_t seed = i < table.IdentitySeeds().size() ? table.IdentitySeeds()[i] : 0;
      const std::int32_t increment = i < table.IdentityIncrements().size() ? table.IdentityIncrements()[i] : 0;
      fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", c.names[i], c.type_codes[i], c.max_lengths[i],
                 c.precisions[i], c.scales[i], place.reference, offset, bit, seed, increment);
    }
    return 0;
  };
}

}  // namespace vx::cli
