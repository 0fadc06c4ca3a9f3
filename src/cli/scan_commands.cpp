// The inspection verbs of the page scan: "pages" (what the scan met) and
// "systable" (the rows of one system store).
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "cli/commands.h"
#include "cli/open_backup.h"
#include "api/value.h"
#include "support/text.h"

namespace vx::cli {

namespace {

std::string Hex(ByteSpan bytes) {
  std::string out = "0x";
  for (std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

std::string ValueText(const api::Value& value, std::uint32_t type_code) {
  if (!value.has_item() || value.item().IsNullMarker()) return "NULL";
  const ByteSpan v = value.Bytes();
  if (value.IsMarker()) return Escaped(Utf16ToUtf8(v));
  switch (type_code) {
    case 48:  // tinyint
      if (v.size() == 1) return fmt::format("{}", v[0]);
      break;
    case 104:  // bit
      if (v.size() == 1) return v[0] ? "1" : "0";
      break;
    case 52:  // smallint
      if (v.size() == 2) return fmt::format("{}", I16(v, 0));
      break;
    case 56:  // int
      if (v.size() == 4) return fmt::format("{}", I32(v, 0));
      break;
    case 127:  // bigint
      if (v.size() == 8) return fmt::format("{}", I64(v, 0));
      break;
    case 231:  // nvarchar, sysname
    case 239:  // nchar
      return Escaped(Utf16ToUtf8(v));
    default:
      break;
  }
  return Hex(v);
}

}  // namespace

VerbRunner AddPagesCommand(CLI::App& app) {
  struct Options {
    std::string file;
    std::size_t set = 1;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("pages", "Count the pages of a backup set by page type and system store");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("--set", opts->set, "Backup set number (1 = first)");

  return [opts]() -> int {
    RunScratch scratch("scan");
    auto engine = ScanBackupSet(opts->file, opts->set, false);
    if (!engine) return 1;
    const api::PageStatistics stats = engine->Pages();
    fmt::print("page type\tpages\n");
    for (std::size_t t = 0; t < stats.by_page_type.size(); ++t)
      if (stats.by_page_type[t] != 0) fmt::print("{}\t{}\n", t, stats.by_page_type[t]);
    fmt::print("superseded copies\t{}\n", stats.superseded_copies);
    fmt::print("system store\tpages\n");
    for (const auto& store : stats.system_stores) fmt::print("{}\t{}\n", store.name, store.pages);
    // Rows read against the server's own count, and what the scan did not
    // take, so a count made from every page can be matched: rows on pages
    // the PFS marks free (the server no longer uses them).
    fmt::print("system store\trows\tserver's count\trows left out\twhy\n");
    for (const auto& store : stats.system_stores) {
      const std::string server = store.server_rows ? std::to_string(*store.server_rows) : "-";
      const std::string why =
          store.free_pages_left_out == 0
              ? std::string("-")
              : fmt::format("on {} {} the PFS marks free", store.free_pages_left_out,
                            store.free_pages_left_out == 1 ? "page" : "pages");
      fmt::print("{}\t{}\t{}\t{}\t{}\n", store.name, store.rows, server, store.rows_left_out, why);
    }
    return 0;
  };
}

VerbRunner AddSystableCommand(CLI::App& app) {
  struct Options {
    std::string file;
    std::string name;
    std::size_t set = 1;
    bool advanced = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("systable", "Print the rows of one system table of a backup set");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("NAME", opts->name, "System table (SysSchObjs, SysObjects, ...)")->required();
  cmd->add_option("--set", opts->set, "Backup set number (1 = first)");
  cmd->add_flag("--advanced", opts->advanced, "Keep the rows in row files while scanning");

  return [opts]() -> int {
    RunScratch scratch("scan");
    auto engine = ScanBackupSet(opts->file, opts->set, opts->advanced);
    if (!engine) return 1;
    auto store = engine->OpenSystemTable(opts->name);
    if (!store.ok()) {
      std::string names;
      for (const std::string& name : engine->SystemTableNames()) names += (names.empty() ? "" : ", ") + name;
      PrintError(fmt::format("no system table \"{}\" in this database; there are: {}", opts->name, names));
      return 1;
    }
    api::RowCursor& rows = **store;
    const api::TableSchema& schema = rows.schema();
    std::string line;
    for (std::size_t c = 0; c < schema.ColumnCount(); ++c) line += (c ? "\t" : "") + schema.columns[c].name;
    fmt::print("{}\n", line);
    while (rows.Next()) {
      const api::Row row = rows.row();
      line.clear();
      for (std::size_t c = 0; c < schema.ColumnCount(); ++c) {
        if (c) line += '\t';
        line += c < row.size() ? ValueText(row[c], schema.columns[c].type_code) : "NULL";
      }
      fmt::print("{}\n", line);
    }
    return 0;
  };
}

}  // namespace vx::cli
