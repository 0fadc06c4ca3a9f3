#include "cli/restore_processes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include "support/descriptor_io.h"
#include "support/file_manager.h"

namespace vx::cli {

namespace {

using Json = nlohmann::ordered_json;

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// A process's restore only asks the run whether to stop; the progress line
// belongs to the process that started it.
class QuietObserver : public RestoreObserver {
 public:
  explicit QuietObserver(RestoreObserver& run) : run_(run) {}
  bool StopRequested() override { return run_.StopRequested(); }

 private:
  RestoreObserver& run_;
};

Json TallyJson(const api::ReadTally& t) {
  return Json::array({t.pages_read, t.damaged_pages, t.rows, t.rows_from_damaged_pages, t.moved_rows,
                      t.moved_rows_missing, t.moved_rows_unmatched, t.unreadable_values, t.deleted_rows,
                      t.deleted_rows_skipped});
}

std::optional<api::ReadTally> TallyFrom(const Json& j) {
  if (!j.is_array() || j.size() != 10) return std::nullopt;
  api::ReadTally t;
  std::uint64_t* fields[] = {&t.pages_read, &t.damaged_pages, &t.rows, &t.rows_from_damaged_pages, &t.moved_rows,
                             &t.moved_rows_missing, &t.moved_rows_unmatched, &t.unreadable_values, &t.deleted_rows,
                             &t.deleted_rows_skipped};
  for (std::size_t i = 0; i < 10; ++i) *fields[i] = j[i].get<std::uint64_t>();
  return t;
}

// One line per table written, read back by the process that started it.
void WriteReport(std::FILE* out, std::uint32_t index, const TableReport& r, bool stopped, bool lost) {
  Json line = {{"index", index},      {"rows_read", r.rows_read}, {"rows_written", r.rows_written},
               {"errors", r.errors},  {"seconds", r.seconds},     {"message", r.message},
               {"notes", r.notes},    {"stopped", stopped},       {"lost", lost}};
  line["tally"] = r.tally ? TallyJson(*r.tally) : Json();
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fprintf(out, "%s\n", text.c_str());
  std::fflush(out);
}

// The body of one restore process: tables by index from `tasks` until it
// closes, each report a line of `out`.
[[noreturn]] void ServeTables(api::Database& db, const RestorePlan& plan, const TargetMaker& make_target, int tasks,
                              std::FILE* out, RestoreObserver& run) {
  QuietObserver observer(run);
  auto made = make_target();
  std::unique_ptr<RestoreTarget> target;
  if (made.ok()) target = std::move(made).value();
  std::uint32_t index = 0;
  while (!observer.StopRequested() && ReadTaskNumber(tasks, index)) {
    if (index >= plan.tables.size()) continue;
    TableReport done;
    bool stopped = false;
    if (!target) {
      done.table = plan.tables[index].Label();
      done.errors = 1;
      done.message = "not restored: " + made.status().message();
    } else {
      done = RestoreOneTable(db, plan.tables[index], *target, &observer, stopped);
    }
    WriteReport(out, index, done, stopped, !target || target->Lost());
    if (stopped) break;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // The scratch folder and the rest of the run belong to the process that
  // started this one: nothing is torn down here.
  ::_exit(0);
}

}  // namespace

std::optional<RestoreReport> RestoreInProcesses(api::Database& db, const RestorePlan& plan, RestoreTarget& target,
                                                const TargetMaker& make_target, unsigned jobs,
                                                RestoreObserver& observer) {
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, plan.tables.size()));
  if (jobs < 2) return std::nullopt;
  std::vector<File> outputs;
  for (unsigned w = 0; w < jobs; ++w) {
    File out(std::tmpfile());
    if (!out) return std::nullopt;
    outputs.push_back(std::move(out));
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;

  RestoreReport report;
  report.notes = plan.notes;
  if (api::Status begun = target.Begin(plan); !begun.ok()) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    report.failure = begun.message();
    return report;
  }

  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<pid_t> children;
  for (unsigned w = 0; w < jobs; ++w) {
    const pid_t pid = ::fork();
    if (pid < 0) break;
    if (pid == 0) {
      ::close(pipe_fds[1]);
      CFileManager::UseLargeValueSubfolder(fmt::format("ZOLVEKSQL-{}", w + 1));
      ServeTables(db, plan, make_target, pipe_fds[0], outputs[w].get(), observer);
    }
    children.push_back(pid);
  }
  ::close(pipe_fds[0]);
  if (children.empty()) {
    // No process could be made: the tables are written here, one by one.
    ::close(pipe_fds[1]);
    for (const RestoreTable& table : plan.tables) {
      bool stopped = false;
      TableReport& done = report.tables.emplace_back(RestoreOneTable(db, table, target, &observer, stopped));
      for (const std::string& note : done.notes) report.notes.push_back(done.table + ": " + note);
      if ((report.stopped = stopped)) break;
    }
    return FinishRestore(plan, target, std::move(report));
  }

  // The largest tables first, so that the last ones to end are small.
  std::vector<std::uint32_t> order(plan.tables.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto rows_of = [&](std::uint32_t i) {
    const api::CatalogObject* object = db.catalog().FindById(plan.tables[i].id);
    return object ? object->row_count.value_or(0) : 0;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return rows_of(a) > rows_of(b); });
  // Every process may have ended already: a closed pipe is not a reason to die.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  for (const std::uint32_t i : order) {
    if (observer.StopRequested()) break;
    ssize_t put = -1;
    do put = ::write(pipe_fds[1], &i, sizeof i);
    while (put < 0 && errno == EINTR && !observer.StopRequested());
    if (put != static_cast<ssize_t>(sizeof i)) break;
  }
  ::close(pipe_fds[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);

  // A stop asked of this process only (SIGTERM) is passed on once.
  bool passed_on = false;
  std::map<pid_t, int> ended;
  for (const pid_t pid : children) {
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
      if (!passed_on && observer.StopRequested()) {
        for (const pid_t other : children) ::kill(other, SIGTERM);
        passed_on = true;
      }
    }
    if (WIFSIGNALED(wait_status)) ended[pid] = WTERMSIG(wait_status);
  }

  std::vector<std::optional<TableReport>> done(plan.tables.size());
  bool lost = false;
  for (File& out : outputs) {
    std::rewind(out.get());
    std::string line;
    for (int c = 0; (c = std::fgetc(out.get())) != EOF;) {
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      const Json j = Json::parse(line, nullptr, false);
      line.clear();
      if (j.is_discarded() || !j.contains("index")) continue;
      const std::uint32_t index = j.value("index", std::uint32_t{0});
      if (index >= plan.tables.size()) continue;
      TableReport r;
      r.id = plan.tables[index].id;
      r.table = plan.tables[index].Label();
      r.rows_read = j.value("rows_read", std::uint64_t{0});
      r.rows_written = j.value("rows_written", std::uint64_t{0});
      r.errors = j.value("errors", std::uint64_t{0});
      r.seconds = j.value("seconds", 0.0);
      r.message = j.value("message", std::string());
      r.notes = j.value("notes", std::vector<std::string>());
      r.tally = TallyFrom(j.value("tally", Json()));
      if (j.value("stopped", false)) report.stopped = true;
      if (j.value("lost", false)) lost = true;
      done[index] = std::move(r);
    }
  }
  if (observer.StopRequested()) report.stopped = true;
  for (std::size_t i = 0; i < plan.tables.size(); ++i) {
    if (!done[i]) {
      // Stopped before it was begun: left out, as a stopped restore leaves
      // out the tables after the one it stopped in.
      if (report.stopped) continue;
      TableReport missing;
      missing.id = plan.tables[i].id;
      missing.table = plan.tables[i].Label();
      missing.errors = 1;
      missing.message = ended.empty() ? "not restored: its restore process ended early"
                                      : fmt::format("not restored: a restore process ended on signal {}",
                                                    ended.begin()->second);
      done[i] = std::move(missing);
    }
    for (const std::string& note : done[i]->notes) report.notes.push_back(done[i]->table + ": " + note);
    observer.TableDone(*done[i]);
    report.tables.push_back(std::move(*done[i]));
  }
  if (lost) {
    report.failure = "the target connection was lost";
    return report;
  }
  return FinishRestore(plan, target, std::move(report));
}

}  // namespace vx::cli
