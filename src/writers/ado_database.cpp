#include "writers/ado_database.h"

#include <sql.h>
#include <sqlext.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "support/text.h"

namespace vx {

static_assert(sizeof(SQLWCHAR) == 2, "wide ODBC calls are made with UTF-16 text");

namespace {

constexpr const char* kMaskedPassword = "****";
constexpr const char* kLocalSource = "Vexmora";

// One ODBC handle, freed with its owner.
class OdbcHandle {
 public:
  explicit OdbcHandle(SQLSMALLINT type) : type_(type) {}
  ~OdbcHandle() { Reset(); }
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  bool Allocate(SQLHANDLE parent) {
    Reset();
    return SQL_SUCCEEDED(SQLAllocHandle(type_, parent, &handle_));
  }
  void Reset() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
  }
  SQLHANDLE Get() const { return handle_; }
  SQLSMALLINT Type() const { return type_; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

std::vector<SQLWCHAR> Wide(std::string_view utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  std::vector<SQLWCHAR> out(u.begin(), u.end());
  out.push_back(0);
  return out;
}

std::string Narrow(const SQLWCHAR* text, std::size_t units) {
  std::string bytes;
  bytes.reserve(units * 2);
  for (std::size_t i = 0; i < units; ++i) {
    bytes.push_back(static_cast<char>(text[i] & 0xFF));
    bytes.push_back(static_cast<char>(text[i] >> 8));
  }
  return Utf16ToUtf8(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

template <typename T>
void Wipe(std::vector<T>& v) {
  std::fill(v.begin(), v.end(), T{});
  v.clear();
}
void Wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

bool IsFreeTds(std::string_view driver) {
  const std::string lower = AsciiLower(driver);
  return lower.find("freetds") != std::string::npos || lower.find("tdsodbc") != std::string::npos;
}

// Short meanings of the SQLSTATEs a save runs into.
std::string SqlStateMeaning(const std::string& state) {
  static constexpr std::pair<const char*, const char*> kMeanings[] = {
      {"01000", "General warning"},
      {"01002", "Disconnect error"},
      {"08001", "Client unable to establish connection"},
      {"08002", "Connection name in use"},
      {"08003", "Connection not open"},
      {"08004", "Server rejected the connection"},
      {"08007", "Connection failure during transaction"},
      {"08S01", "Communication link failure"},
      {"22001", "String data, right truncated"},
      {"22003", "Numeric value out of range"},
      {"22007", "Invalid datetime format"},
      {"22018", "Invalid character value for cast specification"},
      {"23000", "Integrity constraint violation"},
      {"28000", "Invalid authorization specification"},
      {"37000", "Syntax error or access violation"},
      {"42000", "Syntax error or access violation"},
      {"42S01", "Base table or view already exists"},
      {"42S02", "Base table or view not found"},
      {"42S22", "Column not found"},
      {"HY000", "General error"},
      {"HY001", "Memory allocation error"},
      {"HY008", "Operation canceled"},
      {"HYT00", "Timeout expired"},
      {"HYT01", "Connection timeout expired"},
      {"IM002", "Data source name not found and no default driver specified"},
      {"IM003", "Specified driver could not be loaded"},
  };
  for (const auto& [code, meaning] : kMeanings)
    if (state == code) return "SQLSTATE " + state + ": " + meaning;
  return "SQLSTATE " + state;
}

bool IsLostState(const std::string& state) {
  static constexpr const char* kLost[] = {"08S01", "08S02", "08003", "08007", "01002", "HYT00", "HYT01"};
  return std::any_of(std::begin(kLost), std::end(kLost), [&](const char* s) { return state == s; });
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Where a chunk of a streamed value may end without splitting a character.
std::size_t SafeCut(ST_StatementParam::Type type, const char* buf, std::size_t have) {
  using Type = ST_StatementParam::Type;
  if (type == Type::NVarCharMax) {
    std::size_t n = have & ~std::size_t{1};
    if (n >= 2) {
      unsigned unit = static_cast<unsigned char>(buf[n - 2]) | (static_cast<unsigned char>(buf[n - 1]) << 8);
      if (unit >= 0xD800 && unit <= 0xDBFF && n > 2) n -= 2;
    }
    return n > 0 ? n : have;
  }
  if (type == Type::VarCharMax) {
    // Back up over continuation bytes to the lead byte of the last sequence.
    std::size_t lead = have;
    for (std::size_t back = 1; back <= 4 && back <= have; ++back) {
      auto c = static_cast<unsigned char>(buf[have - back]);
      if ((c & 0xC0) != 0x80) {
        lead = have - back;
        std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (back >= need) return have;  // the last sequence is complete
        break;
      }
    }
    return lead > 0 && lead < have ? lead : have;
  }
  return have;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection strings

std::string QuoteOdbcValue(std::string_view value) {
  std::string out = "{";
  for (char c : value) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

std::optional<std::string> QuoteOdbcValue(std::string_view value, OdbcBraceStyle style) {
  if (style == OdbcBraceStyle::Doubled) return QuoteOdbcValue(value);
  // The older FreeTDS parser ends a braced value at the first "};" and keeps
  // every other character as it is, doubled braces included.
  if (value.find("};") != std::string_view::npos) return std::nullopt;
  return "{" + std::string(value) + "}";
}

std::string ComposeConnectionString(const ST_ConnectionParams& params, bool reveal_password) {
  std::string quoted_database = "\"";
  for (char c : params.database) {
    quoted_database.push_back(c);
    if (c == '"') quoted_database.push_back('"');
  }
  std::string data_source = params.server;
  if (params.port) data_source += "," + std::to_string(*params.port);

  std::string out = "Provider=SQLOLEDB.1;";
  if (params.windows_auth) {
    out += "Integrated Security=SSPI;";
    out += "Persist Security Info=False;Initial Catalog=" + quoted_database + "\";Data Source=" + data_source;
  } else {
    out += "Password=" + (reveal_password ? params.password : std::string(kMaskedPassword)) +
           ";Persist Security Info=True;User ID=" + params.user + ";Initial Catalog=" + quoted_database +
           "\";Data Source=" + data_source;
  }
  return out;
}

std::optional<std::string> ComposeOdbcConnectionString(const ST_ConnectionParams& params, OdbcBraceStyle style) {
  const bool freetds = IsFreeTds(params.driver);
  std::string out;
  bool ok = true;
  auto add = [&](std::string_view key, std::string_view value) {
    std::optional<std::string> quoted = QuoteOdbcValue(value, style);
    if (!quoted) ok = false;
    else out += std::string(key) + "=" + *quoted + ";";
  };
  add("DRIVER", params.driver);
  if (freetds) {
    add("SERVER", params.server);
    if (params.port) add("PORT", std::to_string(*params.port));
  } else {
    std::string server = params.server;
    if (params.port) server += "," + std::to_string(*params.port);
    add("SERVER", server);
  }
  add("DATABASE", params.database);
  if (params.windows_auth) {
    add("Trusted_Connection", "Yes");
  } else {
    add("UID", params.user);
    add("PWD", params.password);
  }
  if (freetds) {
    if (!params.tds_version.empty()) add("TDS_Version", params.tds_version);
    // varchar(max) parameters are passed as UTF-8 text.
    add("ClientCharset", "UTF-8");
  }
  add("APP", "Vexmora SQL Backup Recovery");
  if (!ok) {
    Wipe(out);
    return std::nullopt;
  }
  return out;
}

bool IsFreeTdsDriver(std::string_view driver) { return IsFreeTds(driver); }

namespace {

// The library file of a registered driver name (as odbcinst.ini lists it).
std::string RegisteredDriverLibrary(std::string_view name) {
  OdbcHandle env(SQL_HANDLE_ENV);
  if (!env.Allocate(SQL_NULL_HANDLE) ||
      !SQL_SUCCEEDED(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
    return {};
  SQLCHAR desc[256];
  SQLCHAR attrs[2048];
  SQLSMALLINT desc_len = 0, attrs_len = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(SQLDrivers(env.Get(), direction, desc, sizeof desc, &desc_len, attrs, sizeof attrs, &attrs_len))) {
    direction = SQL_FETCH_NEXT;
    if (std::string_view(reinterpret_cast<char*>(desc)) != name) continue;
    // Attribute pairs are separated by NULs (or ';' by some managers).
    std::string list(reinterpret_cast<char*>(attrs), std::min<std::size_t>(attrs_len, sizeof attrs));
    std::replace(list.begin(), list.end(), ';', '\0');
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find('\0', at);
      if (end == std::string::npos) end = list.size();
      std::string_view pair(list.data() + at, end - at);
      if (pair.size() > 7 && (pair.substr(0, 7) == "Driver=" || pair.substr(0, 7) == "driver="))
        return std::string(pair.substr(7));
      at = end + 1;
    }
  }
  return {};
}

std::string LocateLibrary(const std::string& file) {
  if (file.find('/') != std::string::npos) return file;
  static constexpr const char* kDirs[] = {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
                                          "/usr/lib/x86_64-linux-gnu",      "/usr/lib/aarch64-linux-gnu",
                                          "/usr/lib64",                     "/usr/lib/odbc",
                                          "/usr/lib",                       "/usr/local/lib"};
  for (const char* dir : kDirs) {
    std::string path = std::string(dir) + "/" + file;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return {};
}

}  // namespace

std::optional<std::pair<int, int>> FreeTdsDriverVersion(std::string_view driver) {
  std::string path = driver.find('/') != std::string_view::npos ? std::string(driver)
                                                                 : LocateLibrary(RegisteredDriverLibrary(driver));
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The library carries its version as "freetds v<major>.<minor>.<patch>".
  static constexpr std::string_view kMarker = "freetds v";
  constexpr std::size_t kBlock = 1 << 20;
  constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
  std::string window;
  std::vector<char> block(kBlock);
  for (std::size_t total = 0; total < kMaxBytes && in;) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    total += got;
    window.append(block.data(), got);
    for (std::size_t at = window.find(kMarker); at != std::string::npos; at = window.find(kMarker, at + 1)) {
      std::size_t p = at + kMarker.size();
      auto number = [&](int& out) {
        std::size_t start = p;
        out = 0;
        while (p < window.size() && p - start < 4 && window[p] >= '0' && window[p] <= '9') out = out * 10 + (window[p++] - '0');
        return p > start;
      };
      int major = 0, minor = 0;
      if (number(major) && p < window.size() && window[p++] == '.' && number(minor)) return std::make_pair(major, minor);
    }
    // Keep a tail in case the marker straddles two blocks.
    if (window.size() > 32) window.erase(0, window.size() - 32);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Statement parameters

ST_StatementParam ST_StatementParam::FromFile(Type type, std::string path) {
  ST_StatementParam p;
  p.type = type;
  p.file_path = std::move(path);
  return p;
}

ST_StatementParam ST_StatementParam::Inline(Type type, std::string bytes) {
  ST_StatementParam p;
  p.type = type;
  p.bytes = std::move(bytes);
  return p;
}

ST_StatementParam ST_StatementParam::Null(Type type) {
  ST_StatementParam p;
  p.type = type;
  p.is_null = true;
  return p;
}

// ---------------------------------------------------------------------------
// The connection

struct CADODatabase::Handles {
  OdbcHandle env{SQL_HANDLE_ENV};
  OdbcHandle dbc{SQL_HANDLE_DBC};
  bool env_ready = false;
  bool connected = false;

  void Disconnect() {
    if (connected) SQLDisconnect(dbc.Get());
    connected = false;
    dbc.Reset();
  }
  ~Handles() { Disconnect(); }
};

struct CADODatabase::Diagnostic {
  std::string state;
  std::uint32_t code = 0;
  std::string meaning;
  std::string source;
  std::string description;
};

CADODatabase::CADODatabase() : handles_(std::make_unique<Handles>()) {
  if (handles_->env.Allocate(SQL_NULL_HANDLE))
    handles_->env_ready = SQL_SUCCEEDED(SQLSetEnvAttr(handles_->env.Get(), SQL_ATTR_ODBC_VERSION,
                                                      reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
}

CADODatabase::~CADODatabase() {
  Close();
  Wipe(password_);
}

void CADODatabase::SetChunkObserver(std::function<void(std::size_t, std::size_t)> observer) {
  chunk_observer_ = std::move(observer);
}

bool CADODatabase::Open(const ST_ConnectionParams& params) {
  Close();
  connection_lost_ = false;
  connection_string_ = ComposeConnectionString(params);
  Wipe(password_);
  if (!params.windows_auth) password_ = params.password;

  if (!handles_->env_ready) {
    RecordFailure({"HY000", 0, SqlStateMeaning("HY000"), kLocalSource, "The ODBC environment is not available."});
    return false;
  }
  if (!handles_->dbc.Allocate(handles_->env.Get())) {
    RecordDiagnostics(SQL_HANDLE_ENV, handles_->env.Get(), "Cannot allocate an ODBC connection.");
    return false;
  }
  SQLSetConnectAttr(handles_->dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(params.login_timeout_seconds)), 0);

  // Which brace rule the driver follows matters only when a field holds a '}'.
  OdbcBraceStyle style = OdbcBraceStyle::Doubled;
  const std::string* fields[] = {&params.driver, &params.server, &params.database,
                                 &params.user,   &params.password, &params.tds_version};
  bool has_brace = std::any_of(std::begin(fields), std::end(fields),
                               [](const std::string* f) { return f->find('}') != std::string::npos; });
  if (has_brace && IsFreeTds(params.driver)) {
    std::optional<std::pair<int, int>> version = FreeTdsDriverVersion(params.driver);
    if (!version) {
      handles_->dbc.Reset();
      RecordFailure({"HY000", 0, SqlStateMeaning("HY000"), kLocalSource,
                     "A connection field contains \"}\" and the version of the FreeTDS driver, which decides how "
                     "to pass it, is unknown."});
      return false;
    }
    if (*version < std::make_pair(1, 4)) style = OdbcBraceStyle::FreeTdsLegacy;
  }
  std::optional<std::string> odbc = ComposeOdbcConnectionString(params, style);
  if (!odbc) {
    handles_->dbc.Reset();
    RecordFailure({"HY000", 0, SqlStateMeaning("HY000"), kLocalSource,
                   "A connection field contains \"};\", which this FreeTDS driver cannot receive."});
    return false;
  }
  std::vector<SQLWCHAR> wide = Wide(*odbc);
  Wipe(*odbc);
  SQLSMALLINT out_len = 0;
  SQLRETURN rc = SQLDriverConnectW(handles_->dbc.Get(), nullptr, wide.data(), SQL_NTS, nullptr, 0, &out_len,
                                   SQL_DRIVER_NOPROMPT);
  Wipe(wide);
  if (!SQL_SUCCEEDED(rc)) {
    RecordDiagnostics(SQL_HANDLE_DBC, handles_->dbc.Get(), "The connection could not be opened.");
    handles_->dbc.Reset();
    return false;
  }
  handles_->connected = true;
  return true;
}

bool CADODatabase::IsOpen() const {
  if (!handles_->connected) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (SQL_SUCCEEDED(SQLGetConnectAttr(handles_->dbc.Get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
    return dead != SQL_CD_TRUE;
  return true;
}

void CADODatabase::Close() { handles_->Disconnect(); }

bool CADODatabase::FailNotOpen() {
  RecordFailure({"08003", 0, SqlStateMeaning("08003"), kLocalSource, "The connection is not open."});
  return false;
}

bool CADODatabase::ExecuteStatement(std::string_view statement) {
  connection_lost_ = false;
  // An all-blank statement has nothing to run; the server would only reject it.
  if (statement.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
  if (!IsOpen()) return FailNotOpen();

  OdbcHandle stmt(SQL_HANDLE_STMT);
  if (!stmt.Allocate(handles_->dbc.Get())) {
    RecordDiagnostics(SQL_HANDLE_DBC, handles_->dbc.Get(), "Cannot allocate an ODBC statement.");
    return false;
  }
  std::vector<SQLWCHAR> text = Wide(statement);
  SQLRETURN rc = SQLExecDirectW(stmt.Get(), text.data(), SQL_NTS);
  return Finish(stmt.Get(), rc);
}

bool CADODatabase::ExecuteWithStreams(std::string_view statement, const std::vector<ST_StatementParam>& params) {
  connection_lost_ = false;
  if (!IsOpen()) return FailNotOpen();

  OdbcHandle stmt(SQL_HANDLE_STMT);
  if (!stmt.Allocate(handles_->dbc.Get())) {
    RecordDiagnostics(SQL_HANDLE_DBC, handles_->dbc.Get(), "Cannot allocate an ODBC statement.");
    return false;
  }

  // Indicators must stay put until the statement has run.
  std::vector<SQLLEN> indicators(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const ST_StatementParam& p = params[i];
    SQLSMALLINT c_type = SQL_C_BINARY;
    SQLSMALLINT sql_type = SQL_LONGVARBINARY;
    if (p.type == ST_StatementParam::Type::NVarCharMax) c_type = SQL_C_WCHAR, sql_type = SQL_WLONGVARCHAR;
    if (p.type == ST_StatementParam::Type::VarCharMax) c_type = SQL_C_CHAR, sql_type = SQL_LONGVARCHAR;

    SQLPOINTER buffer = nullptr;
    SQLLEN buffer_len = 0;
    std::uint64_t size = 0;
    if (p.is_null) {
      indicators[i] = SQL_NULL_DATA;
    } else if (!p.file_path.empty()) {
      std::error_code ec;
      size = std::filesystem::file_size(p.file_path, ec);
      if (ec) {
        RecordFailure({"HY000", static_cast<std::uint32_t>(ec.value()), ec.message(), kLocalSource,
                       "Cannot read the value file " + p.file_path + "."});
        return false;
      }
      indicators[i] = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(size));
      buffer = reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(i + 1));  // token for SQLParamData
    } else {
      size = p.bytes.size();
      indicators[i] = static_cast<SQLLEN>(size);
      buffer = const_cast<char*>(p.bytes.data());
      buffer_len = static_cast<SQLLEN>(size);
    }
    SQLULEN column_size = std::max<std::uint64_t>(size, 1);
    if (p.type == ST_StatementParam::Type::NVarCharMax) column_size = std::max<std::uint64_t>(size / 2, 1);
    SQLRETURN rc = SQLBindParameter(stmt.Get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, c_type, sql_type,
                                    column_size, 0, buffer, buffer_len, &indicators[i]);
    if (!SQL_SUCCEEDED(rc)) {
      RecordDiagnostics(SQL_HANDLE_STMT, stmt.Get(), "Cannot bind a statement parameter.");
      return false;
    }
  }

  std::vector<SQLWCHAR> text = Wide(statement);
  SQLRETURN rc = SQLExecDirectW(stmt.Get(), text.data(), SQL_NTS);
  if (rc == SQL_NEED_DATA && !StreamParams(stmt.Get(), params, rc)) return false;
  return Finish(stmt.Get(), rc);
}

// Feeds every data-at-execution parameter to the driver from its file.
bool CADODatabase::StreamParams(void* stmt, const std::vector<ST_StatementParam>& params, short& rc) {
  std::vector<char> buf(kStreamChunk);
  for (;;) {
    SQLPOINTER token = nullptr;
    rc = SQLParamData(stmt, &token);
    if (rc != SQL_NEED_DATA) return true;

    std::size_t index = reinterpret_cast<std::uintptr_t>(token) - 1;
    if (index >= params.size()) {
      SQLCancel(stmt);
      RecordFailure({"HY000", 0, SqlStateMeaning("HY000"), kLocalSource, "The driver asked for an unknown parameter."});
      return false;
    }
    const ST_StatementParam& p = params[index];
    auto fail_read = [&] {
      SQLCancel(stmt);
      int err = errno;
      RecordFailure({"HY000", static_cast<std::uint32_t>(err), err ? std::strerror(err) : "Unexpected end of file",
                     kLocalSource, "Cannot read the value file " + p.file_path + "."});
      return false;
    };

    std::ifstream in(p.file_path, std::ios::binary);
    std::error_code ec;
    std::uint64_t remaining = std::filesystem::file_size(p.file_path, ec);
    if (!in || ec) return fail_read();

    if (remaining == 0) {
      if (!SQL_SUCCEEDED(SQLPutData(stmt, buf.data(), 0))) {
        RecordDiagnostics(SQL_HANDLE_STMT, stmt, "The value could not be sent.");
        return false;
      }
      continue;
    }
    std::size_t have = 0;
    while (remaining > 0 || have > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamChunk - have, remaining));
      errno = 0;
      if (want > 0 && !in.read(buf.data() + have, static_cast<std::streamsize>(want))) return fail_read();
      have += want;
      remaining -= want;
      std::size_t send = remaining > 0 ? SafeCut(p.type, buf.data(), have) : have;
      if (!SQL_SUCCEEDED(SQLPutData(stmt, buf.data(), static_cast<SQLLEN>(send)))) {
        RecordDiagnostics(SQL_HANDLE_STMT, stmt, "The value could not be sent.");
        return false;
      }
      if (chunk_observer_) chunk_observer_(index, send);
      std::memmove(buf.data(), buf.data() + send, have - send);
      have -= send;
    }
  }
}

// Checks the outcome and drains every result so later errors of the batch surface.
bool CADODatabase::Finish(void* stmt, short rc) {
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    RecordDiagnostics(SQL_HANDLE_STMT, stmt, "The statement failed.");
    return false;
  }
  std::int64_t affected = 0;
  for (;;) {
    SQLLEN rows = -1;
    if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt, &rows)) && rows > 0) affected += rows;
    rc = SQLMoreResults(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      RecordDiagnostics(SQL_HANDLE_STMT, stmt, "The statement failed.");
      return false;
    }
  }
  records_affected_ = affected;
  return true;
}

void CADODatabase::RecordDiagnostics(short handle_type, void* handle, std::string_view fallback) {
  std::vector<Diagnostic> records;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, i, state, &native, nullptr, 0, &len);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    std::vector<SQLWCHAR> message(static_cast<std::size_t>(len) + 1);
    rc = SQLGetDiagRecW(handle_type, handle, i, state, &native, message.data(),
                        static_cast<SQLSMALLINT>(message.size()), &len);
    if (!SQL_SUCCEEDED(rc)) break;

    Diagnostic d;
    d.state = Narrow(state, 5);
    d.code = static_cast<std::uint32_t>(native);
    d.meaning = SqlStateMeaning(d.state);
    std::string text = Narrow(message.data(), std::min<std::size_t>(static_cast<std::size_t>(len), message.size()));
    // Driver messages start with their components in brackets: the source.
    std::size_t body = 0;
    while (body < text.size() && text[body] == '[') {
      std::size_t close = text.find(']', body);
      if (close == std::string::npos) break;
      body = close + 1;
    }
    d.source = text.substr(0, body);
    d.description = text.substr(body);
    records.push_back(std::move(d));
  }
  if (records.empty()) {
    RecordFailure({"HY000", 0, SqlStateMeaning("HY000"), kLocalSource, std::string(fallback)});
    return;
  }
  // The first record is the most specific; others that add something follow it.
  Diagnostic main = records.front();
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::string& more = records[i].description;
    if (!more.empty() && main.description.find(more) == std::string::npos) main.description += " " + more;
  }
  bool lost = std::any_of(records.begin(), records.end(), [](const Diagnostic& d) { return IsLostState(d.state); });
  // A broken socket may surface as a general error; the dead connection tells.
  if (!lost && handles_->connected && !IsOpen()) {
    lost = true;
    main.description += " The connection to the server was lost.";
  }
  RecordFailure(main);
  connection_lost_ = lost;
}

void CADODatabase::RecordFailure(const Diagnostic& diag) {
  last_sql_state_ = diag.state;
  last_error_code_ = diag.code;
  last_error_description_ = Mask(diag.description);
  error_report_ = Mask("Connection String = " + connection_string_ + "\n" +
                       fmt::format("CADODataBase Error\n\tCode = {:08x}\n\tCode meaning = {}\n\tSource = {}\n"
                                   "\tDescription = {}\n",
                                   diag.code, diag.meaning, diag.source, diag.description));
  connection_lost_ = IsLostState(diag.state);
}

std::string CADODatabase::Mask(std::string text) const {
  ReplaceAll(text, password_, kMaskedPassword);
  return text;
}

}  // namespace vx
