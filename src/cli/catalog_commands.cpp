// The catalogue verbs: "objects" (every catalogued object with its tree
// label) and "columns" (one table's column descriptor as derived and saved
// in its descriptor file).
#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/open_backup.h"

namespace vx::cli {

namespace {

std::string Dump(const nlohmann::json& line) {
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    bool truncated = false;
    auto engine = ScanBackupSet(opts->file, opts->set, opts->advanced, nullptr, &truncated);
    if (!engine) return 1;
    // An empty list is never silent: no catalogue found means data lost.
    const bool none = engine->catalog().Objects().empty() && engine->catalog().UserTypeNames().empty();
    if (none) PrintError(fmt::format("{}: no catalogued object was found in this backup set", opts->file));
    for (const api::CatalogObject& o : engine->catalog().Objects()) {
      const auto& rows = o.row_count;
      if (opts->json) {
        nlohmann::json line = {{"label", o.Label()}, {"name", o.name},
                               {"schema", o.schema}, {"type", o.type_code},
                               {"id", o.id},         {"parent", o.parent_id},
                               {"rows", rows ? nlohmann::json(*rows) : nlohmann::json()}};
        if (!o.partitions.empty()) {
          nlohmann::json partitions = nlohmann::json::array();
          for (const api::PartitionCompression& p : o.partitions)
            partitions.push_back({{"partition", p.partition}, {"compression", api::DataCompressionName(p.compression)}});
          line["partitions"] = std::move(partitions);
        }
        fmt::print("{}\n", Dump(line));
      } else {
        fmt::print("{}\t{}\t{}\t{}\t{}\n", o.Label(), o.type_code, o.id, o.parent_id,
                   rows ? fmt::format("{}", *rows) : std::string("-"));
      }
    }
    // User data types are known by name only.
    for (const std::string& name : engine->catalog().UserTypeNames()) {
      if (opts->json) {
        nlohmann::json line = {{"label", name}, {"name", name},     {"schema", nullptr}, {"type", "UDT"},
                               {"id", nullptr}, {"parent", nullptr}, {"rows", nullptr}};
        fmt::print("{}\n", Dump(line));
      } else {
        fmt::print("{}\tUDT\t-\t-\t-\n", name);
      }
    }
    return none || truncated ? kExitIncomplete : kExitComplete;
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
    const api::CatalogObject* object = engine->catalog().FindTable(opts->table, false);
    if (!object) {
      PrintError(fmt::format("{}: no object \"{}\" in the catalogue", opts->file, opts->table));
      return 1;
    }
    auto schema = engine->Schema(object->id);
    if (!schema.ok()) {
      PrintError(fmt::format("{}: no column descriptor was written for \"{}\" (id {})", opts->file,
                             object->Label(), object->id));
      return 1;
    }
    fmt::print("name\ttype\tlength\tprecision\tscale\treference\tleaf offset\tbit\tseed\tincrement\n");
    for (const api::Column& c : schema->columns) {
      const std::string offset = c.place.leaf_offset ? fmt::format("{}", *c.place.leaf_offset) : "-";
      const std::string bit = c.place.bit_position ? fmt::format("{}", *c.place.bit_position) : "-";
      fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", c.name, c.type_code, c.max_length, c.precision,
                 c.scale, c.place.reference, offset, bit, c.identity_seed, c.identity_increment);
    }
    return 0;
  };
}

}  // namespace vx::cli
