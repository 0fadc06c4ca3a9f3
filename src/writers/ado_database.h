// The live SQL Server target: one connection that saved statements run on.
//
// Built on ODBC (unixODBC with the FreeTDS driver by default). The texts
// that users and the error log see keep their fixed forms: the displayed
// connection string is the provider-style string composed from the
// saving-mode fields, and the error report uses the fixed error format.
// The password is only ever sent to the driver; every text this class
// hands out shows it masked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// The fields of the saving-mode dialog plus the driver settings.
struct ST_ConnectionParams {
  std::string server;  // as typed: host, host\instance
  std::string database;
  std::string user;
  std::string password;
  bool windows_auth = false;          // user and password are then ignored
  std::optional<std::uint16_t> port;  // none: the driver's default
  std::string driver = "FreeTDS";     // registered name or path of the ODBC driver
  std::string tds_version = "7.4";    // FreeTDS only; empty leaves its default
  std::uint32_t login_timeout_seconds = 15;
};

// Provider-style connection string of the saving-mode fields, in its fixed
// form; the password is replaced by "****" unless `reveal_password`.
std::string ComposeConnectionString(const ST_ConnectionParams& params, bool reveal_password = false);

// How a driver reads braced connection-string values: the ODBC rule ("}}"
// inside braces is one '}'), or that of FreeTDS before 1.4 (a braced value
// runs to the first "};", taken literally).
enum class OdbcBraceStyle { Doubled, FreeTdsLegacy };

// `value` braced for an ODBC connection string, each '}' doubled.
std::string QuoteOdbcValue(std::string_view value);
// `value` braced for a driver reading `style`; nothing when that driver
// cannot receive it unchanged.
std::optional<std::string> QuoteOdbcValue(std::string_view value, OdbcBraceStyle style);

// The ODBC connection string actually given to the driver; nothing when a
// field cannot be passed to it unchanged.
std::optional<std::string> ComposeOdbcConnectionString(const ST_ConnectionParams& params,
                                                       OdbcBraceStyle style = OdbcBraceStyle::Doubled);

bool IsFreeTdsDriver(std::string_view driver);

// The FreeTDS version (major, minor) of `driver`, a registered driver name
// or a library path, read from the driver library; nothing when unknown.
std::optional<std::pair<int, int>> FreeTdsDriverVersion(std::string_view driver);

// A statement parameter: a small value inline, or a large one streamed from
// a file (the scratch file of an assembled value) in chunks.
struct ST_StatementParam {
  enum class Type { VarBinaryMax, NVarCharMax, VarCharMax };

  Type type = Type::VarBinaryMax;
  bool is_null = false;
  std::string file_path;  // stream from here when not empty
  std::string bytes;      // otherwise this inline value

  // Content: raw bytes for varbinary(max), UTF-16LE for nvarchar(max),
  // UTF-8 text for varchar(max) (the server converts it to the column's
  // code page).
  static ST_StatementParam FromFile(Type type, std::string path);
  static ST_StatementParam Inline(Type type, std::string bytes);
  static ST_StatementParam Null(Type type);
};

class CADODatabase {
 public:
  // Largest piece of a streamed value handed to the driver at once.
  static constexpr std::size_t kStreamChunk = 1024 * 1024;

  CADODatabase();
  ~CADODatabase();
  CADODatabase(const CADODatabase&) = delete;
  CADODatabase& operator=(const CADODatabase&) = delete;

  // Closes an open connection first; true when the new one is open.
  bool Open(const ST_ConnectionParams& params);
  bool IsOpen() const;
  void Close();

  // Runs one batch (UTF-8 text) without returning rows; an all-blank
  // statement succeeds without being sent.
  bool ExecuteStatement(std::string_view statement);

  // Runs a statement with '?' markers, one parameter per marker; file
  // parameters are streamed, never held whole in memory here. (FreeTDS
  // gathers a streamed value itself before it goes on the wire.)
  bool ExecuteWithStreams(std::string_view statement, const std::vector<ST_StatementParam>& params);

  // The displayed connection string (password masked).
  std::string GetConnectionString() const { return connection_string_; }
  // The driver's or server's description of the last failure.
  std::string GetLastErrorDescription() const { return last_error_description_; }
  // "Connection String = ..." followed by the formatted error.
  std::string GetErrorReport() const { return error_report_; }
  std::uint32_t GetLastErrorCode() const { return last_error_code_; }
  std::string GetLastSqlState() const { return last_sql_state_; }
  std::int64_t GetRecordsAffected() const { return records_affected_; }

  // True when the last failure came from a connection that is gone (link
  // failure, not connected, timeout): callers end the current table early.
  bool IsConnectionLost() const { return connection_lost_; }

  // Called after every chunk of a streamed value reaches the driver (parameter
  // index, bytes), so a caller can advance its progress during a long value.
  void SetChunkObserver(std::function<void(std::size_t, std::size_t)> observer);

 private:
  struct Handles;
  struct Diagnostic;

  void RecordDiagnostics(short handle_type, void* handle, std::string_view fallback);
  void RecordFailure(const Diagnostic& diag);
  bool FailNotOpen();
  bool StreamParams(void* stmt, const std::vector<ST_StatementParam>& params, short& rc);
  bool Finish(void* stmt, short rc);
  std::string Mask(std::string text) const;

  std::unique_ptr<Handles> handles_;
  std::string connection_string_;
  std::string password_;  // kept only to mask it out of driver texts
  std::string error_report_;
  std::string last_error_description_;
  std::string last_sql_state_;
  std::uint32_t last_error_code_ = 0;
  std::int64_t records_affected_ = 0;
  bool connection_lost_ = false;
  std::function<void(std::size_t, std::size_t)> chunk_observer_;
};

}  // namespace vx
