// The table verbs: "rows" (one grid page of a table, as the grid shows it)
// and "export" (every row of a table, or of every user table, as CSV or
// JSON Lines), plus the global code page option.
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "cli/commands.h"
#include "cli/completeness_report.h"
#include "cli/open_backup.h"
#include "cli/stop_signals.h"
#include "api/completeness.h"
#include "api/record_pages.h"
#include "cli/exit_status.h"
#include "writers/table_export.h"
#include "support/code_page.h"
#include "support/descriptor_io.h"
#include "support/file_manager.h"
#include "support/shared_array.h"
#include "support/new_file.h"

namespace vx::cli {

namespace {

std::uint32_t g_code_page = kDefaultCodePage;

constexpr const char* kIncludeDeletedHelp =
    "Also the deleted rows the pages still hold, behind a leading column \"deleted\" "
    "(0 live, 1 deleted, 2 on a page marked free)";

// The grid of the command line: keeps the lines of the grid page shown.
class TextGrid : public api::RecordGrid {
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
  // Deleted rows too, behind the marker column.
  bool include_deleted = false;
  WriteBehind* pacer = nullptr;
};

// The note of a table read with its deleted rows: how many were found, and
// how many could not be read whole.
void NoteDeletedRows(const std::string& label, const api::ReadTally& tally) {
  std::string text = fmt::format("{}: {} deleted {} recovered", label, tally.deleted_rows,
                                 tally.deleted_rows == 1 ? "row" : "rows");
  if (tally.deleted_rows_skipped > 0)
    text += fmt::format("; {} deleted {} could not be read whole and {} left out", tally.deleted_rows_skipped,
                        tally.deleted_rows_skipped == 1 ? "row" : "rows",
                        tally.deleted_rows_skipped == 1 ? "was" : "were");
  PrintError(text);
}

// One run of a table's pages, for a table whose rows are written by
// several processes at once; only the first run's file has the CSV header.
struct PageRun {
  api::RowPosition begin;
  std::optional<api::RowPosition> end;
  bool header = true;
};

// Writes every row of the table (or of one run of its pages) through the
// exporter, up to a row at which `stop` asked to stop; the row count or
// nothing (the reason is printed). `tally` receives what the cursor met.
std::optional<std::uint64_t> ExportTable(api::Database& db, const api::CatalogObject& table,
                                         const ExportTarget& target, api::Progress& stop,
                                         api::ReadTally* tally = nullptr, const PageRun* run = nullptr) {
  // The exporter reads large values through the value readers: they may stay in memory.
  api::ReadOptions options;
  options.large_values_in_memory = true;
  options.include_deleted = target.include_deleted;
  auto cursor = db.OpenTable(table.id, options, nullptr);
  if (!cursor.ok()) {
    PrintError(fmt::format("{}: the column layout of this table is not known", table.Label()));
    return std::nullopt;
  }
  api::RowCursor& rows = **cursor;
  if (run) {
    rows.Seek(run->begin);
    if (run->end) rows.EndAt(*run->end);
  }
  CTableExporter exporter(target.out, target.format);
  exporter.PaceWrites(target.pacer);
  exporter.Begin(rows.schema(), !run || run->header);
  while (exporter.Ok() && !stop.StopRequested() && rows.Next()) exporter.WriteRow(rows.row());
  exporter.Finish();
  if (tally) *tally = rows.tally();
  if (!rows.status().ok()) {
    PrintError(fmt::format("{}: {}", table.Label(), rows.status().message()));
    return std::nullopt;
  }
  if (!exporter.Ok()) {
    PrintError(fmt::format("{}: the output could not be written", table.Label()));
    return std::nullopt;
  }
  return exporter.RowsWritten();
}

// What a table's rows hold, for its weight: columns, and how many of them
// hold large values (text, image, xml and the max types).
struct RowShape {
  std::uint64_t columns = 1;
  std::uint64_t large_columns = 0;
};

RowShape RowShapeOf(const api::TableSchema& schema) {
  RowShape shape;
  shape.columns = std::max<std::uint64_t>(schema.columns.size(), 1);
  for (const api::Column& column : schema.columns) {
    const std::uint32_t t = column.type_code;
    if (t == 34 || t == 35 || t == 99 || t == 241 ||
        ((t == 165 || t == 167 || t == 231) && column.max_length >= 0xFFFF))
      ++shape.large_columns;
  }
  return shape;
}

// One table of an --all export and the file it goes to; or one piece of a
// large table, whose runs of pages are written side by side into files
// of their own and then added in order to the first piece's file.
struct PlannedExport {
  const api::CatalogObject* table = nullptr;
  std::filesystem::path path;
  // --force: what is already at `path` (a file, a link) gives way.
  bool replace = false;
  std::optional<PageRun> run;
  std::size_t piece = 0;
  std::size_t pieces = 1;
  std::size_t first = 0;  // the plan index of the table's first piece
  RowShape shape;
  std::uint64_t weight = 0;  // what writing it costs (ExportWeight), to hand out the largest first
};

// How the export of one planned piece went, written where the parent
// process reads it (export processes share the list).
struct ExportOutcome {
  enum State : std::uint8_t { kNotDone = 0, kWritten, kFailed, kStopped };
  api::ReadTally tally;  // set before the state
  std::atomic<std::uint8_t> state{kNotDone};
  // On a table's first piece: a process is adding pieces to its file (one
  // at a time), how many pieces were dealt with in order, and whether the
  // file ended at one of them (the later ones are then only removed).
  std::atomic<std::uint8_t> joining{0};
  std::atomic<std::uint32_t> joined{0};
  // Guarded by `joining`: the file's length once the pieces dealt with are
  // in it, known from the first time it was opened to add one.
  bool ended = false;
  bool length_known = false;
  std::uint64_t length = 0;
};

// Exports one planned table into its file; false when anything failed
// (the reason is printed).
bool ExportPlanned(api::Database& engine, const PlannedExport& plan, const ExportTarget& format, api::Progress& stop,
                   ExportOutcome* outcome) {
  // A new file, never through a link planted in the folder.
  const int fd = CreateNewFile(plan.path.string(), plan.replace);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(fd < 0 ? nullptr : ::fdopen(fd, "wb"), &std::fclose);
  if (!out) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    PrintError(fmt::format("{}: cannot be written ({})", plan.path.string(),
                           error == EEXIST ? "it exists already" : std::strerror(error)));
    return false;
  }
  // Large writes: a system call per few kilobytes costs more than the text.
  std::setvbuf(out.get(), nullptr, _IOFBF, std::size_t{1} << 20);
  // A later piece's file is read back soon to be added up: it stays cached.
  WriteBehind pacer(fd);
  api::ReadTally tally;
  bool ok = ExportTable(engine, *plan.table,
                        ExportTarget{out.get(), format.format, format.include_deleted, plan.piece == 0 ? &pacer : nullptr},
                        stop, &tally, plan.run ? &*plan.run : nullptr)
                .has_value();
  if (std::fflush(out.get()) != 0) ok = false;
  if (std::fclose(out.release()) != 0) ok = false;
  if (outcome) {
    outcome->tally = tally;
    outcome->state.store(!ok                    ? ExportOutcome::kFailed
                         : stop.StopRequested() ? ExportOutcome::kStopped
                                                : ExportOutcome::kWritten,
                         std::memory_order_release);
  }
  return ok;
}

// Copies the whole of file `from` to the end of descriptor `to`, which
// holds `end` bytes; the copy is paced like the writes before it.
bool AppendWholeFile(int to, std::uint64_t& end, WriteBehind& pacer, const std::filesystem::path& from) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = true;
  // Steps of the pacer's size: the copy would otherwise leave gigabytes of
  // dirty pages for the kernel to throttle on.
  constexpr std::size_t kStep = std::size_t{8} << 20;
  bool in_kernel = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = -1;
    if (in_kernel) {
      // In the kernel: the bytes are not brought up to this process.
      n = ::copy_file_range(in, nullptr, to, nullptr, kStep, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        in_kernel = false;
        continue;
      }
    } else {
      buffer.resize(std::size_t{1} << 20);
      n = ::read(in, buffer.data(), buffer.size());
      if (n > 0 && !WriteAll(to, buffer.data(), static_cast<std::size_t>(n))) n = -1;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    end += static_cast<std::uint64_t>(n);
    if (!pacer.Wrote(end)) {
      ok = false;
      break;
    }
  }
  ::close(in);
  return ok;
}

// Adds the later pieces of the table whose first piece is plans[first] to
// the first piece's file, in order, as far as they are finished, and
// removes their files. The process that finishes a piece calls this, so
// the pieces are added while other tables are still being written rather
// than all at the end; one process adds at a time, and one that finds
// another at it leaves its piece to that one. As one process would, the
// file ends where a piece was not written whole (that piece's rows still
// go in: they end on a whole row). With `at_end` (no process writes any
// more) a piece never finished ends the file too. False when the file
// could not be written (the reason is printed).
template <typename OutcomeOf>
bool AddFinishedPieces(const std::vector<PlannedExport>& plans, std::size_t first, OutcomeOf outcome, bool at_end) {
  ExportOutcome& head = *outcome(first);
  const PlannedExport& whole = plans[first];
  const auto ready = [&](std::size_t k) {
    return at_end || outcome(first + k)->state.load(std::memory_order_acquire) != ExportOutcome::kNotDone;
  };
  bool ok = true;
  for (;;) {
    if (head.joining.exchange(1, std::memory_order_acq_rel) != 0) return ok;
    int out = -1;
    std::uint64_t end = 0;
    std::optional<WriteBehind> pacer;
    for (std::size_t k = head.joined.load(std::memory_order_relaxed); k < whole.pieces && ready(k); ++k) {
      const std::uint8_t state = outcome(first + k)->state.load(std::memory_order_acquire);
      if (k > 0) {
        const PlannedExport& piece = plans[first + k];
        if (!head.ended && state != ExportOutcome::kNotDone) {
          // Not O_APPEND: copy_file_range refuses such a descriptor.
          if (out < 0) {
            out = ::open(whole.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            off_t length = out < 0 ? -1 : ::lseek(out, 0, SEEK_END);
            // A process that ended while adding a piece left part of it:
            // the file goes back to its last whole piece.
            if (length >= 0 && head.length_known && static_cast<std::uint64_t>(length) > head.length) {
              length = ::ftruncate(out, static_cast<off_t>(head.length)) == 0 ? ::lseek(out, 0, SEEK_END) : -1;
            }
            if (length < 0) {
              if (out >= 0) ::close(out);
              out = -1;
            } else {
              end = static_cast<std::uint64_t>(length);
              head.length = end;
              head.length_known = true;
              pacer.emplace(out, end);
            }
          }
          if (out >= 0 && AppendWholeFile(out, end, *pacer, piece.path)) {
            head.length = end;
          } else {
            PrintError(fmt::format("{}: the rest of the rows could not be added to it ({})", whole.path.string(),
                                   std::strerror(errno)));
            // It still ends on a whole row: that of the last piece added.
            if (out >= 0 && head.length_known) (void)::ftruncate(out, static_cast<off_t>(head.length));
            ok = false;
            head.ended = true;
            head.state.store(ExportOutcome::kFailed, std::memory_order_release);
          }
        }
        std::error_code ec;
        std::filesystem::remove(piece.path, ec);
      }
      if (state != ExportOutcome::kWritten) head.ended = true;
      head.joined.store(static_cast<std::uint32_t>(k + 1), std::memory_order_relaxed);
    }
    if (out >= 0 && ::close(out) != 0) {
      ok = false;
      head.state.store(ExportOutcome::kFailed, std::memory_order_release);
    }
    head.joining.store(0, std::memory_order_release);
    // A piece finished while this process was adding may have been left
    // to it: look once more.
    const std::uint32_t next = head.joined.load(std::memory_order_relaxed);
    if (next >= whole.pieces || !ready(next)) return ok;
  }
}

// About what writing a table costs, to share the tables out evenly: a unit
// per value (the catalogue's rows times the columns) and 200 per page (the
// bytes of large values and the reading of the pages). Pages alone are a
// poor measure: a page of narrow rows holds many more values to write than
// a page of large values' bytes.
std::uint64_t ExportWeight(const api::TableCompleteness& pages, std::optional<std::int64_t> row_count,
                           const RowShape& shape) {
  constexpr std::uint64_t kPerPage = 200;
  // Without the allocation pages the large values' pages are not known:
  // each large value then counts as this many values (a text or image of
  // a few kilobytes).
  constexpr std::uint64_t kPerLargeValue = 40;
  const auto catalogued = static_cast<std::uint64_t>(std::max<std::int64_t>(row_count.value_or(0), 0));
  // Without them the pages are not known either: the rows alone weigh.
  if (!pages.allocation_known) return catalogued * (shape.columns + shape.large_columns * kPerLargeValue);
  // Without a row count, fifty rows to a page.
  const std::uint64_t rows = catalogued > 0 ? catalogued : pages.pages_present * 50;
  return rows * shape.columns + pages.pages_present * kPerPage;
}

// Cuts the tables that hold much of the data into pieces (runs of their
// pages) that processes write side by side: a table is otherwise written by
// one process, which would keep the others idle. A plan's weight, what it costs,
// says what its share is.
std::vector<PlannedExport> CutLargeTables(api::Database& engine, std::vector<PlannedExport> plans, unsigned jobs) {
  constexpr std::int64_t kLeastRowsToCut = 1000;
  std::uint64_t total = 0;
  for (const PlannedExport& plan : plans) total += plan.weight;
  std::vector<PlannedExport> out;
  for (PlannedExport& plan : plans) {
    const std::size_t first = out.size();
    std::vector<api::RowPosition> points;
    // Pieces of at most about half a process's share, so that the largest
    // first leaves the processes even; never more pieces than processes,
    // since adding the pieces up copies them.
    const std::uint64_t half_share = total / (2 * std::uint64_t{std::max(jobs, 1u)});
    if (jobs > 1 && plan.table->row_count.value_or(0) >= kLeastRowsToCut && half_share > 0 &&
        plan.weight > half_share) {
      const auto parts =
          static_cast<std::size_t>(std::min<std::uint64_t>(jobs, (plan.weight + half_share - 1) / half_share));
      api::ReadOptions options;
      if (auto cursor = engine.OpenTable(plan.table->id, options, nullptr); cursor.ok() && parts > 1)
        points = (**cursor).SplitPoints(parts);
    }
    if (points.empty()) {
      plan.first = first;
      out.push_back(std::move(plan));
      continue;
    }
    const std::size_t pieces = points.size() + 1;
    for (std::size_t k = 0; k < pieces; ++k) {
      PlannedExport piece = plan;
      piece.piece = k;
      piece.pieces = pieces;
      piece.first = first;
      piece.weight = plan.weight / pieces;
      piece.run = PageRun{k == 0 ? api::RowPosition{} : points[k - 1],
                          k + 1 < pieces ? std::optional<api::RowPosition>(points[k]) : std::nullopt, k == 0};
      if (k > 0) {
        // A hidden name: no table's file begins with a dot.
        piece.path = plan.path.parent_path() / fmt::format(".{}.part{}", plan.path.filename().string(), k + 1);
        piece.replace = true;
      }
      out.push_back(std::move(piece));
    }
  }
  return out;
}

// Exports the planned tables in `jobs` processes made after the scan, each
// with the scanned engine and a large-value folder of its own; they take
// the next table from a pipe, the largest tables first. The files are the
// same as one process makes; `shared` holds an outcome per plan, in memory
// the processes share. Nothing when no process could be started.
std::optional<int> ExportInProcesses(api::Database& engine, const std::vector<PlannedExport>& plans,
                                     const ExportTarget& format, unsigned jobs, StopOnSignals& stop,
                                     ExportOutcome* shared) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<pid_t> children;
  for (unsigned w = 0; w < jobs; ++w) {
    const pid_t pid = ::fork();
    if (pid < 0) break;
    if (pid == 0) {
      StopOnSignals::BecomeHelperProcess();
      ::close(pipe_fds[1]);
      CFileManager::UseLargeValueSubfolder(fmt::format("ZOLVEKSQL-{}", w + 1));
      int status = 0;
      std::uint32_t i = 0;
      while (stop.Signal() == 0 && ReadTaskNumber(pipe_fds[0], i)) {
        if (i >= plans.size()) continue;
        if (!ExportPlanned(engine, plans[i], format, stop, shared + i)) status = 1;
        // The pieces finished in order go into the table's file now,
        // while the other processes go on.
        const PlannedExport& plan = plans[i];
        if (plan.pieces > 1 &&
            !AddFinishedPieces(plans, plan.first, [shared](std::size_t k) { return shared + k; }, false))
          status = 1;
      }
      std::fflush(stdout);
      std::fflush(stderr);
      // The scratch folder and everything else of the run belong to the
      // parent: nothing is torn down here.
      ::_exit(status);
    }
    children.push_back(pid);
    StopOnSignals::AddHelperProcess(pid);
  }
  ::close(pipe_fds[0]);
  if (children.empty()) {
    ::close(pipe_fds[1]);
    return std::nullopt;
  }

  std::vector<std::uint32_t> order(plans.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto rows_of = [&](std::uint32_t i) { return plans[i].weight; };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return rows_of(a) > rows_of(b); });
  // Every process may have ended already: a closed pipe is not a reason to die.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  for (const std::uint32_t i : order) {
    if (stop.Signal() != 0 || !WriteTaskNumber(pipe_fds[1], i)) break;
  }
  ::close(pipe_fds[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  for (const pid_t pid : children) {
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(wait_status) && stop.Signal() == 0) {
      PrintError(fmt::format("an export process ended on signal {}: some tables may be missing or cut short",
                             WTERMSIG(wait_status)));
      status = 1;
    } else if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
      status = 1;
    }
  }
  StopOnSignals::ForgetHelperProcesses();
  return status;
}

int ExportAll(api::Database& engine, const std::string& folder, const ExportTarget& format, unsigned jobs,
              bool force, StopOnSignals& stop, bool truncated) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    PrintError(fmt::format("{}: the output folder cannot be created", folder));
    return 1;
  }
  // A mark left by an earlier stopped run into the same folder (--force).
  ClearIncomplete(folder);
  const char* extension = format.format == ExportFormat::kCsv ? ".csv" : ".jsonl";
  std::set<std::string> used;
  std::vector<PlannedExport> plans;
  std::vector<const api::CatalogObject*> tables;
  for (const api::CatalogObject& table : engine.catalog().Objects()) {
    if (!table.IsUserTable()) continue;
    tables.push_back(&table);
    const std::string label = table.Label();
    // Tables the catalogue gives no columns for (the server's own trace
    // tables, damaged entries) are named and left out.
    auto schema = engine.Schema(table.id);
    if (!schema.ok()) {
      PrintError(fmt::format("{}: skipped, the column layout of this table is not known", label));
      continue;
    }
    // Two labels may make the same safe name: number the later ones.
    std::string base = SafeFileName(label);
    std::string name = base + extension;
    for (int n = 2; used.count(name) != 0; ++n) name = fmt::format("{}~{}{}", base, n, extension);
    used.insert(name);
    PlannedExport plan;
    plan.table = &table;
    plan.path = std::filesystem::path(folder) / name;
    plan.replace = force;
    plan.shape = RowShapeOf(*schema);
    plans.push_back(std::move(plan));
  }

  if (tables.empty()) PrintError("no user table in this backup set: nothing exported");

  // What the backup holds of each table (read from its allocation pages,
  // not its rows): the report at the end, and the weights of the plans.
  api::SetCompleteness set;
  set.file_truncated = truncated;
  set.missing_parts = engine.missing_parts();
  set.tables = api::CheckTablePages(engine, tables);
  for (PlannedExport& plan : plans) {
    for (const api::TableCompleteness& t : set.tables) {
      if (t.object_id != plan.table->id) continue;
      plan.weight = ExportWeight(t, plan.table->row_count, plan.shape);
      break;
    }
  }
  const std::size_t table_count = plans.size();
  plans = CutLargeTables(engine, std::move(plans), jobs);
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, plans.size()));
  const bool progress = isatty(STDERR_FILENO) != 0;
  // One outcome per plan, in memory the export processes share.
  SharedArray<ExportOutcome> outcomes(plans.size());
  std::vector<ExportOutcome> local(outcomes.ok() ? 0 : plans.size());
  ExportOutcome* const shared = outcomes.data();
  auto outcome = [&](std::size_t i) { return shared ? shared + i : &local[i]; };
  std::optional<int> status;
  if (jobs > 1 && shared) {
    if (progress) fmt::print(stderr, "exporting {} tables in {} processes\n", table_count, jobs);
    status = ExportInProcesses(engine, plans, format, jobs, stop, shared);
  }
  if (!status) {
    status = 0;
    for (std::size_t i = 0; i < plans.size() && stop.Signal() == 0; ++i) {
      if (progress && plans[i].piece == 0)
        fmt::print(stderr, "\r\033[Kexporting {}/{}: {}", i + 1, plans.size(), plans[i].table->Label());
      if (!ExportPlanned(engine, plans[i], format, stop, outcome(i))) status = 1;
    }
    if (progress && !plans.empty()) fmt::print(stderr, "\n");
  }
  // Pieces not added up yet (one process, or a stop before a table's last
  // piece): the file keeps the rows up to the first piece not written.
  for (std::size_t i = 0; i < plans.size(); ++i)
    if (plans[i].pieces > 1 && plans[i].piece == 0) {
      // No process adds any more: one that ended while adding left no claim.
      outcome(i)->joining.store(0, std::memory_order_relaxed);
      if (!AddFinishedPieces(plans, i, outcome, true)) status = 1;
    }
  // A stopped export is reported by its caller.
  if (stop.Signal() != 0) return *status;

  // What the files hold against what the backup should: a warning per
  // table that lost data, then the summary.
  for (api::TableCompleteness& t : set.tables) {
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (plans[i].table->id != t.object_id) continue;
      // A table's pieces follow one another in the plan.
      api::ReadTally tally;
      bool done = true;
      for (std::size_t k = i; k < i + plans[i].pieces && k < plans.size(); ++k) {
        done = done && outcome(k)->state != ExportOutcome::kNotDone;
        tally += outcome(k)->tally;
      }
      if (!done) break;
      api::AddRowsRead(t, tally);
      if (format.include_deleted) NoteDeletedRows(t.label, tally);
      break;
    }
  }
  return ReportCompleteness(set, *status);
}

}  // namespace

// Beyond a dozen processes the page cache and the disk, not the processors,
// set the pace (measured on 15 processors: 12 was the fastest).
unsigned DefaultJobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, 12u); }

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
    bool include_deleted = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("rows", "Show one grid page (500 rows) of a table as the grid shows it");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_option("TABLE", opts->table, "Table: tree label (dbo.Customers) or name")->required();
  cmd->add_option("--set", opts->set, "Backup set number (1 = first)");
  cmd->add_option("--page", opts->page, "Grid page number (1 = first)")->check(CLI::PositiveNumber);
  cmd->add_flag("--advanced", opts->advanced, "Keep the system rows in row files while scanning");
  cmd->add_flag("--include-deleted", opts->include_deleted, kIncludeDeletedHelp);

  return [opts]() -> int {
    RunScratch scratch("table");
    auto engine = ScanBackupSet(opts->file, opts->set, opts->advanced);
    if (!engine) return 1;
    const api::CatalogObject* table = FindUserTableOrComplain(*engine, opts->table);
    if (!table) return 1;
    auto pages = api::RecordPages::Open(*engine, table->id, nullptr, opts->include_deleted);
    if (!pages.ok()) {
      PrintError(fmt::format("{}: the column layout of this table is not known", table->Label()));
      return 1;
    }
    TextGrid grid;
    (*pages)->ShowFirst(grid, true);
    // Later grid pages are reached the way the grid reaches them: Next.
    while (grid.PageIndex() < opts->page) {
      if (!grid.More()) {
        PrintError(fmt::format("{} has {} grid page(s)", table->Label(), grid.PageIndex()));
        return 1;
      }
      (*pages)->Next(grid);
    }
    std::string line;
    for (std::size_t c = 0; c < grid.Headings().size(); ++c) line += (c ? "\t" : "") + Escaped(grid.Headings()[c]);
    fmt::print("{}\n", line);
    for (const auto& cells : grid.Lines()) {
      line.clear();
      for (std::size_t c = 0; c < cells.size(); ++c) line += (c ? "\t" : "") + Escaped(cells[c]);
      fmt::print("{}\n", line);
    }
    fmt::print("{}\n", api::RecordCountText(grid.PageIndex(), grid.ItemCount()));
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
    unsigned jobs = DefaultJobs();
    bool force = false;
    bool include_deleted = false;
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
  cmd->add_option("--jobs", opts->jobs, "With --all: tables exported at once, in processes of their own; "
                                        "a large table is cut into runs written side by side "
                                        "(default: one per processor, at most 12)")
      ->check(CLI::Range(1u, 64u));
  cmd->add_flag("--force", opts->force, "With --all: write into a folder that is not empty or is a symbolic link, "
                                        "replacing files of the same names (never following a link inside it)");
  cmd->add_flag("--include-deleted", opts->include_deleted, kIncludeDeletedHelp);

  return [opts]() -> int {
    if (opts->all == !opts->table.empty()) {
      PrintError("name one TABLE, or --all with --out DIR");
      return 2;
    }
    if (opts->all && opts->out.empty()) {
      PrintError("--all needs --out DIR");
      return 2;
    }
    const ExportTarget target{nullptr, opts->format == "jsonl" ? ExportFormat::kJsonLines : ExportFormat::kCsv,
                              opts->include_deleted};
    if (opts->all && !opts->force) {
      // Refused before the scan: a folder with files in it, or a link that
      // would send the files elsewhere.
      const FolderState state = InspectOutputFolder(opts->out);
      if (state == FolderState::kNotEmpty) {
        PrintError(fmt::format("{}: the output folder is not empty (--force writes into it)", opts->out));
        return 1;
      }
      if (state == FolderState::kSymlink) {
        PrintError(fmt::format("{}: the output folder is a symbolic link (--force follows it)", opts->out));
        return 1;
      }
    }
    if (opts->all && InspectOutputFolder(opts->out) == FolderState::kNotAFolder) {
      PrintError(fmt::format("{}: the output folder is a file", opts->out));
      return 1;
    }
    StopOnSignals stop;
    RunScratch scratch("table");
    bool truncated = false;
    auto engine = ScanBackupSet(opts->file, opts->set, opts->advanced, &stop, &truncated);
    if (stop.Signal() != 0) {
      PrintError(fmt::format("stopped by {} while reading the backup; nothing was written", stop.SignalName()));
      return stop.ExitStatus();
    }
    if (!engine) return 1;
    stop.CountChecks();
    if (opts->all) {
      const int status = ExportAll(*engine, opts->out, target, opts->jobs, opts->force, stop, truncated);
      if (stop.Signal() == 0) return status;
      if (!MarkIncomplete(opts->out, stop.SignalName()))
        PrintError(fmt::format("{}: the {} mark could not be written", opts->out, kIncompleteFile));
      PrintError(fmt::format("stopped by {}: {} holds part of the tables ({} marks it)", stop.SignalName(),
                             opts->out, kIncompleteFile));
      return stop.ExitStatus();
    }
    const api::CatalogObject* table = FindUserTableOrComplain(*engine, opts->table);
    if (!table) return 1;
    // A table found but unreadable for want of its layout: its rows are lost.
    if (!engine->Schema(table->id).ok()) {
      PrintError(fmt::format("{}: the column layout of this table is not known: no row can be read", table->Label()));
      return kExitIncomplete;
    }
    api::ReadTally tally;
    const auto rows = ExportTable(*engine, *table, ExportTarget{stdout, target.format, target.include_deleted}, stop,
                                  &tally);
    if (std::fflush(stdout) != 0) return 1;
    if (stop.Signal() != 0) {
      PrintError(fmt::format("stopped by {}: the output holds part of the rows", stop.SignalName()));
      return stop.ExitStatus();
    }
    if (!rows) return kExitUnreadable;
    if (opts->include_deleted) NoteDeletedRows(table->Label(), tally);
    api::TableCompleteness t = api::CheckTablePages(*engine, *table);
    api::AddRowsRead(t, tally);
    if (t.Complete() && !truncated) return kExitComplete;
    if (!t.Complete()) PrintError("warning: " + api::IncompleteTableLine(t));
    return kExitIncomplete;
  };
}

}  // namespace vx::cli
