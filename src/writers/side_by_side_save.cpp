#include "writers/side_by_side_save.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/append_file.h"
#include "support/byte_reader.h"
#include "support/descriptor_io.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "support/shared_array.h"
#include "support/text.h"
#include "writers/data_script.h"
#include "writers/output_folder.h"
#include "writers/writer_context.h"

namespace vx {
namespace {

// Tables with fewer rows are saved by one process: starting the others
// costs more than it gains.
constexpr std::int64_t kLeastRows = 100000;
// Rows to a run of pages, about (a run's statements are a few megabytes).
constexpr std::int64_t kRowsPerRun = 20000;
constexpr std::size_t kMostRuns = 4096;
// Runs handed out ahead of the one being added, per process.
constexpr std::size_t kRunsAheadPerProcess = 2;

// A run's file is a list of records: a kind byte, a 4-byte little-endian
// length, then that many bytes of UTF-16LE text as the script takes it.
enum RecordKind : std::uint8_t {
  kText = 0,       // for the current script
  kStatement = 1,  // a row's statement: the next script may begin after it
  kAfter = 2,      // what follows a statement, in the statement's own script
};
constexpr std::size_t kRecordHead = 5;

// Keeps a worker's data script appends in its run's file.
class RunRecorder final : public DataScriptRecorder {
 public:
  explicit RunRecorder(int fd) : fd_(fd) {}

  bool Record(const std::string& text) override { return Add(kText, text); }
  bool RecordStatement(const std::string& statement, const std::string& after) override {
    return Add(kStatement, statement) && (after.empty() || Add(kAfter, after));
  }
  std::string Error() const override { return error_; }

  bool Finish() { return Flush(); }
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;

  bool Add(RecordKind kind, const std::string& text) {
    if (failed_) return false;
    const std::size_t at = buffer_.size();
    buffer_.append(kRecordHead, '\0');
    AppendUtf16Bytes(buffer_, text);
    const std::size_t n = buffer_.size() - at - kRecordHead;
    buffer_[at] = static_cast<char>(kind);
    for (std::size_t i = 0; i < 4; ++i) buffer_[at + 1 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return buffer_.size() < kFlushAt || Flush();
  }
  bool Flush() {
    if (failed_) return false;
    if (!WriteAll(fd_, buffer_.data(), buffer_.size())) {
      failed_ = true;
      error_ = std::string(std::strerror(errno)).substr(0, 255);
      return false;
    }
    buffer_.clear();
    return true;
  }

  int fd_;
  std::string buffer_;
  bool failed_ = false;
  std::string error_;
};

// How one run went, where the process that adds the runs reads it.
struct RunOutcome {
  enum State : std::uint8_t { kNotDone = 0, kWritten, kStopped, kReadFailed, kWriteFailed };
  api::ReadTally tally;  // set before the state
  std::atomic<std::uint8_t> state{kNotDone};
  char error[256] = {};
};

struct Run {
  api::RowPosition begin;
  std::optional<api::RowPosition> end;
  std::string path;
};

// In a worker process: makes the statements of one run into its file.
void MakeRun(CWriterContext& context, std::uint32_t id, const Run& run, const std::atomic<std::uint8_t>& stop,
             RunOutcome& outcome) {
  const auto fail = [&outcome](RunOutcome::State state, const std::string& why) {
    std::snprintf(outcome.error, sizeof outcome.error, "%s", why.c_str());
    outcome.state.store(state, std::memory_order_release);
  };
  api::ReadOptions options;
  options.large_values_in_memory = true;
  auto cursor = context.Db().OpenTable(id, options, nullptr);
  if (!cursor.ok()) return fail(RunOutcome::kReadFailed, cursor.status().message());
  api::RowCursor& rows = **cursor;
  rows.Seek(run.begin);
  if (run.end) rows.EndAt(*run.end);
  const int fd = ::open(run.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(RunOutcome::kWriteFailed, std::strerror(errno));
  RunRecorder recorder(fd);
  context.Recorder = &recorder;
  const auto stopped = [&] { return stop.load(std::memory_order_relaxed) != 0 || context.IsStopRequested(); };
  while (!recorder.Failed() && !stopped() && rows.Next()) BuildInsertStatement(context, rows.row(), rows.schema());
  context.Recorder = nullptr;
  const bool written = recorder.Finish();
  if (::close(fd) != 0 && written) return fail(RunOutcome::kWriteFailed, std::strerror(errno));
  outcome.tally = rows.tally();
  if (!written) return fail(RunOutcome::kWriteFailed, recorder.Error());
  if (!rows.status().ok()) return fail(RunOutcome::kReadFailed, rows.status().message());
  outcome.state.store(stopped() ? RunOutcome::kStopped : RunOutcome::kWritten, std::memory_order_release);
}

// Adds the records of the runs to the data scripts as one process appends
// them: the statements that fit the current script go in one append, and
// the next script begins after the statement that takes a script past its
// limit (what follows that statement still goes into its script).
class ScriptAdder {
 public:
  explicit ScriptAdder(CWriterContext& context) : context_(context) {}

  // False when the save must stop (the disk is full; the reason is logged).
  bool Add(RecordKind kind, std::string_view bytes) {
    if (kind != kAfter && next_script_) {
      if (!Flush()) return false;
      ++context_.DataScriptCounter;
      next_script_ = false;
      size_ = 0;  // a new script: its header comes with the first bytes
    }
    batch_.append(bytes);
    if (size_ >= 0 && !bytes.empty())
      size_ += static_cast<std::int64_t>(bytes.size() + (size_ == 0 ? kScriptHeader.size() : 0));
    if (kind == kStatement) {
      // Where the script's length is not known yet, the append tells it.
      if (size_ < 0 && !Flush()) return false;
      if (size_ > kDataScriptLimit) {
        if (!Flush()) return false;
        next_script_ = size_ > kDataScriptLimit;
      }
    }
    return batch_.size() < kBatch || Flush();
  }

  // Everything added is handed to the script.
  bool Finish() {
    if (!Flush()) return false;
    if (next_script_) ++context_.DataScriptCounter;
    next_script_ = false;
    return true;
  }

 private:
  static constexpr std::size_t kBatch = std::size_t{1} << 20;

  bool Flush() {
    if (batch_.empty()) return true;
    const std::int64_t size = context_.AppendUtf16(batch_, context_.DataScriptName());
    batch_.clear();
    if (size == -1) {
      context_.Log(context_.CurrentLabel, context_.LastError());
      return false;
    }
    // 0: the script could not be opened; its length is asked again.
    size_ = size > 0 ? size : -1;
    return true;
  }

  CWriterContext& context_;
  std::string batch_;
  std::int64_t size_ = -1;  // the current script's length with the batch, -1 when not known
  bool next_script_ = false;
};

// Reads a run's file and adds its records; false when the save must stop.
bool AddRunFile(const std::string& path, ScriptAdder& adder, CWriterContext& context, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(std::size_t{4} << 20);
  std::size_t have = 0;
  bool ok = true;
  bool at_end = false;
  while (ok && !at_end) {
    const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      ok = false;
      break;
    }
    at_end = got == 0;
    have += static_cast<std::size_t>(got);
    std::size_t at = 0;
    while (ok && have - at >= kRecordHead) {
      const ByteSpan head(reinterpret_cast<const std::uint8_t*>(buffer.data()) + at, kRecordHead);
      const auto kind = U8(head, 0);
      const std::size_t n = U32(head, 1);
      if (kind > kAfter) {
        error = "a run of statements is damaged";
        ok = false;
        break;
      }
      if (have - at - kRecordHead < n) {
        // A record larger than the buffer: the buffer grows to hold it.
        if (kRecordHead + n > buffer.size()) buffer.resize(kRecordHead + n);
        break;
      }
      if (context.IsStopRequested()) {
        ok = false;
        break;
      }
      ok = adder.Add(static_cast<RecordKind>(kind), std::string_view(buffer.data() + at + kRecordHead, n));
      at += kRecordHead + n;
    }
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
    if (at_end && have != 0 && ok) {
      error = "a run of statements ends inside a record";
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool SaveRowsSideBySide(CWriterContext& context, api::RowCursor& rows, std::uint32_t id,
                        const SideBySideSave& how) {
  if (how.jobs < 2 || !context.BatchMode() || context.OutputFolder.empty()) return false;
  const api::CatalogObject* table = context.Db().catalog().FindById(id);
  const std::int64_t row_count = table && table->row_count ? *table->row_count : 0;
  if (row_count < kLeastRows) return false;
  const auto parts = static_cast<std::size_t>(std::clamp<std::int64_t>(row_count / kRowsPerRun, 2, kMostRuns));
  const std::vector<api::RowPosition> points = rows.SplitPoints(parts);
  if (points.empty()) return false;

  const std::string folder = ScratchFolder::Get() + "SaveRuns/";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  std::vector<Run> runs(points.size() + 1);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    runs[k].begin = k == 0 ? api::RowPosition{} : points[k - 1];
    if (k < points.size()) runs[k].end = points[k];
    runs[k].path = fmt::format("{}{}.{}", folder, id, k);
  }
  // An outcome per run, and this process's word to the others to stop, in
  // memory they share.
  SharedArray<RunOutcome> outcomes(runs.size());
  SharedArray<std::atomic<std::uint8_t>> stop_word(1);
  if (!outcomes.ok() || !stop_word.ok()) return false;
  RunOutcome* const outcome_of = outcomes.data();
  std::atomic<std::uint8_t>& stop = *stop_word.data();
  int tasks[2];
  int done[2];
  if (::pipe(tasks) != 0) return false;
  if (::pipe(done) != 0) {
    ::close(tasks[0]);
    ::close(tasks[1]);
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(how.jobs, runs.size()));
  std::vector<pid_t> workers;
  for (unsigned w = 0; w < jobs; ++w) {
    const pid_t pid = ::fork();
    if (pid < 0) break;
    if (pid == 0) {
      if (how.in_helper) how.in_helper();
      ::close(tasks[1]);
      ::close(done[0]);
      CFileManager::UseLargeValueSubfolder(fmt::format("ZOLVEKSQL-{}", w + 1));
      // The large values' bulk files are named from GUIDs: every process its own.
      CFileManager::ReseedGuidNames();
      int status = 0;
      std::uint32_t k = 0;
      while (stop.load(std::memory_order_relaxed) == 0 && ReadTaskNumber(tasks[0], k)) {
        if (k >= runs.size()) continue;
        MakeRun(context, id, runs[k], stop, outcome_of[k]);
        if (outcome_of[k].state.load(std::memory_order_acquire) == RunOutcome::kWriteFailed) status = 1;
        if (!WriteTaskNumber(done[1], k)) break;
      }
      // Everything else of the run belongs to the process that began this one.
      ::_exit(status);
    }
    workers.push_back(pid);
    if (how.helper_started) how.helper_started(pid);
  }
  ::close(tasks[0]);
  ::close(done[1]);
  if (workers.empty()) {
    ::close(tasks[1]);
    ::close(done[0]);
    return false;
  }
  // The scripts are written on a thread of their own, begun after the
  // processes: a process made by fork has only the thread that made it.
  std::optional<BufferedAppends> appends;
  appends.emplace();

  // Runs are handed out as far ahead of the one being added as the
  // processes can use: what waits to be added stays small.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  const std::size_t ahead = std::max<std::size_t>(jobs * kRunsAheadPerProcess, 1);
  std::size_t handed = 0;
  const auto hand_out = [&](std::size_t upto) {
    for (; handed < std::min(upto, runs.size()); ++handed)
      if (!WriteTaskNumber(tasks[1], static_cast<std::uint32_t>(handed))) break;
  };
  hand_out(ahead);

  // Waits for run k; false when it will not come (a process ended without
  // it). A process that ends leaves the pipe's other end open in the rest,
  // so the wait looks at the processes now and then.
  std::vector<bool> ended(workers.size(), false);
  bool worker_lost = false;
  const auto wait_for = [&](std::size_t k) {
    while (outcome_of[k].state.load(std::memory_order_acquire) == RunOutcome::kNotDone) {
      pollfd p{done[0], POLLIN, 0};
      const int ready = ::poll(&p, 1, 200);
      if (ready > 0) {
        std::uint32_t finished = 0;
        if (!ReadTaskNumber(done[0], finished)) return outcome_of[k].state.load() != RunOutcome::kNotDone;
        continue;
      }
      std::size_t alive = 0;
      for (std::size_t w = 0; w < workers.size(); ++w) {
        if (ended[w]) continue;
        int status = 0;
        if (::waitpid(workers[w], &status, WNOHANG) == workers[w]) {
          ended[w] = true;
          if (WIFSIGNALED(status)) worker_lost = true;
        } else {
          ++alive;
        }
      }
      if (worker_lost || alive == 0) return outcome_of[k].state.load() != RunOutcome::kNotDone;
    }
    return true;
  };

  ScriptAdder adder(context);
  api::ReadTally tally;
  bool complete = true;
  // The run from which this process goes on alone: nothing of it was added
  // when the others could not make it (a scratch folder full, a process
  // that ended), so the scripts still come out as one process makes them.
  std::optional<std::size_t> resume;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (context.IsStopRequested()) {
      complete = false;
      break;
    }
    if (!wait_for(k) || outcome_of[k].state.load(std::memory_order_acquire) == RunOutcome::kWriteFailed) {
      resume = k;
      break;
    }
    RunOutcome& outcome = outcome_of[k];
    const auto state = outcome.state.load(std::memory_order_acquire);
    std::string error;
    if (!AddRunFile(runs[k].path, adder, context, error)) {
      // Part of the run may be in the scripts: the save cannot go on.
      if (!error.empty()) context.AbortWith(context.CurrentLabel, error);
      complete = false;
      break;
    }
    std::filesystem::remove(runs[k].path, ec);
    tally += outcome.tally;
    // A run that stopped or could not be read to its end ends the table,
    // as it ends the rows of one process.
    if (state != RunOutcome::kWritten) {
      complete = false;
      break;
    }
    hand_out(k + 1 + ahead);
  }
  const bool added = adder.Finish();
  appends.reset();
  stop.store(1, std::memory_order_relaxed);
  ::close(tasks[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);
  for (std::size_t w = 0; w < workers.size(); ++w) {
    if (ended[w]) continue;
    int status = 0;
    while (::waitpid(workers[w], &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(done[0]);
  if (how.helpers_ended) how.helpers_ended();
  for (const Run& run : runs) std::filesystem::remove(run.path, ec);
  if (resume && added && !context.IsStopRequested()) {
    rows.Seek(runs[*resume].begin);
    {
      BufferedAppends rest;
      while (!context.IsStopRequested() && rows.Next()) BuildInsertStatement(context, rows.row(), rows.schema());
    }
    tally += rows.tally();
    complete = rows.status().ok();
  }
  if (added && complete && !context.IsStopRequested()) context.TablesRead.emplace_back(id, tally);
  return true;
}

}  // namespace vx
