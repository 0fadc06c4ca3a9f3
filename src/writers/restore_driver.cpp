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

TableReport RestoreOneTable(api::Database& db, const RestoreTable& table, RestoreTarget& target,
                            RestoreObserver* observer, bool& stopped) {
  TableReport done;
  done.id = table.id;
  done.table = table.Label();
  stopped = false;
  if (target.Lost()) {
    NoteError(done, "not restored: the target connection was lost");
    return done;
  }
  const auto started = std::chrono::steady_clock::now();
  auto finish_timing = [&] {
    done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (observer) observer->TableDone(done);
  };

  if (api::Status created = target.BeginTable(table); !created.ok()) {
    NoteError(done, created.message());
    finish_timing();
    return done;
  }
  StopQuestion stop(observer);
  auto cursor = db.OpenTable(table.id, api::ReadOptions{}, &stop);
  if (!cursor.ok()) {
    target.AbandonTable();
    NoteError(done, "cannot read: " + cursor.status().message());
    finish_timing();
    return done;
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
  std::uint64_t written = 0;
  const api::Status ended = target.EndTable(table, sent, written, done.notes);
  done.rows_written = written;
  // Refused rows came before whatever ended the reading.
  const RestoreTarget::Refusals late = target.LateRefusals();
  if (late.rows) {
    done.errors += late.rows;
    if (done.message.empty()) done.message = late.first;
  }
  if (read.IsStopped()) {
    stopped = true;
  } else if (!read.ok()) {
    // The rows read before the error are kept.
    NoteError(done, "reading stopped: " + read.message());
  }
  if (!ended.ok()) NoteError(done, ended.message());
  for (const std::string& note : done.notes) NoteError(done, note);
  finish_timing();
  return done;
}

RestoreReport RunRestore(api::Database& db, const RestorePlan& plan, RestoreTarget& target,
                         RestoreObserver* observer) {
  RestoreReport report;
  report.notes = plan.notes;
  if (api::Status begun = target.Begin(plan); !begun.ok()) {
    report.failure = begun.message();
    return report;
  }
  for (std::size_t index = 0; index < plan.tables.size(); ++index) {
    if (observer && !target.Lost()) observer->TableStarted(index, plan.tables.size(), plan.tables[index].Label());
    bool stopped = false;
    TableReport& done = report.tables.emplace_back(RestoreOneTable(db, plan.tables[index], target, observer, stopped));
    for (const std::string& note : done.notes) report.notes.push_back(done.table + ": " + note);
    if (stopped) {
      report.stopped = true;
      break;
    }
  }
  return FinishRestore(plan, target, report);
}

RestoreReport FinishRestore(const RestorePlan& plan, RestoreTarget& target, RestoreReport report) {
  if (target.Lost()) {
    report.failure = "the target connection was lost";
    return report;
  }
  if (api::Status finished = target.Finish(plan, report.notes); !finished.ok()) report.failure = finished.message();
  return report;
}

}  // namespace vx
