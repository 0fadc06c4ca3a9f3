// The outcome of every engine API call: a code and a message in one small
// value, and Result<T> for calls that also give something back. Callers
// test ok() and show message(); nothing in the engine prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vx::api {

enum class StatusCode : std::uint8_t {
  kOk,
  kNotFound,        // no such file, set, object or column layout
  kCorrupt,         // the bytes are not what the format says
  kUnsupported,     // compressed, encrypted or otherwise unreadable here
  kVersionUnknown,  // the database version could not be told
  kIoError,         // reading or writing failed
  kStopped,         // the progress callback asked to stop
  kInvalidArgument,  // the caller asked for something that cannot be
  kIncomplete        // a part of the backup is missing (a stripe, a differential's full backup)
};

class Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string m) { return Status(StatusCode::kNotFound, std::move(m)); }
  static Status Corrupt(std::string m) { return Status(StatusCode::kCorrupt, std::move(m)); }
  static Status Unsupported(std::string m) { return Status(StatusCode::kUnsupported, std::move(m)); }
  static Status VersionUnknown(std::string m) { return Status(StatusCode::kVersionUnknown, std::move(m)); }
  static Status IoError(std::string m) { return Status(StatusCode::kIoError, std::move(m)); }
  static Status Stopped(std::string m = {}) { return Status(StatusCode::kStopped, std::move(m)); }
  static Status InvalidArgument(std::string m) { return Status(StatusCode::kInvalidArgument, std::move(m)); }
  static Status Incomplete(std::string m) { return Status(StatusCode::kIncomplete, std::move(m)); }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  bool IsNotFound() const { return code_ == StatusCode::kNotFound; }
  bool IsStopped() const { return code_ == StatusCode::kStopped; }
  const std::string& message() const { return message_; }

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// A value or the status that explains its absence.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: so does a failure

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace vx::api
