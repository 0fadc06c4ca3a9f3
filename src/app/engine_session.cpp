#include "app/engine_session.h"

#include <ctime>

#include "app/qt_text.h"
#include "engine/quorvel_sql_parser.h"
#include "writers/output_folder.h"

namespace vx::app {

EngineSession::EngineSession() = default;
EngineSession::~EngineSession() = default;

void EngineSession::Reset() {
  engine_.reset();
  system_table_schema_.clear();
}

bool EngineSession::RunScan(const ScanRequest& request) {
  engine_ = std::make_unique<CQuorvelSQLParser>();
  CQuorvelSQLParser& e = *engine_;
  e.ProgressCallback = [this] { return progress ? progress() : false; };
  e.ProgressRangeCallback = [this](std::int64_t low, std::int64_t high) {
    if (phase_start) phase_start(low, high);
  };
  e.ProgressStepCallback = [this] {
    if (phase_step) phase_step();
  };
  e.ConsiderAllPagesCorrupted = request.all_pages_corrupted;
  e.ScanMode = request.scan_mode;
  e.ConfigureForSet(request.set);
  e.DisplayName = request.display_name;
  e.CurrentObjectId = 0;
  e.SourcePath = request.backup_path;
  return e.RunScan(request.backup_path);
}

std::string EngineSession::ErrorText() const { return engine_ ? engine_->GetErrorText() : std::string(); }

std::int32_t EngineSession::VersionFamily() const { return engine_ ? engine_->VersionFamily : 0; }

bool EngineSession::HasObjects() const { return engine_ && !engine_->m_lstObjectIds.empty(); }

ObjectCatalogue EngineSession::Catalogue() const {
  ObjectCatalogue c;
  if (!engine_) return c;
  const CQuorvelSQLParser& e = *engine_;
  // The lists are parallel; a short one would be an engine fault, so read
  // only as far as all of them reach.
  std::size_t n = e.m_lstObjectIds.size();
  n = std::min({n, e.m_arrObjectNames.size(), e.m_arrObjectTypes.size(), e.m_lstOwnerIds.size(),
                e.m_lstParentIds.size()});
  for (std::size_t i = 0; i < n; ++i)
    c.Add(e.m_lstObjectIds[i], e.m_arrObjectNames[i], e.m_arrObjectTypes[i], e.m_lstOwnerIds[i], e.m_lstParentIds[i]);
  c.owner_names = e.m_mapOwnerNames;
  c.row_counts = e.m_mapRowCounts;
  c.user_type_names = e.m_arrUserTypeNames;
  return c;
}

void EngineSession::CloseSource() {
  // TODO(engine): close the source file handle once the engine offers it;
  // until then the handle closes when the engine is destroyed.
}

void EngineSession::ProcessObject(const std::string& label, std::uint8_t kind, const std::string& table_label,
                                  DisplayTarget& target) {
  (void)label;
  (void)table_label;
  if (!engine_) return;
  if (progress && progress()) return;
  if (kind == kKindTable) {
    // TODO(engine): ProcessTable with the grid once table loading exists;
    // until then the grid shows an empty first page.
    target.ShowGrid();
    target.SetRunning(true);
    target.SetPaging(1, false);
    target.SetRunning(false);
    target.UpdateRecordCount(false);
    return;
  }
  // TODO(engine): the object's script once the script builders exist.
  target.ShowScript(QString());
}

void EngineSession::ShowFirstTable(DisplayTarget& target) {
  const std::string first = VersionFamily() == 0 ? "dbo.systypes" : "sys.sysscalartypes";
  ProcessObject(first, kKindTable, std::string(), target);
}

void EngineSession::NextGridPage(DisplayTarget& target) {
  // TODO(engine): the engine's next grid page command.
  (void)target;
}

void EngineSession::PreviousGridPage(DisplayTarget& target) {
  // TODO(engine): the engine's previous grid page command.
  (void)target;
}

void EngineSession::RefreshGridPage(DisplayTarget& target) {
  // TODO(engine): reload the current grid page.
  target.SetPaging(1, false);
  target.UpdateRecordCount(false);
}

void EngineSession::BeginSave(bool without_identity) {
  without_identity_ = without_identity;
  connected_ = false;
  output_folder_.clear();
  if (engine_) engine_->SaveWithoutIdentity = without_identity ? 1 : 0;
}

bool EngineSession::Connect(const ConnectionFields& fields, std::string& error) {
  (void)fields;
  if (!engine_) return false;
  // TODO(engine): open the live connection once the engine keeps one.
  error = "The live SQL Server target is not available in this build.";
  connected_ = false;
  return false;
}

void EngineSession::EndSave() {
  // TODO(engine): close the engine's live connection when it keeps one.
  connected_ = false;
}

bool EngineSession::PrepareOutputFolder(const std::string& chosen_folder, const std::string& backup_path) {
  output_folder_ = CreateOutputFolder(chosen_folder, backup_path, std::time(nullptr));
  if (engine_) {
    engine_->OutputFolder = output_folder_;
    engine_->DataScriptCounter = 0;
  }
  return !output_folder_.empty();
}

void EngineSession::SaveObject(const std::string& label, std::uint8_t kind, const std::string& table_label,
                               bool batch_mode) {
  if (!engine_) return;
  engine_->BatchFileMode = batch_mode ? 1 : 0;
  // TODO(engine): ProcessObject with saving = 1 once the writers exist.
  (void)label;
  (void)kind;
  (void)table_label;
}

bool EngineSession::WriteBatchFile() {
  if (output_folder_.empty()) return false;
  const std::int32_t last = engine_ ? std::max(engine_->DataScriptCounter, 0) : 0;
  return vx::WriteBatchFile(output_folder_, static_cast<std::uint32_t>(last));
}

}  // namespace vx::app
