#include "writers/sqlite_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "api/value_format.h"

namespace vx {

namespace {

namespace fs = std::filesystem;

// The database is built without a rollback file on disk and without
// waiting for the disk: it is a temporary file until it is complete.
constexpr const char* kBulkPragmas =
    "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-65536; PRAGMA locking_mode=EXCLUSIVE; PRAGMA foreign_keys=OFF;";

std::string ColumnList(const std::vector<std::string>& columns) {
  std::string out;
  for (const std::string& c : columns) out += (out.empty() ? "" : ", ") + QuoteSqlName(c);
  return out;
}

std::string DefaultClause(const SimpleDefault& value) {
  switch (value.kind) {
    case SimpleDefault::Kind::kNumber: return " DEFAULT " + value.text;
    case SimpleDefault::Kind::kText: return " DEFAULT " + QuoteSqlText(value.text);
    case SimpleDefault::Kind::kNow: return " DEFAULT (strftime('%Y-%m-%dT%H:%M:%f', 'now'))";
  }
  return {};
}

bool InKey(const std::optional<RestoreKey>& key, const std::string& column) {
  if (!key) return false;
  for (const std::string& c : key->columns)
    if (c == column) return true;
  return false;
}

std::string ErrnoText() { return std::strerror(errno); }

bool IsBinaryType(std::uint32_t type) {
  switch (type) {
    case 34: case 165: case 173: case 189: case 257: case 128: case 129: case 130: return true;
    default: return false;
  }
}

// Adds a value whose SQLite value follows from its bytes alone (integers,
// float, binary), as the text path would add it but without making the
// text and reading it back; false leaves the value to the text path.
bool AddStored(SqliteCellBatch& batch, const api::Value& value, std::uint32_t type, ValueClass value_class) {
  if (!value.has_item() || value.IsNull() || value.IsMarker()) return false;
  if (value.IsLargeValue()) {
    if (value_class != ValueClass::kBinary || !IsBinaryType(type)) return false;
    auto data = ReadWholeFile(api::LargeValueLocation(value));
    if (!data) return false;
    batch.AddBlob(std::move(*data));
    return true;
  }
  const ByteSpan b = ItemBytes(value.item());
  switch (value_class) {
    case ValueClass::kInteger: {
      if (type != 48 && type != 52 && type != 56 && type != 127) return false;
      std::int64_t number = 0;
      switch (b.size()) {
        case 1: number = U8(b, 0); break;
        case 2: number = I16(b, 0); break;
        case 4: number = I32(b, 0); break;
        case 8: number = I64(b, 0); break;
        default: return false;
      }
      batch.AddInteger(number);
      return true;
    }
    case ValueClass::kReal: {
      if (type != 62 || b.size() != 8) return false;
      const double number = std::bit_cast<double>(U64(b, 0));
      if (!std::isfinite(number)) return false;
      batch.AddReal(number);
      return true;
    }
    case ValueClass::kBinary:
      if (!IsBinaryType(type)) return false;
      batch.AddBlob(b.data(), b.size());
      return true;
    case ValueClass::kExact:
    case ValueClass::kText: return false;
  }
  return false;
}

// SQLite counts every allocation it makes under a global lock unless told
// not to before its first use; nothing here reads those counts. A process
// whose SQLite is already in use keeps them (the call is refused then).
void KeepNoMemoryStatistics() {
  static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)once;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

const char* SqliteColumnType(const api::Column& column) {
  switch (ValueClassOf(column)) {
    case ValueClass::kInteger: return "INTEGER";
    case ValueClass::kReal: return "REAL";
    case ValueClass::kBinary: return "BLOB";
    case ValueClass::kExact:
    case ValueClass::kText: return "TEXT";
  }
  return "TEXT";
}

std::string SqliteCreateTable(const RestoreTable& table) {
  const std::vector<api::Column>& columns = table.columns.columns;
  // A single integer key column becomes the row id: SQLite then numbers
  // new rows after the last one, as an identity column would.
  const bool rowid_key = table.primary_key && table.primary_key->columns.size() == 1 &&
                         [&] {
                           const auto i = table.columns.ColumnIndex(table.primary_key->columns[0]);
                           return i && ValueClassOf(columns[*i]) == ValueClass::kInteger;
                         }();
  std::string sql = "CREATE TABLE " + QuoteSqlName(table.Label()) + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const api::Column& c = columns[i];
    sql += (i ? ",\n  " : "\n  ") + QuoteSqlName(c.name) + " " + SqliteColumnType(c);
    if (rowid_key && c.name == table.primary_key->columns[0]) {
      sql += " PRIMARY KEY";
    } else if (InKey(table.primary_key, c.name) ||
               std::find(table.not_null.begin(), table.not_null.end(), c.name) != table.not_null.end()) {
      sql += " NOT NULL";
    }
    for (const RestoreDefault& d : table.defaults)
      if (d.column == c.name) {
        sql += DefaultClause(d.value);
        break;
      }
  }
  if (table.primary_key && !rowid_key)
    sql += ",\n  CONSTRAINT " + QuoteSqlName(table.primary_key->name) + " PRIMARY KEY (" +
           ColumnList(table.primary_key->columns) + ")";
  for (const RestoreForeignKey& fk : table.foreign_keys) {
    sql += ",\n  CONSTRAINT " + QuoteSqlName(fk.name) + " FOREIGN KEY (" + ColumnList(fk.columns) +
           ") REFERENCES " + QuoteSqlName(fk.referenced_schema + "." + fk.referenced_table) + " (" +
           ColumnList(fk.referenced_columns) + ")";
    if (!fk.on_delete.empty()) sql += " ON DELETE " + fk.on_delete;
    if (!fk.on_update.empty()) sql += " ON UPDATE " + fk.on_update;
  }
  return sql + "\n)";
}

api::Result<std::unique_ptr<SqliteTarget>> SqliteTarget::Create(const std::string& path, bool replace) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) return api::Status::InvalidArgument(path + ": is a folder");
    if (!replace) return api::Status::InvalidArgument(path + ": exists (give --replace to overwrite it)");
  }
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const std::string base = fs::path(path).filename().string();
  std::string temp = (folder / ("." + base + ".vexmora-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return api::Status::IoError("cannot create a file in " + folder.string() + ": " + ErrnoText());
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  std::unique_ptr<SqliteTarget> target(new SqliteTarget(path, temp, replace));
  KeepNoMemoryStatistics();
  sqlite3* db = nullptr;
  // One thread at a time uses the connection (the restore's, or the row
  // pipe's while a table's rows are stepped), so SQLite's own locking of
  // every call can go.
  const int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  target->db_.reset(db);
  if (rc != SQLITE_OK)
    return api::Status::IoError(path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  return target;
}

SqliteTarget::SqliteTarget(std::string path, std::string temp_path, bool replace)
    : path_(std::move(path)), temp_path_(std::move(temp_path)), replace_(replace) {}

SqliteTarget::~SqliteTarget() {
  pipe_.reset();
  insert_.reset();
  db_.reset();
  if (!published_ && !keep_temp_) ::unlink(temp_path_.c_str());
}

std::string SqliteTarget::Error() const { return db_ ? sqlite3_errmsg(db_.get()) : "no database"; }

api::Status SqliteTarget::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return api::Status::Ok();
  std::string text = message ? message : Error();
  sqlite3_free(message);
  return api::Status::IoError(text);
}

api::Status SqliteTarget::Begin(const RestorePlan&) { return Exec(kBulkPragmas); }

api::Status SqliteTarget::BeginTable(const RestoreTable& table) {
  if (api::Status s = Exec("BEGIN"); !s.ok()) return s;
  if (api::Status s = Exec(SqliteCreateTable(table)); !s.ok()) {
    Exec("ROLLBACK");
    return s;
  }
  const std::size_t n = table.columns.columns.size();
  std::string sql = "INSERT INTO " + QuoteSqlName(table.Label()) + " VALUES (";
  for (std::size_t i = 0; i < n; ++i) sql += i ? ", ?" : "?";
  sql += ")";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    const std::string error = Error();
    Exec("ROLLBACK");
    return api::Status::IoError(error);
  }
  insert_.reset(statement);
  columns_ = &table.columns;
  late_ = {};
  classes_.clear();
  for (const api::Column& c : table.columns.columns) classes_.push_back(ValueClassOf(c));
  texts_.assign(n, ExportValue{});
  pipe_ = std::make_unique<SqliteRowPipe>(db_.get(), statement, n);
  return api::Status::Ok();
}

bool SqliteTarget::WriteRow(const api::Row& row) {
  if (!pipe_) {
    row_error_ = "no table is being written";
    return false;
  }
  SqliteCellBatch& batch = pipe_->Filling();
  const std::size_t n = classes_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const api::Column& column = columns_->columns[i];
    if (AddStored(batch, row[i], column.type_code, classes_[i])) continue;
    ExportValue& text = texts_[i];
    api::FormatExportText(row[i], column, text);
    if (i >= row.size() || text.IsNull()) {
      batch.AddNull();
      continue;
    }
    const std::string& t = text.text;
    switch (classes_[i]) {
      case ValueClass::kInteger: {
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
        if (ec == std::errc() && end == t.data() + t.size()) {
          batch.AddInteger(number);
          continue;
        }
        break;
      }
      case ValueClass::kReal: {
        double number = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
        if (ec == std::errc() && end == t.data() + t.size()) {
          batch.AddReal(number);
          continue;
        }
        break;
      }
      case ValueClass::kBinary:
        if (text.kind == ExportKind::kBinary) {
          HexToBytes(t, hex_bytes_);
          batch.AddBlob(hex_bytes_.data(), hex_bytes_.size());
          continue;
        }
        break;
      case ValueClass::kExact:
      case ValueClass::kText:
        break;
    }
    batch.AddText(t);
  }
  pipe_->RowAdded();
  return true;
}

api::Status SqliteTarget::EndTable(const RestoreTable& table, std::uint64_t rows_sent, std::uint64_t& rows_written,
                                   std::vector<std::string>& notes) {
  // Every row handed in is stepped before the commit.
  if (pipe_) {
    SqliteRowPipe::Refusals refused = pipe_->Finish();
    pipe_.reset();
    late_ = Refusals{refused.rows, std::move(refused.first)};
  }
  insert_.reset();
  columns_ = nullptr;
  if (api::Status s = Exec("COMMIT"); !s.ok()) {
    Exec("ROLLBACK");
    rows_written = 0;
    return s;
  }
  rows_written = rows_sent >= late_.rows ? rows_sent - late_.rows : 0;
  std::vector<RestoreKey> keys = table.unique_keys;
  keys.insert(keys.end(), table.indexes.begin(), table.indexes.end());
  for (const RestoreKey& key : keys) {
    const std::string sql = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " +
                            QuoteSqlName(table.Label() + "." + key.name) + " ON " + QuoteSqlName(table.Label()) +
                            " (" + ColumnList(key.columns) + ")";
    if (api::Status s = Exec(sql); !s.ok()) notes.push_back("index " + key.name + " not created: " + s.message());
  }
  return api::Status::Ok();
}

void SqliteTarget::AbandonTable() {
  pipe_.reset();
  insert_.reset();
  columns_ = nullptr;
  Exec("ROLLBACK");
}

api::Status SqliteTarget::Finish(const RestorePlan& plan, std::vector<std::string>& notes) {
  if (api::Status s = Exec("BEGIN; CREATE TABLE vexmora_objects (schema TEXT, name TEXT, type TEXT, "
                           "table_name TEXT, definition TEXT)");
      !s.ok())
    return s;
  sqlite3_stmt* raw = nullptr;
  const char* insert = "INSERT INTO vexmora_objects VALUES (?, ?, ?, ?, ?)";
  if (sqlite3_prepare_v2(db_.get(), insert, -1, &raw, nullptr) != SQLITE_OK) return api::Status::IoError(Error());
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(raw);
  for (const RestoreObject& o : plan.objects) {
    const std::string* fields[] = {&o.schema, &o.name, &o.type, &o.table, &o.definition};
    for (int i = 0; i < 5; ++i) {
      if (fields[i]->empty() && i == 3) {
        sqlite3_bind_null(raw, i + 1);
      } else {
        sqlite3_bind_text64(raw, i + 1, fields[i]->data(), fields[i]->size(), SQLITE_STATIC, SQLITE_UTF8);
      }
    }
    const int rc = sqlite3_step(raw);
    sqlite3_reset(raw);
    if (rc != SQLITE_DONE) return api::Status::IoError(Error());
  }
  statement.reset();
  if (api::Status s = Exec("COMMIT"); !s.ok()) return s;

  // Rows whose referenced row is missing are counted, not removed.
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(db_.get(), "PRAGMA foreign_key_check", -1, &check, nullptr) == SQLITE_OK) {
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> owned(check);
    std::uint64_t broken = 0;
    while (sqlite3_step(check) == SQLITE_ROW) ++broken;
    if (broken) notes.push_back(std::to_string(broken) + " rows refer to rows that are missing (PRAGMA foreign_key_check)");
  }
  return Publish();
}

api::Status SqliteTarget::Publish() {
  // An ordinary database file from here on: rollback journal on disk.
  if (api::Status s = Exec("PRAGMA journal_mode=DELETE; PRAGMA locking_mode=NORMAL"); !s.ok()) return s;
  if (sqlite3_close(db_.get()) != SQLITE_OK) return api::Status::IoError(Error());
  db_.release();
  keep_temp_ = true;
  const std::string kept = "the restored database is kept as " + temp_path_;
  if (!SyncPath(temp_path_, O_RDONLY)) return api::Status::IoError("cannot write " + temp_path_ + ": " + ErrnoText());
  int rc = 0;
  if (replace_) {
    rc = ::rename(temp_path_.c_str(), path_.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      rc = ::link(temp_path_.c_str(), path_.c_str());
      if (rc == 0) ::unlink(temp_path_.c_str());
    }
  }
  if (rc != 0) return api::Status::IoError(path_ + ": " + ErrnoText() + "; " + kept);
  published_ = true;
  fs::path folder = fs::path(path_).parent_path();
  SyncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY);
  return api::Status::Ok();
}

}  // namespace vx
