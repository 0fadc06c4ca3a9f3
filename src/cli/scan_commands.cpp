// The inspection verbs of the page scan: "pages" (what the scan met) and
// "systable" (the rows of one system store).
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "cli/commands.h"
#include "cli/open_backup.h"
#include "engine/quorvel_sql_parser.h"
#include "support/text.h"

namespace vx::cli {

namespace {

std::string Hex(ByteSpan bytes) {
  std::string out = "0x";
  for (std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

std::string ValueText(const ITEM& item, std::uint32_t type_code) {
  if (item.IsNullMarker()) return "NULL";
  const ByteSpan v = item.Value();
  if (item.literal) return Escaped(Utf16ToUtf8(v));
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

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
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
    const auto counts = engine->Pages().TypeCounts();
    fmt::print("page type\tpages\n");
    for (std::size_t t = 0; t < counts.size(); ++t)
      if (counts[t] != 0) fmt::print("{}\t{}\n", t, counts[t]);
    fmt::print("superseded copies\t{}\n", engine->Pages().SupersededCount());
    fmt::print("system store\tpages\n");
    for (std::size_t i = 0; i < engine->SystemStoreCount(); ++i) {
      TableStore* store = engine->SystemStore(i);
      fmt::print("{}\t{}\n", store->Name(), store->ReadPageCount());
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
    TableStore* store = nullptr;
    for (std::size_t i = 0; i < engine->SystemStoreCount() && !store; ++i)
      if (SameName(engine->SystemStore(i)->Name(), opts->name)) store = engine->SystemStore(i);
    if (!store) {
      std::string names;
      for (std::size_t i = 0; i < engine->SystemStoreCount(); ++i)
        names += (i ? ", " : "") + engine->SystemStore(i)->Name();
      PrintError(fmt::format("no system table \"{}\" in this database; there are: {}", opts->name, names));
      return 1;
    }
    const ColumnDescriptorSet& columns = store->Columns();
    std::string line;
    for (std::size_t c = 0; c < columns.Count(); ++c) line += (c ? "\t" : "") + columns.names[c];
    fmt::print("{}\n", line);
    const std::size_t rows = store->RowCount();
    for (std::size_t k = 0; k < rows; ++k) {
      line.clear();
      if (store->StorageMode() == 0 && k < store->MemoryRows().size()) {
        const ROWS& row = store->MemoryRows()[k];
        for (std::size_t c = 0; c < columns.Count(); ++c) {
          if (c) line += '\t';
          line += c < row.items.size() ? ValueText(row.items[c], columns.type_codes[c]) : "NULL";
        }
      } else {
        store->SelectRow(k);
        for (std::size_t c = 0; c < columns.Count(); ++c) {
          if (c) line += '\t';
          auto item = store->GetColumnItem(nullptr, columns.names[c]);
          line += item ? ValueText(*item, columns.type_codes[c]) : "NULL";
        }
      }
      fmt::print("{}\n", line);
    }
    return 0;
  };
}

}  // namespace vx::cli
