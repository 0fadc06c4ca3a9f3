// The saving verbs: "save" (a backup set's database saved into a new
// output folder of scripts, or into a live SQL Server database), "script"
// (what the script view shows for an object) and "schema" (the structure
// script of a table or of the whole database).
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/completeness_report.h"
#include "cli/exit_status.h"
#include "cli/open_backup.h"
#include "cli/password_prompt.h"
#include "cli/stop_signals.h"
#include "writers/ado_database.h"
#include "writers/object_script.h"
#include "writers/save_driver.h"
#include "writers/schema_script.h"
#include "writers/server_address.h"
#include "writers/table_definition_script.h"

namespace vx::cli {

namespace {

struct CommonOptions {
  std::string file;
  std::size_t set = 1;
  bool advanced = false;
};

void AddCommon(CLI::App* cmd, CommonOptions& opts) {
  cmd->add_option("FILE", opts.file, "Backup file (.bak)")->required();
  cmd->add_option("--set", opts.set, "Backup set number (1 = first)");
  cmd->add_flag("--advanced", opts.advanced, "Keep the system rows in row files while scanning");
}

std::unique_ptr<api::Database> Scan(const CommonOptions& opts) {
  return ScanBackupSet(opts.file, opts.set, opts.advanced);
}

// Where a live save goes, from the command line.
struct LiveTarget {
  std::string server;
  std::string database;
  std::string user;
  bool windows_auth = false;
  std::uint16_t port = 0;
  std::string driver = "FreeTDS";
};

// Tries of a password typed at the terminal before giving up.
constexpr int kLoginTries = 3;
// How long the SQL Browser's answer and a first TCP connection are awaited.
constexpr int kBrowserWaitMs = 2000;
constexpr int kReachWaitMs = 10000;

// What the server said about a failed connection, without the driver's own
// general texts (they name a product, not the reason); when nothing else
// is left, the reason in our words.
std::string ServerReason(std::string text) {
  for (const char* general : {"Unable to connect to data source", "Adaptive Server connection failed",
                              "Adaptive Server is unavailable or does not exist"}) {
    for (std::size_t at = text.find(general); at != std::string::npos; at = text.find(general))
      text.erase(at, std::string_view(general).size());
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.erase(0, 1);
  if (text.empty()) return "it took the connection but did not answer as SQL Server does";
  return text;
}

// Opens the connection as the saving-mode dialog's OK does; a password typed
// at the terminal may be typed again after a refused login. The server's
// port is found first (the default, SQL Browser or --port) and the server
// reached over TCP, so that a failure can say what was tried.
bool Connect(CADODatabase& connection, const LiveTarget& target) {
  ServerEndpoint endpoint;
  std::string unresolved;
  const std::optional<std::uint16_t> port_option =
      target.port != 0 ? std::optional<std::uint16_t>(target.port) : std::nullopt;
  if (!ResolveServer(target.server, port_option, DefaultServerPorts(), kBrowserWaitMs, endpoint, unresolved)) {
    PrintError(fmt::format("{}: {}", target.server, unresolved));
    return false;
  }
  const std::string where = DescribeEndpoint(endpoint);
  if (const std::string why = ProbeEndpoint(endpoint, kReachWaitMs); !why.empty()) {
    PrintError(fmt::format("cannot reach SQL Server at {}: {}", where, why));
    return false;
  }
  ST_ConnectionParams params;
  params.server = endpoint.host;
  params.port = endpoint.port;
  params.database = target.database;
  params.windows_auth = target.windows_auth;
  params.driver = target.driver;
  const bool typed = !target.windows_auth && std::getenv(kPasswordVariable) == nullptr;
  for (int attempt = 1;; ++attempt) {
    if (!target.windows_auth) {
      params.user = target.user;
      std::optional<std::string> password =
          ReadPassword(fmt::format("Password for {} on {}: ", target.user, target.server));
      if (!password) {
        PrintError(fmt::format("{}: no password: set {} or run on a terminal", target.server, kPasswordVariable));
        return false;
      }
      params.password = std::move(*password);
    }
    std::string error;
    const bool open = ConnectForSave(connection, params, error);
    std::fill(params.password.begin(), params.password.end(), '\0');
    if (open) return true;
    PrintError(fmt::format("SQL Server at {} did not open database {}: {}", where, target.database,
                           ServerReason(error)));
    if (!typed || attempt >= kLoginTries) return false;
  }
}

// A warning per saved table that lost data, the summary, and the exit status.
int ReportSaved(api::SetCompleteness& set, bool truncated) {
  set.file_truncated = truncated;
  return ReportCompleteness(set, kExitComplete);
}

}  // namespace

VerbRunner AddSaveCommand(CLI::App& app) {
  struct Options {
    CommonOptions common;
    std::string out;
    LiveTarget live;
    std::vector<std::string> objects;
    bool no_identity = false;
    unsigned jobs = DefaultJobs();
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand(
      "save", "Save the database as scripts into a new output folder (--out) or into a live SQL Server database "
              "(--server); the password comes from " + std::string(kPasswordVariable) + " or the terminal");
  AddCommon(cmd, opts->common);
  CLI::Option* out = cmd->add_option("--out", opts->out, "Folder the output folder is created in");
  CLI::Option* server = cmd->add_option("--server", opts->live.server, "SQL Server to save into (host, host\\instance or host,port)");
  CLI::Option* database = cmd->add_option("--database", opts->live.database, "Database to save into");
  CLI::Option* user = cmd->add_option("--user", opts->live.user, "SQL Server login");
  CLI::Option* windows = cmd->add_flag("--windows-auth", opts->live.windows_auth, "Log in with Windows authentication");
  CLI::Option* port = cmd->add_option("--port", opts->live.port,
                                     "Server port (default: 1433, or for host\\instance the port SQL Browser names)");
  CLI::Option* driver = cmd->add_option("--driver", opts->live.driver, "ODBC driver name or library (default: FreeTDS)");
  out->excludes(server);
  for (CLI::Option* o : {database, user, windows, port, driver}) {
    o->needs(server);
    o->excludes(out);
  }
  server->needs(database);
  user->excludes(windows);
  cmd->add_option("--objects", opts->objects, "Object labels to save (default: every object)");
  cmd->add_flag("--no-identity", opts->no_identity, "Save the tables without identity property");
  cmd->add_option("--jobs", opts->jobs, "With --out: processes making a large table's statements at once; the "
                                        "scripts are the same whatever it is (default: one per processor, at most 12)")
      ->check(CLI::Range(1u, 64u));

  return [opts, out, server, user, windows]() -> int {
    const bool live = server->count() > 0;
    if (!live && out->count() == 0) {
      PrintError("save: give --out DIR, or --server with --database");
      return 2;
    }
    if (live && user->count() == 0 && windows->count() == 0) {
      PrintError("save: give --user or --windows-auth with --server");
      return 2;
    }
    StopOnSignals stop;
    RunScratch scratch("save");
    bool truncated = false;
    auto engine = ScanBackupSet(opts->common.file, opts->common.set, opts->common.advanced, &stop, &truncated);
    if (stop.Signal() != 0) {
      PrintError(fmt::format("stopped by {} while reading the backup; nothing was saved", stop.SignalName()));
      return stop.ExitStatus();
    }
    if (!engine) return 1;
    const api::ObjectTree tree = api::BuildObjectTree(engine->catalog());
    for (const std::string& label : opts->objects)
      if (!api::FindTreeEntry(tree, label)) PrintError(fmt::format("{}: no object \"{}\"", opts->common.file, label));
    const auto objects = api::CollectSaveEntries(tree, opts->objects.empty() ? nullptr : &opts->objects);
    if (objects.empty()) {
      PrintError(fmt::format("{}: no object to save (Please select object(s) to save.)", opts->common.file));
      return 1;
    }
    SaveOptions save;
    save.chosen_folder = opts->out;
    save.without_identity = opts->no_identity;
    save.now = std::time(nullptr);
    save.progress = &stop;
    if (live) {
      CADODatabase connection;
      if (!Connect(connection, opts->live)) return 1;
      stop.CountChecks();
      SaveResult result = RunLiveSave(*engine, connection, objects, save);
      fmt::print("{}", result.log_text);
      if (!result.log_text.empty() && result.log_text.back() != '\n') fmt::print("\n");
      if (stop.Signal() != 0) {
        PrintError(fmt::format("stopped by {}: database {} holds part of the saved objects", stop.SignalName(),
                               opts->live.database));
        return stop.ExitStatus();
      }
      return ReportSaved(result.completeness, truncated);
    }
    save.side_by_side.jobs = opts->jobs;
    save.side_by_side.in_helper = [] { StopOnSignals::BecomeHelperProcess(); };
    save.side_by_side.helper_started = [](pid_t pid) { StopOnSignals::AddHelperProcess(pid); };
    save.side_by_side.helpers_ended = [] { StopOnSignals::ForgetHelperProcesses(); };
    stop.CountChecks();
    SaveResult result = RunBatchSave(*engine, objects, save);
    if (!result.started) {
      PrintError(fmt::format("{}: the output folder could not be created", opts->out));
      return 1;
    }
    fmt::print("{}\n", result.output_folder);
    fmt::print("{}", result.log_text);
    if (!result.log_text.empty() && result.log_text.back() != '\n') fmt::print("\n");
    if (stop.Signal() != 0) {
      if (!MarkIncomplete(result.output_folder, stop.SignalName()))
        PrintError(fmt::format("{}: the {} mark could not be written", result.output_folder, kIncompleteFile));
      PrintError(fmt::format("stopped by {}: {} holds part of the objects ({} marks it)", stop.SignalName(),
                             result.output_folder, kIncompleteFile));
      return stop.ExitStatus();
    }
    if (result.aborted) {
      // Not a summary of tables: the save ended at the script it could not write.
      const std::string why = result.abort_reason.empty() ? "a script could not be written" : result.abort_reason;
      const bool marked = MarkIncomplete(result.output_folder, fmt::format("a write that failed ({})", why));
      PrintError(fmt::format("save aborted ({}): {} holds part of the objects{}", why, result.output_folder,
                             marked ? fmt::format(" ({} marks it)", kIncompleteFile) : std::string()));
      return kExitUnreadable;
    }
    return ReportSaved(result.completeness, truncated);
  };
}

VerbRunner AddScriptCommand(CLI::App& app) {
  struct Options {
    CommonOptions common;
    std::string object;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("script", "Print the script of one object as the script view shows it");
  AddCommon(cmd, opts->common);
  cmd->add_option("OBJECT", opts->object, "Object label (dbo.CustOrderHist; a user data type by its name)")
      ->required();

  return [opts]() -> int {
    RunScratch scratch("save");
    auto engine = Scan(opts->common);
    if (!engine) return 1;
    const api::ObjectTree tree = api::BuildObjectTree(engine->catalog());
    const std::optional<api::TreeEntry> entry = api::FindTreeEntry(tree, opts->object);
    if (!entry) {
      PrintError(fmt::format("{}: no object \"{}\"", opts->common.file, opts->object));
      return 1;
    }
    if (entry->kind == api::TreeKind::kTable) {
      PrintError(fmt::format("{}: \"{}\" is a table; its definition is printed by the schema verb",
                             opts->common.file, opts->object));
      return 1;
    }
    const std::string view = ObjectScriptText(*engine, *entry);
    fmt::print("{}", view);
    if (!view.empty() && view.back() != '\n') fmt::print("\n");
    return 0;
  };
}

VerbRunner AddSchemaCommand(CLI::App& app) {
  struct Options {
    CommonOptions common;
    std::string table;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand(
      "schema", "Print the structure script of one table, or without TABLE of the whole database");
  AddCommon(cmd, opts->common);
  cmd->add_option("TABLE", opts->table, "Table label (dbo.Customers) or bare name");

  return [opts]() -> int {
    RunScratch scratch("save");
    auto engine = Scan(opts->common);
    if (!engine) return 1;
    std::optional<std::uint32_t> table_id;
    std::string label;
    if (!opts->table.empty()) {
      const api::CatalogObject* table = engine->catalog().FindTable(opts->table);
      if (!table) {
        PrintError(fmt::format("{}: no table \"{}\"", opts->common.file, opts->table));
        return 1;
      }
      table_id = table->id;
      label = table->Label();
    }
    const std::string script = BuildStructureScript(*engine, table_id);
    if (script.empty()) {
      if (table_id)
        PrintError(fmt::format("{}: {}:  No column is present there in the table.", opts->common.file, label));
      else
        PrintError(fmt::format("{}: no table has a known column layout", opts->common.file));
      return 1;
    }
    fmt::print("{}", script);
    return 0;
  };
}

}  // namespace vx::cli
