// The "restore" verb: a backup set's database written into a SQLite file
// or a PostgreSQL database, with a progress line on a terminal and a
// summary per table at the end.
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "cli/commands.h"
#include "cli/completeness_report.h"
#include "cli/exit_status.h"
#include "cli/open_backup.h"
#include "cli/password_prompt.h"
#include "cli/restore_processes.h"
#include "writers/postgres_target.h"
#include "writers/restore_driver.h"
#include "writers/restore_plan.h"
#include "writers/sqlite_target.h"
#include "writers/table_export.h"

namespace vx::cli {

namespace {

std::atomic<bool> g_stop_requested{false};

extern "C" void RequestStop(int) { g_stop_requested = true; }

// While it lives, Ctrl-C and SIGTERM end the restore after the current row
// instead of the process: what is written is finished properly.
class StopOnSignal {
 public:
  StopOnSignal() {
    g_stop_requested = false;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopOnSignal() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// One line on a terminal's stderr, redrawn at most a few times a second:
// tables done, the table being read, its rows and the reading rate.
class TerminalProgress : public RestoreObserver {
 public:
  TerminalProgress() : active_(::isatty(STDERR_FILENO) != 0) {}
  ~TerminalProgress() override { Clear(); }

  void TableStarted(std::size_t index, std::size_t count, const std::string& table) override {
    index_ = index;
    count_ = count;
    table_ = table;
    table_start_ = Clock::now();
    Draw(0, 0, true);
  }
  void RowsDone(std::uint64_t rows, std::uint64_t bytes) override { Draw(rows, bytes, false); }
  void TableDone(const TableReport&) override { ++done_; }
  bool StopRequested() override { return g_stop_requested; }

 private:
  using Clock = std::chrono::steady_clock;

  void Draw(std::uint64_t rows, std::uint64_t bytes, bool now) {
    if (!active_) return;
    const auto t = Clock::now();
    if (!now && t - last_ < std::chrono::milliseconds(200)) return;
    last_ = t;
    const double seconds = std::chrono::duration<double>(t - table_start_).count();
    const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
    std::string line = fmt::format("[{}/{} tables] {}: {} rows, {:.1f} MB/s", done_, count_, table_, rows, rate);
    if (line.size() > 100) line.resize(100);
    fmt::print(stderr, "\r\033[K{}", line);
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (shown_) fmt::print(stderr, "\r\033[K");
    shown_ = false;
  }

  bool active_;
  bool shown_ = false;
  std::size_t index_ = 0, count_ = 0, done_ = 0;
  std::string table_;
  Clock::time_point table_start_{}, last_{};
};

bool IsPostgresUri(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

void PrintSummary(const RestoreReport& report) {
  std::size_t width = 5;
  for (const TableReport& t : report.tables) width = std::max(width, t.table.size());
  fmt::print("{:<{}}  {:>10}  {:>12}  {:>6}  {:>8}\n", "table", width, "rows read", "rows written", "errors",
             "seconds");
  TableReport total;
  for (const TableReport& t : report.tables) {
    fmt::print("{:<{}}  {:>10}  {:>12}  {:>6}  {:>8.2f}\n", t.table, width, t.rows_read, t.rows_written, t.errors,
               t.seconds);
    total.rows_read += t.rows_read;
    total.rows_written += t.rows_written;
    total.errors += t.errors;
    total.seconds += t.seconds;
  }
  fmt::print("{:<{}}  {:>10}  {:>12}  {:>6}  {:>8.2f}\n", "total", width, total.rows_read, total.rows_written,
             total.errors, total.seconds);
  for (const TableReport& t : report.tables)
    if (!t.message.empty()) fmt::print(stderr, "vexmora: {}: {}\n", t.table, t.message);
  for (const std::string& note : report.notes) fmt::print(stderr, "vexmora: {}\n", note);
}

void PrintJson(const std::string& target, const RestoreReport& report) {
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (const TableReport& t : report.tables)
    tables.push_back({{"table", t.table},
                      {"rows_read", t.rows_read},
                      {"rows_written", t.rows_written},
                      {"errors", t.errors},
                      {"seconds", t.seconds},
                      {"message", t.message}});
  nlohmann::ordered_json out = {{"target", target},         {"tables", tables},          {"notes", report.notes},
                        {"failure", report.failure}, {"stopped", report.stopped}, {"ok", report.Clean()}};
  fmt::print("{}\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// The chosen tables against what the backup should hold of them: the
// tables written and those left out for want of a column layout.
api::SetCompleteness RestoredCompleteness(api::Database& db, const RestorePlan& plan, const RestoreReport& report,
                                          bool truncated) {
  std::vector<const api::CatalogObject*> tables;
  for (const api::CatalogObject& object : db.catalog().Objects()) {
    if (!object.IsUserTable()) continue;
    const bool planned = std::any_of(plan.tables.begin(), plan.tables.end(),
                                     [&](const RestoreTable& t) { return t.id == object.id; });
    const bool left_out = std::find(plan.left_out.begin(), plan.left_out.end(), object.id) != plan.left_out.end();
    if (planned || left_out) tables.push_back(&object);
  }
  api::SetCompleteness set;
  set.file_truncated = truncated;
  set.missing_parts = db.missing_parts();
  set.tables = api::CheckTablePages(db, tables);
  for (api::TableCompleteness& t : set.tables)
    for (const TableReport& done : report.tables)
      if (done.id == t.object_id && done.tally) api::AddRowsRead(t, *done.tally);
  return set;
}

// The file a SQLite restore goes to when --to is not given.
std::string DefaultSqlitePath(const api::Database& db, const std::string& backup) {
  std::string name = db.set().database_name;
  if (name.empty()) name = std::filesystem::path(backup).stem().string();
  return SafeFileName(name) + ".sqlite";
}

}  // namespace

VerbRunner AddRestoreCommand(CLI::App& app) {
  struct Options {
    std::string file;
    std::size_t set = 1;
    bool advanced = false;
    std::vector<std::string> objects;
    std::string to;
    bool replace = false;
    bool json = false;
    unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand(
      "restore", "Restore the database into a SQLite file (default: <database name>.sqlite) or a PostgreSQL "
                 "database (--to postgresql://user@host:port/db; password from PGPASSWORD, ~/.pgpass or the "
                 "terminal)");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("--set", opts->set, "Backup set number (1 = first)");
  cmd->add_flag("--advanced", opts->advanced, "Keep the system rows in row files while scanning");
  cmd->add_option("--objects", opts->objects, "Object labels to restore (default: every object)");
  cmd->add_option("--to", opts->to, "SQLite file, or postgresql://user@host:port/db");
  cmd->add_flag("--replace", opts->replace,
                "Overwrite an existing SQLite file; drop and recreate existing PostgreSQL tables");
  cmd->add_flag("--json", opts->json, "Print the summary as JSON");
  cmd->add_option("--jobs", opts->jobs, "PostgreSQL: tables written at once, each over a connection of its own "
                                        "(default: one per processor, at most 8)")
      ->check(CLI::Range(1u, 64u));

  return [opts]() -> int {
    const bool postgres = IsPostgresUri(opts->to);
    if (postgres && PostgresUriHasPassword(opts->to)) {
      PrintError("restore: a password is never taken from the command line: use PGPASSWORD, ~/.pgpass or the "
                 "terminal prompt");
      return 2;
    }
    RunScratch scratch("restore");
    bool truncated = false;
    auto db = ScanBackupSet(opts->file, opts->set, opts->advanced, nullptr, &truncated);
    if (!db) return 1;
    std::vector<std::string> unknown;
    const RestorePlan plan = BuildRestorePlan(*db, opts->objects.empty() ? nullptr : &opts->objects, &unknown);
    for (const std::string& label : unknown) PrintError(fmt::format("{}: no object \"{}\"", opts->file, label));
    if (plan.tables.empty() && plan.objects.empty()) {
      PrintError(fmt::format("{}: nothing to restore", opts->file));
      return 1;
    }

    std::unique_ptr<RestoreTarget> target;
    std::string shown;
    // A password typed at the prompt, for the further connections of the
    // restore processes; wiped when the restore ends.
    std::optional<std::string> typed;
    struct Wipe {
      std::optional<std::string>& text;
      ~Wipe() {
        if (text) std::fill(text->begin(), text->end(), '\0');
      }
    } wipe{typed};
    if (postgres) {
      shown = opts->to;
      auto ask = [&]() -> std::optional<std::string> {
        typed = ReadPasswordFromTerminalDevice(fmt::format("Password for {}: ", shown));
        return typed;
      };
      auto connected = PostgresTarget::Connect(opts->to, opts->replace, ask);
      if (!connected.ok()) {
        PrintError(connected.status().message());
        return 1;
      }
      target = std::move(connected).value();
    } else {
      shown = opts->to.empty() ? DefaultSqlitePath(*db, opts->file) : opts->to;
      auto created = SqliteTarget::Create(shown, opts->replace);
      if (!created.ok()) {
        PrintError(created.status().message());
        return 1;
      }
      target = std::move(created).value();
    }

    RestoreReport report;
    {
      StopOnSignal stop;
      TerminalProgress progress;
      std::optional<RestoreReport> side_by_side;
      if (postgres && opts->jobs > 1 && plan.tables.size() > 1) {
        auto another = [&]() -> api::Result<std::unique_ptr<RestoreTarget>> {
          auto connected = PostgresTarget::Connect(opts->to, opts->replace, [&] { return typed; });
          if (!connected.ok()) return connected.status();
          return std::unique_ptr<RestoreTarget>(std::move(connected).value());
        };
        if (::isatty(STDERR_FILENO))
          fmt::print(stderr, "restoring {} tables over {} connections\n", plan.tables.size(),
                     std::min<std::size_t>(opts->jobs, plan.tables.size()));
        side_by_side = RestoreInProcesses(*db, plan, *target, another, opts->jobs, progress);
      }
      report = side_by_side ? std::move(*side_by_side) : RunRestore(*db, plan, *target, &progress);
    }
    target.reset();
    if (opts->json) {
      PrintJson(shown, report);
    } else {
      if (report.failure.empty()) fmt::print("restored into {}\n", shown);
      PrintSummary(report);
    }
    if (!report.failure.empty()) PrintError(fmt::format("{}: {}", shown, report.failure));
    if (report.stopped) {
      PrintError("restore: stopped; the tables listed were written, the rest were not");
      return kExitUnreadable;
    }
    // Rows the target refused are the target's failure (1); rows the
    // backup did not give are data lost (2), as for export and save.
    return ReportCompleteness(RestoredCompleteness(*db, plan, report, truncated),
                              report.Clean() ? kExitComplete : kExitUnreadable);
  };
}

}  // namespace vx::cli
