#include "app/engine_session.h"

#include <algorithm>
#include <ctime>

#include "app/connection_fields.h"
#include "app/grid_bridge.h"
#include "app/qt_text.h"
#include "engine/quorvel_sql_parser.h"
#include "writers/ado_database.h"
#include "writers/object_script.h"
#include "writers/save_driver.h"
#include "writers/writer_context.h"

namespace vx::app {

namespace {

std::vector<ST_SaveObject> ToSaveObjects(const std::vector<SaveEntry>& entries) {
  std::vector<ST_SaveObject> out;
  out.reserve(entries.size());
  for (const SaveEntry& e : entries) out.push_back({e.label, e.kind, e.table});
  return out;
}

}  // namespace

EngineSession::EngineSession() = default;

EngineSession::~EngineSession() {
  // The connection goes first: nothing may run on it once the engine is gone.
  EndSave();
}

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

void EngineSession::CloseSource() { Reset(); }

void EngineSession::ProcessObject(const std::string& label, std::uint8_t kind, const std::string& table_label,
                                  DisplayTarget& target) {
  if (!engine_) return;
  // A stop already asked for leaves both views as they are.
  if (progress && progress()) return;
  CWriterContext context(*engine_);
  CGridBridge grid(target);
  std::string script;
  if (kind == kKindTable) target.ShowGrid();
  vx::ProcessObject(context, label, kind, table_label, false, &grid, &script);
  if (kind != kKindTable) target.ShowScript(FromStd(script));
}

void EngineSession::ShowFirstTable(DisplayTarget& target) {
  if (!engine_) return;
  const std::string first = VersionFamily() == 0 ? "dbo.systypes" : "sys.sysscalartypes";
  target.ShowGrid();
  const std::int32_t id = FindObjectId(*engine_, first);
  if (id < 0) return;
  CGridBridge grid(target);
  // The grid's columns were removed when the views were emptied; rows
  // without headings would show as blank lines, so the columns come too.
  engine_->ProcessTable(first, &grid, static_cast<std::uint32_t>(id), true);
}

void EngineSession::NextGridPage(DisplayTarget& target) {
  if (!engine_) return;
  CGridBridge grid(target);
  engine_->NextGridPage(grid);
}

void EngineSession::PreviousGridPage(DisplayTarget& target) {
  if (!engine_) return;
  CGridBridge grid(target);
  engine_->PreviousGridPage(grid);
}

void EngineSession::RefreshGridPage(DisplayTarget& target) {
  if (!engine_) return;
  CGridBridge grid(target);
  engine_->RefreshGridPage(grid);
}

void EngineSession::BeginSave(bool without_identity) {
  without_identity_ = without_identity;
  EndSave();
  if (engine_) {
    connection_ = std::make_unique<CADODatabase>();
    engine_->SaveWithoutIdentity = without_identity ? 1 : 0;
  }
}

bool EngineSession::Connect(const ConnectionFields& fields, std::string& error) {
  error.clear();
  if (!engine_ || !connection_) return false;
  ST_ConnectionParams params = ConnectionParamsOf(fields);
  const bool open = ConnectForSave(*connection_, params, error);
  std::fill(params.password.begin(), params.password.end(), '\0');
  return open;
}

bool EngineSession::IsConnected() const { return connection_ && connection_->IsOpen(); }

void EngineSession::EndSave() {
  if (connection_) connection_->Close();
  connection_.reset();
}

EngineSession::SaveOutcome EngineSession::SaveBatch(const std::vector<SaveEntry>& objects,
                                                    const std::string& chosen_folder) {
  SaveOutcome outcome;
  if (!engine_) return outcome;
  ST_SaveOptions options;
  options.chosen_folder = chosen_folder;
  options.without_identity = without_identity_;
  options.now = std::time(nullptr);
  const ST_SaveResult result = RunBatchSave(*engine_, ToSaveObjects(objects), options);
  outcome.started = result.started;
  outcome.output_folder = result.output_folder;
  return outcome;
}

EngineSession::SaveOutcome EngineSession::SaveLive(const std::vector<SaveEntry>& objects) {
  SaveOutcome outcome;
  if (!engine_ || !IsConnected()) return outcome;
  ST_SaveOptions options;
  options.without_identity = without_identity_;
  outcome.started = RunLiveSave(*engine_, *connection_, ToSaveObjects(objects), options).started;
  return outcome;
}

}  // namespace vx::app
