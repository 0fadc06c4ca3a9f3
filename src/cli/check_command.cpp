// The "check" verb: verifies every page of each backup set and says per
// table what the backup holds of it against its allocation pages and its
// catalogued row count, then gives one overall verdict.
#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "api/completeness.h"
#include "api/backup_files.h"
#include "cli/commands.h"
#include "cli/input_files.h"
#include "cli/exit_status.h"
#include "cli/open_backup.h"

namespace vx::cli {

namespace {

std::string Dump(const nlohmann::json& line) { return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

nlohmann::json TableJson(const api::TableCompleteness& t) {
  nlohmann::json j = {{"table", t.label},
                      {"id", t.object_id},
                      {"complete", t.Complete()},
                      {"layout_known", t.layout_known},
                      {"allocation_known", t.allocation_known},
                      {"pages_expected", t.pages_expected},
                      {"pages_present", t.pages_present},
                      {"pages_zero_filled", t.pages_zero_filled},
                      {"pages_missing", t.pages_missing},
                      {"checksum_failures", t.checksum_failures},
                      {"torn_pages", t.torn_pages},
                      {"bad_headers", t.bad_headers},
                      {"rows_from_damaged_pages", t.rows_from_damaged_pages},
                      {"moved_rows_missing", t.moved_rows_missing},
                      {"moved_rows_unmatched", t.moved_rows_unmatched},
                      {"unreadable_values", t.unreadable_values}};
  j["rows_catalogued"] = t.rows_catalogued ? nlohmann::json(*t.rows_catalogued) : nlohmann::json(nullptr);
  j["rows_recovered"] = t.rows_recovered ? nlohmann::json(*t.rows_recovered) : nlohmann::json(nullptr);
  if (!t.Complete()) j["problems"] = t.Problems();
  return j;
}

std::string TableText(const api::TableCompleteness& t) {
  const std::string catalogued = t.rows_catalogued ? std::to_string(*t.rows_catalogued) : "?";
  const std::string recovered = t.rows_recovered ? std::to_string(*t.rows_recovered) : "-";
  const std::string pages =
      t.allocation_known
          ? fmt::format("pages {} expected, {} present, {} zero-filled, {} missing, {} checksum failures, {} torn, "
                        "{} bad headers",
                        t.pages_expected, t.pages_present, t.pages_zero_filled, t.pages_missing, t.checksum_failures,
                        t.torn_pages, t.bad_headers)
          : "pages: no allocation page found";
  return fmt::format("  {}: {}; rows {} catalogued, {} recovered, {} from damaged pages: {}", t.label, pages,
                     catalogued, recovered, t.rows_from_damaged_pages,
                     t.Complete() ? (t.Problems().empty() ? "complete" : "complete, " + t.Problems())
                                  : "INCOMPLETE (" + t.Problems() + ")");
}

}  // namespace

VerbRunner AddCheckCommand(CLI::App& app) {
  struct Options {
    std::string file;
    std::size_t set = 0;
    bool json = false;
    bool advanced = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand(
      "check", "Verify every page and say per table what the backup holds and what it lost (exit 0 complete, "
               "2 data missing or damaged, 1 unreadable)");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("--set", opts->set, "Only this backup set (1 = first); default: every set");
  cmd->add_flag("--json", opts->json, "One JSON object per set, then one with the verdict");
  cmd->add_flag("--advanced", opts->advanced, "Keep the system rows in row files while scanning");

  return [opts]() -> int {
    RunScratch scratch("check");
    // Every piece given is read with the others; a stripe read alone is
    // checked for what it holds, its absent companions counted as lost.
    auto files = api::BackupFiles::Open(AllInputFiles(opts->file));
    if (!files.ok()) {
      PrintError(files.status().message());
      return kExitUnreadable;
    }
    const api::BackupFile* opened = &files->first();
    const std::size_t count = opened->sets().size();
    if (opts->set > count) {
      PrintError(fmt::format("{}: there is no backup set {} (the file holds {})", opts->file, opts->set, count));
      return kExitUnreadable;
    }
    const std::size_t first = opts->set == 0 ? 1 : opts->set;
    const std::size_t last = opts->set == 0 ? count : opts->set;
    bool complete = true, readable = true;
    for (std::size_t number = first; number <= last; ++number) {
      const api::BackupSet& info = opened->sets()[number - 1];
      const std::string truncated = opened->TruncationWarning(number);
      nlohmann::json j = {{"set", number}, {"kind", info.kind_text}, {"database", info.database_name}};
      api::OpenOptions options;
      options.scan_mode = opts->advanced ? api::ScanMode::kAdvanced : api::ScanMode::kStandard;
      options.allow_missing_stripes = true;
      auto db = files->OpenDatabase(number, options, nullptr);
      if (!db.ok()) {
        readable = false;
        if (opts->json) {
          j["verdict"] = "unreadable";
          j["error"] = db.status().message();
          fmt::print("{}\n", Dump(j));
        } else {
          fmt::print("set {}: unreadable: {}\n", number, db.status().message());
        }
        continue;
      }
      auto result = api::CheckDatabase(**db, nullptr);
      if (!result.ok()) {
        readable = false;
        if (opts->json) {
          j["verdict"] = "unreadable";
          j["error"] = result.status().message();
          fmt::print("{}\n", Dump(j));
        } else {
          fmt::print("set {}: unreadable: {}\n", number, result.status().message());
        }
        continue;
      }
      api::SetCompleteness& set = *result;
      set.file_truncated = !truncated.empty();
      const std::vector<std::string>& missing = (*db)->missing_parts();
      const bool set_complete = set.Complete() && missing.empty();
      complete = complete && set_complete;
      const api::PageVerification& p = set.pages;
      if (opts->json) {
        j["pages"] = {{"total", p.pages},         {"zero_filled", p.zero_filled}, {"unformatted", p.unformatted}, {"checksum_failures", p.checksum_failures},
                      {"torn", p.torn},           {"bad_headers", p.bad_headers}, {"past_end", p.past_end},
                      {"damaged_system_pages", p.damaged_system_pages}};
        if (!truncated.empty()) j["truncated"] = truncated;
        if (!missing.empty()) j["missing"] = missing;
        nlohmann::json tables = nlohmann::json::array();
        for (const api::TableCompleteness& t : set.tables) tables.push_back(TableJson(t));
        j["tables"] = tables;
        j["verdict"] = set_complete ? "complete" : "incomplete";
        j["summary"] = api::CompletenessSummary(set);
        fmt::print("{}\n", Dump(j));
        continue;
      }
      fmt::print("set {}: {} {}: {} pages, {} zero-filled, {} unformatted, {} checksum failures, {} torn, {} bad headers, {} past the end of the file{}\n",
                 number, info.kind_text, info.database_name, p.pages, p.zero_filled, p.unformatted, p.checksum_failures, p.torn,
                 p.bad_headers, p.past_end,
                 p.damaged_system_pages > 0 ? fmt::format(" ({} damaged pages of the catalogue)", p.damaged_system_pages)
                                            : std::string());
      if (!truncated.empty()) fmt::print("  {}\n", truncated);
      for (const std::string& line : missing) fmt::print("  missing: {}\n", line);
      if (set.tables.empty()) fmt::print("  no user table in this set\n");
      for (const api::TableCompleteness& t : set.tables) fmt::print("{}\n", TableText(t));
      fmt::print("set {}: {}\n", number, api::CompletenessSummary(set));
    }
    const int status = !readable ? kExitUnreadable : complete ? kExitComplete : kExitIncomplete;
    const char* verdict = status == kExitComplete     ? "complete"
                          : status == kExitIncomplete ? "incomplete: data missing or damaged"
                                                      : "unreadable";
    if (opts->json)
      fmt::print("{}\n", Dump({{"verdict", verdict}, {"exit_status", status}}));
    else
      fmt::print("verdict: {}\n", verdict);
    return status;
  };
}

}  // namespace vx::cli
