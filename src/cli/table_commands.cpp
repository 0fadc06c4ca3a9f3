// The table verbs: "rows" (one grid page of a table, as the grid shows it)
// and "export" (every row of a table, or of every user table, as CSV or
// JSON Lines), plus the global code page option.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "cli/commands.h"
#include "cli/open_backup.h"
#include "engine/quorvel_sql_parser.h"
#include "records/record_grid.h"
#include "records/table_export.h"
#include "support/code_page.h"

namespace vx::cli {

namespace {

std::uint32_t g_code_page = kDefaultCodePage;

bool IsUserTable(const CQuorvelSQLParser& engine, std::size_t k) { return engine.m_arrObjectTypes[k] == "U "; }

// The user table a TABLE argument names: a tree label first, then a bare name.
std::optional<std::size_t> FindUserTable(const CQuorvelSQLParser& engine, const std::string& wanted) {
  std::optional<std::size_t> by_name;
  for (std::size_t k = 0; k < engine.m_arrObjectNames.size(); ++k) {
    if (!IsUserTable(engine, k)) continue;
    if (LabelOf(engine, k) == wanted) return k;
    if (!by_name && engine.m_arrObjectNames[k] == wanted) by_name = k;
  }
  return by_name;
}

std::optional<std::size_t> FindOrComplain(const CQuorvelSQLParser& engine, const std::string& wanted) {
  auto k = FindUserTable(engine, wanted);
  if (!k) {
    std::string names;
    for (std::size_t j = 0; j < engine.m_arrObjectNames.size(); ++j)
      if (IsUserTable(engine, j)) names += (names.empty() ? "" : ", ") + LabelOf(engine, j);
    PrintError(fmt::format("no user table \"{}\" in this database; there are: {}", wanted,
                           names.empty() ? "none" : names));
  }
  return k;
}

// The grid of the command line: keeps the lines of the grid page shown.
class TextGrid : public CRecordGrid {
 public:
  std::size_t ItemCount() const override { return lines_.size(); }
  void AddLine(std::vector<std::string>&& texts) override { lines_.push_back(std::move(texts)); }
  void Clear() override { lines_.clear(); }
  void SetColumns(const std::vector<std::string>& headings) override { headings_ = headings; }
  void SetPaging(std::int32_t page_index, bool more_records) override {
    page_index_ = page_index;
    more_ = more_records;
  }

  const std::vector<std::vector<std::string>>& Lines() const { return lines_; }
  const std::vector<std::string>& Headings() const { return headings_; }
  std::int32_t PageIndex() const { return page_index_; }
  bool More() const { return more_; }

 private:
  std::vector<std::vector<std::string>> lines_;
  std::vector<std::string> headings_;
  std::int32_t page_index_ = 0;
  bool more_ = false;
};

struct ExportTarget {
  std::FILE* out;
  ExportFormat format;
};

// Saves every row of table k through the exporter; the row count or nothing.
std::optional<std::uint64_t> ExportTable(CQuorvelSQLParser& engine, std::size_t k, const ExportTarget& target) {
  CTableExporter exporter(target.out, target.format);
  engine.IsSaving = true;
  // The exporter reads large values through RandomAccessFile: they may stay in memory.
  engine.KeepLargeValuesInMemory = true;
  bool began = false;
  engine.SaveTableSchema = [&](const std::string&, TableStore& table) {
    exporter.Begin(table.Columns());
    began = true;
    return true;
  };
  engine.SaveRow = [&](std::vector<ITEM>&& row, TableStore&) {
    exporter.WriteRow(row);
    return exporter.Ok();
  };
  const bool opened = engine.ProcessTable(LabelOf(engine, k), nullptr, engine.m_lstObjectIds[k], false);
  engine.IsSaving = false;
  engine.KeepLargeValuesInMemory = false;
  engine.SaveRow = nullptr;
  engine.SaveTableSchema = nullptr;
  if (!opened || !began) {
    PrintError(fmt::format("{}: the column layout of this table is not known", LabelOf(engine, k)));
    return std::nullopt;
  }
  if (!exporter.Ok()) {
    PrintError(fmt::format("{}: the output could not be written", LabelOf(engine, k)));
    return std::nullopt;
  }
  return exporter.RowsWritten();
}

int ExportAll(CQuorvelSQLParser& engine, const std::string& folder, ExportFormat format) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    PrintError(fmt::format("{}: the output folder cannot be created", folder));
    return 1;
  }
  std::vector<std::size_t> tables;
  for (std::size_t k = 0; k < engine.m_arrObjectNames.size(); ++k)
    if (IsUserTable(engine, k)) tables.push_back(k);
  const bool progress = isatty(STDERR_FILENO) != 0;
  const char* extension = format == ExportFormat::kCsv ? ".csv" : ".jsonl";
  std::set<std::string> used;
  int status = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::size_t k = tables[i];
    const std::string label = LabelOf(engine, k);
    if (progress) fmt::print(stderr, "\r\033[Kexporting {}/{}: {}", i + 1, tables.size(), label);
    // Tables the catalogue gives no columns for (the server's own trace
    // tables, damaged entries) are named and left out.
    if (!engine.OpenTable(engine.m_lstObjectIds[k], label)) {
      if (progress) fmt::print(stderr, "\n");
      PrintError(fmt::format("{}: skipped, the column layout of this table is not known", label));
      continue;
    }
    // Two labels may make the same safe name: number the later ones.
    std::string base = SafeFileName(label);
    std::string name = base + extension;
    for (int n = 2; used.count(name) != 0; ++n) name = fmt::format("{}~{}{}", base, n, extension);
    used.insert(name);
    const std::filesystem::path path = std::filesystem::path(folder) / name;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) {
      PrintError(fmt::format("{}: cannot be written", path.string()));
      status = 1;
      continue;
    }
    // Large writes: a system call per few kilobytes costs more than the text.
    std::setvbuf(out.get(), nullptr, _IOFBF, std::size_t{1} << 20);
    if (!ExportTable(engine, k, ExportTarget{out.get(), format})) status = 1;
    if (std::fflush(out.get()) != 0) status = 1;
  }
  if (progress && !tables.empty()) fmt::print(stderr, "\n");
  return status;
}

}  // namespace

void AddCodePageOption(CLI::App& app) {
  app.add_option("--codepage", g_code_page,
                 "Code page of single-byte text (char, varchar, text), e.g. 1252 (default), 1251, 936");
  // The option may follow the verb as well.
  app.fallthrough();
}

bool ApplyCodePageOption() {
  if (SetAnsiCodePage(g_code_page)) return true;
  PrintError(fmt::format("code page {} is not known", g_code_page));
  return false;
}

VerbRunner AddRowsCommand(CLI::App& app) {
  struct Options {
    std::string file;
    std::string table;
    std::size_t set = 1;
    std::int32_t page = 1;
    bool advanced = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("rows", "Show one grid page (500 rows) of a table as the grid shows it");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("TABLE", opts->table, "Table: tree label (dbo.Customers) or name")->required();
  cmd->add_option("--set", opts->set, "Backup set number (1 = first)");
  cmd->add_option("--page", opts->page, "Grid page number (1 = first)")->check(CLI::PositiveNumber);
  cmd->add_flag("--advanced", opts->advanced, "Keep the system rows in row files while scanning");

  return [opts]() -> int {
    RunScratch scratch("table");
    auto engine = ScanBackupSet(opts->file, opts->set, opts->advanced);
    if (!engine) return 1;
    const auto k = FindOrComplain(*engine, opts->table);
    if (!k) return 1;
    TextGrid grid;
    if (!engine->ProcessTable(LabelOf(*engine, *k), &grid, engine->m_lstObjectIds[*k], true)) {
      PrintError(fmt::format("{}: the column layout of this table is not known", LabelOf(*engine, *k)));
      return 1;
    }
    // Later grid pages are reached the way the grid reaches them: Next.
    while (grid.PageIndex() < opts->page) {
      if (!grid.More()) {
        PrintError(fmt::format("{} has {} grid page(s)", LabelOf(*engine, *k), grid.PageIndex()));
        return 1;
      }
      engine->NextGridPage(grid);
    }
    std::string line;
    for (std::size_t c = 0; c < grid.Headings().size(); ++c) line += (c ? "\t" : "") + Escaped(grid.Headings()[c]);
    fmt::print("{}\n", line);
    for (const auto& cells : grid.Lines()) {
      line.clear();
      for (std::size_t c = 0; c < cells.size(); ++c) line += (c ? "\t" : "") + Escaped(cells[c]);
      fmt::print("{}\n", line);
    }
    fmt::print("{}\n", RecordCountText(grid.PageIndex(), grid.ItemCount()));
    return 0;
  };
}

VerbRunner AddExportCommand(CLI::App& app) {
  struct Options {
    std::string file;
    std::string table;
    std::size_t set = 1;
    std::string format = "csv";
    bool all = false;
    std::string out;
    bool advanced = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("export", "Write every row of a table (or of all user tables) losslessly");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("TABLE", opts->table, "Table: tree label (dbo.Customers) or name");
  cmd->add_option("--set", opts->set, "Backup set number (1 = first)");
  cmd->add_option("--format", opts->format, "csv (RFC 4180, with header) or jsonl (one object per row)")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  cmd->add_flag("--all", opts->all, "Every user table, one file each, into --out");
  cmd->add_option("--out", opts->out, "Output folder for --all");
  cmd->add_flag("--advanced", opts->advanced, "Keep the system rows in row files while scanning");

  return [opts]() -> int {
    if (opts->all == !opts->table.empty()) {
      PrintError("name one TABLE, or --all with --out DIR");
      return 2;
    }
    if (opts->all && opts->out.empty()) {
      PrintError("--all needs --out DIR");
      return 2;
    }
    const ExportFormat format = opts->format == "jsonl" ? ExportFormat::kJsonLines : ExportFormat::kCsv;
    RunScratch scratch("table");
    auto engine = ScanBackupSet(opts->file, opts->set, opts->advanced);
    if (!engine) return 1;
    if (opts->all) return ExportAll(*engine, opts->out, format);
    const auto k = FindOrComplain(*engine, opts->table);
    if (!k) return 1;
    const auto rows = ExportTable(*engine, *k, ExportTarget{stdout, format});
    if (std::fflush(stdout) != 0) return 1;
    return rows ? 0 : 1;
  };
}

}  // namespace vx::cli
