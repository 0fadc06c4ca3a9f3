#include "writers/restore_driver.h"

#include <chrono>

namespace vx {

namespace {

constexpr std::uint64_t kRowsPerReport = 256;

// Asks the observer between rows whether to stop.
class StopQuestion : public api::Progress {
 public:
  explicit StopQuestion(RestoreObserver* observer) : observer_(observer) {}
  bool StopRequested() override { return observer_ && observer_->StopRequested(); }

 private:
  RestoreObserver* observer_;
};

std::uint64_t RowBytes(const api::Row& row) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < row.size(); ++i) bytes += row[i].Bytes().size();
  return bytes;
}

void NoteError(TableReport& report, const std::string& message) {
  ++report.errors;
  if (report.message.empty()) report.message = message;
}

}  // namespace

bool RestoreReport::Clean() const {
  if (!failure.empty() || stopped) return false;
  for (const TableReport& t : tables)
    if (t.errors != 0) return false;
  return true;
}

RestoreReport RunRestore(api::Database& db, const RestorePlan& plan, RestoreTarget& target,
                         RestoreObserver* observer) {
  RestoreReport report;
  report.notes = plan.notes;
  if (api::Status begun = target.Begin(plan); !begun.ok()) {
    report.failure = begun.message();
    return report;
  }
  StopQuestion stop(observer);
  for (std::size_t index = 0; index < plan.tables.size(); ++index) {
    const RestoreTable& table = plan.tables[index];
    TableReport& done = report.tables.emplace_back();
    done.id = table.id;
    done.table = table.Label();
    if (target.Lost()) {
      NoteError(done, "not restored: the target connection was lost");
      continue;
    }
    if (observer) observer->TableStarted(index, plan.tables.size(), done.table);
    const auto started = std::chrono::steady_clock::now();
    auto finish_timing = [&] {
      done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (observer) observer->TableDone(done);
    };

    if (api::Status created = target.BeginTable(table); !created.ok()) {
      NoteError(done, created.message());
      finish_timing();
      continue;
    }
    auto cursor = db.OpenTable(table.id, api::ReadOptions{}, &stop);
    if (!cursor.ok()) {
      target.AbandonTable();
      NoteError(done, "cannot read: " + cursor.status().message());
      finish_timing();
      continue;
    }
    std::uint64_t sent = 0, bytes = 0;
    while ((*cursor)->Next()) {
      const api::Row row = (*cursor)->row();
      ++done.rows_read;
      bytes += RowBytes(row);
      if (target.WriteRow(row)) {
        ++sent;
      } else {
        NoteError(done, target.RowError());
        if (target.Lost()) break;
      }
      if (observer && done.rows_read % kRowsPerReport == 0) observer->RowsDone(done.rows_read, bytes);
    }
    if (observer) observer->RowsDone(done.rows_read, bytes);
    const api::Status& read = (*cursor)->status();
    if (read.ok() && !target.Lost()) done.tally = (*cursor)->tally();
    if (read.IsStopped()) {
      report.stopped = true;
    } else if (!read.ok()) {
      // The rows read before the error are kept.
      NoteError(done, "reading stopped: " + read.message());
    }
    std::vector<std::string> notes;
    std::uint64_t written = 0;
    const api::Status ended = target.EndTable(table, sent, written, notes);
    done.rows_written = written;
    if (!ended.ok()) NoteError(done, ended.message());
    for (std::string& note : notes) {
      NoteError(done, note);
      report.notes.push_back(done.table + ": " + note);
    }
    finish_timing();
    if (report.stopped) break;
  }
  if (target.Lost()) {
    report.failure = "the target connection was lost";
    return report;
  }
  if (api::Status finished = target.Finish(plan, report.notes); !finished.ok()) report.failure = finished.message();
  return report;
}

}  // namespace vx
