// vexmora_bench_sqlite_floor: what SQLite alone costs to take the rows of a
// restore, the floor of `restore --to x.sqlite`. Every table of SOURCE (a
// database the restore made) is created again in TARGET with the same
// statement and settings, its rows inserted through one prepared INSERT in
// one transaction, then its indexes made, as the restore does. Rows are read
// from SOURCE into memory a batch at a time; only inserting, committing and
// indexing are timed.
//
//   vexmora_bench_sqlite_floor SOURCE.sqlite TARGET.sqlite
//
// Prints "seconds S" (wall) and "cpu S" (this process's) of the timed
// parts, "rows N", "values N".
#include <sqlite3.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The restore's own settings for the file it builds (it opens it with
// SQLITE_OPEN_NOMUTEX too).
constexpr const char* kBulkPragmas =
    "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-65536; PRAGMA locking_mode=EXCLUSIVE; PRAGMA foreign_keys=OFF;";
constexpr std::size_t kBatchRows = 8192;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct FreeValue {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;
using OwnedValue = std::unique_ptr<sqlite3_value, FreeValue>;

using Clock = std::chrono::steady_clock;

// This process's processor time so far, in seconds.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall and processor time of the timed parts.
struct Timed {
  Clock::duration wall{};
  double cpu = 0;
};

// Times one part while it is alive.
class Part {
 public:
  explicit Part(Timed& into) : into_(into), wall_(Clock::now()), cpu_(CpuSeconds()) {}
  ~Part() {
    into_.wall += Clock::now() - wall_;
    into_.cpu += CpuSeconds() - cpu_;
  }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

 private:
  Timed& into_;
  Clock::time_point wall_;
  double cpu_;
};

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  std::fprintf(stderr, "vexmora_bench_sqlite_floor: %s: %s\n", what.c_str(), db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

Statement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(db, sql);
  return Statement(s);
}

void Exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, sql);
}

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Binds a kept value as the restore binds its own: texts and blobs by
// pointer, without a copy.
void Bind(sqlite3_stmt* s, int at, sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: sqlite3_bind_int64(s, at, sqlite3_value_int64(v)); break;
    case SQLITE_FLOAT: sqlite3_bind_double(s, at, sqlite3_value_double(v)); break;
    case SQLITE_TEXT:
      sqlite3_bind_text64(s, at, reinterpret_cast<const char*>(sqlite3_value_text(v)),
                          static_cast<sqlite3_uint64>(sqlite3_value_bytes(v)), SQLITE_STATIC, SQLITE_UTF8);
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob64(s, at, sqlite3_value_blob(v), static_cast<sqlite3_uint64>(sqlite3_value_bytes(v)),
                          SQLITE_STATIC);
      break;
    default: sqlite3_bind_null(s, at); break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vexmora_bench_sqlite_floor SOURCE.sqlite TARGET.sqlite\n");
    return 2;
  }
  // As the restore: no allocation statistics, so no global lock per allocation.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(argv[1], &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail(raw, argv[1]);
  Db source(raw);
  std::remove(argv[2]);
  raw = nullptr;
  if (sqlite3_open_v2(argv[2], &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    Fail(raw, argv[2]);
  Db target(raw);
  Exec(target.get(), kBulkPragmas);

  std::vector<std::pair<std::string, std::string>> tables;  // name, CREATE statement
  {
    Statement list = Prepare(source.get(), "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    while (sqlite3_step(list.get()) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1)));
  }

  Timed timed;
  std::uint64_t rows = 0, values = 0;
  std::vector<OwnedValue> batch;
  for (const auto& [name, create] : tables) {
    Statement read = Prepare(source.get(), "SELECT * FROM " + Quoted(name));
    const int columns = sqlite3_column_count(read.get());
    Statement write;
    {
      const Part part(timed);
      Exec(target.get(), "BEGIN");
      Exec(target.get(), create);
      std::string insert = "INSERT INTO " + Quoted(name) + " VALUES (";
      for (int i = 0; i < columns; ++i) insert += i ? ", ?" : "?";
      write = Prepare(target.get(), insert + ")");
    }
    bool more = true;
    while (more) {
      batch.clear();
      std::size_t got = 0;
      while (got < kBatchRows && (more = sqlite3_step(read.get()) == SQLITE_ROW)) {
        for (int i = 0; i < columns; ++i) batch.emplace_back(sqlite3_value_dup(sqlite3_column_value(read.get(), i)));
        ++got;
      }
      const Part part(timed);
      for (std::size_t r = 0; r < got; ++r) {
        for (int i = 0; i < columns; ++i) Bind(write.get(), i + 1, batch[r * columns + i].get());
        if (sqlite3_step(write.get()) != SQLITE_DONE) Fail(target.get(), "INSERT INTO " + name);
        sqlite3_reset(write.get());
      }
      rows += got;
      values += got * static_cast<std::uint64_t>(columns);
    }
    {
      const Part part(timed);
      write.reset();
      Exec(target.get(), "COMMIT");
    }
    // The table's indexes, made after its rows as the restore makes them.
    std::vector<std::string> indexes;
    {
      Statement list = Prepare(source.get(),
                               "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND "
                               "tbl_name = ?1 ORDER BY rowid");
      sqlite3_bind_text(list.get(), 1, name.c_str(), -1, SQLITE_STATIC);
      while (sqlite3_step(list.get()) == SQLITE_ROW)
        indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)));
    }
    const Part part(timed);
    for (const std::string& sql : indexes) Exec(target.get(), sql);
  }
  {
    const Part part(timed);
    target.reset();
  }
  std::printf("seconds %.3f\ncpu %.3f\nrows %llu\nvalues %llu\n", std::chrono::duration<double>(timed.wall).count(),
              timed.cpu, static_cast<unsigned long long>(rows), static_cast<unsigned long long>(values));
  return 0;
}
