#include "writers/writer_context.h"

#include <fmt/format.h>


#include "support/log_manager.h"
#include "writers/ado_database.h"
#include "writers/data_script.h"
#include "writers/output_folder.h"

namespace vx {

CWriterContext::CWriterContext(api::Database& db, api::Progress* progress)
    : LogPath(CLogManager::ErrorLogPath()), db_(db), progress_(progress) {
  ProcessTable = [this](const std::string& label, std::uint32_t id) { SaveTable(*this, label, id); };
}

CWriterContext::~CWriterContext() = default;

InsertStatementParts& CWriterContext::InsertParts() {
  if (!insert_parts_) insert_parts_ = std::make_unique<InsertStatementParts>();
  return *insert_parts_;
}

bool CWriterContext::IsStopRequested() const {
  return aborted_ || object_given_up_ || (progress_ != nullptr && progress_->StopRequested());
}

void CWriterContext::Abort() {
  if (aborted_) return;
  aborted_ = true;
  CLogManager().AppendLine(LogPath, kAbortedText);
}

void CWriterContext::AbortWith(const std::string& label, const std::string& reason) {
  Log(label, reason);
  last_error_ = reason;
  Abort();
}

void CWriterContext::Log(const std::string& label, const std::string& text) const {
  CLogManager().AppendLine(LogPath, label + ":  " + text);
}

std::string CWriterContext::OutputPath(std::string_view file_name) const {
  std::string path = OutputFolder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(file_name);
  return path;
}

std::string CWriterContext::DataScriptName() const { return "Data" + std::to_string(DataScriptCounter) + ".sql"; }

template <typename Write>
std::int64_t CWriterContext::AppendThrough(std::string_view file_name, Write write) {
  // Without an output folder the file name alone would land in the working
  // directory: such a file cannot be opened, as far as the save is concerned.
  if (OutputFolder.empty()) return 0;
  if (file_name != appended_name_ || OutputFolder != appended_folder_) {
    appended_folder_ = OutputFolder;
    appended_name_ = file_name;
    appended_path_ = OutputPath(file_name);
  }
  std::string error;
  const std::int64_t result = write(appended_path_, &error);
  if (!error.empty()) last_error_ = error;
  if (result == -1) Abort();
  return result;
}

std::int64_t CWriterContext::Append(const std::string& text, std::string_view file_name) {
  return AppendThrough(file_name,
                       [&text](const std::string& path, std::string* error) { return AppendToFile(text, path, error); });
}

std::int64_t CWriterContext::AppendUtf16(std::string_view bytes, std::string_view file_name) {
  return AppendThrough(file_name, [bytes](const std::string& path, std::string* error) {
    return AppendUtf16ToFile(bytes, path, error);
  });
}

std::int64_t CWriterContext::Recorded(bool kept) {
  if (kept) return 1;
  last_error_ = Recorder->Error();
  return -1;
}

const std::string& CWriterContext::CurrentDataScript() {
  if (data_script_number_ != DataScriptCounter) {
    data_script_number_ = DataScriptCounter;
    data_script_name_ = DataScriptName();
  }
  return data_script_name_;
}

std::int64_t CWriterContext::AppendToDataScript(const std::string& text) {
  if (Recorder) return Recorded(Recorder->Record(text));
  return Append(text, CurrentDataScript());
}

std::int64_t CWriterContext::AppendStatement(const std::string& statement, const std::string& after) {
  if (Recorder) return Recorded(Recorder->RecordStatement(statement, after));
  const std::string file = CurrentDataScript();
  const std::int64_t size = Append(statement, file);
  if (size == -1) return -1;
  if (size > kDataScriptLimit) ++DataScriptCounter;
  if (!after.empty()) Append(after, file);
  return size;
}

bool CWriterContext::Execute(const std::string& statement) const {
  return Connection != nullptr && Connection->ExecuteStatement(statement);
}

bool CWriterContext::ExecuteWithParams(const std::string& statement,
                                       const std::vector<ST_StatementParam>& params) const {
  return Connection != nullptr && Connection->ExecuteWithStreams(statement, params);
}

std::string CWriterContext::ConnectionError() const {
  return Connection ? Connection->GetLastErrorDescription() : std::string();
}

bool CWriterContext::ConnectionLost() const { return Connection != nullptr && Connection->IsConnectionLost(); }

void CWriterContext::GiveUpObject(const std::string& label) {
  if (object_given_up_) return;
  object_given_up_ = true;
  Log(label, ConnectionError());
}

const api::DatabaseDefinition& CWriterContext::Structure() {
  if (!structure_) structure_ = std::make_unique<api::DatabaseDefinition>(db_.DescribeDatabase());
  return *structure_;
}

const api::TableDefinition* CWriterContext::TableStructure(std::uint32_t table_id) {
  for (const api::TableDefinition& table : Structure().tables)
    if (table.object_id == table_id) return &table;
  return nullptr;
}

}  // namespace vx
