#include "app/engine_session.h"

#include <algorithm>
#include <ctime>

#include "api/backup_files.h"
#include "api/database.h"
#include "app/connection_fields.h"
#include "app/table_pager.h"
#include "backup/backup_plan.h"
#include "app/qt_text.h"
#include "writers/ado_database.h"
#include "writers/object_script.h"
#include "writers/schema_script.h"
#include "writers/type_declarations.h"
#include "writers/save_driver.h"

namespace vx::app {

namespace {

TableStructure StructureOf(int version_family, const api::TableSchema& table) {
  TableStructure out;
  const std::vector<std::string> names = ScriptColumnNames(table);
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const api::Column& c = table.columns[i];
    QString type = FromStd(GetColumnTypeDecl(static_cast<std::uint8_t>(c.type_code),
                                             static_cast<std::int16_t>(c.max_length), c.precision, c.scale))
                       .trimmed();
    type.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    const QString identity =
        c.IsIdentity() ? QStringLiteral("IDENTITY(%1, %2)").arg(c.identity_seed).arg(c.identity_increment) : QString();
    const QString computed =
        c.computed ? QStringLiteral("AS %1%2").arg(FromStd(c.definition), c.persisted ? QStringLiteral(" PERSISTED") : QString())
                   : QString();
    out.columns.push_back({QString::number(i + 1), FromStd(i < names.size() ? names[i] : c.name), type, identity,
                           computed});
  }
  out.create_statement = FromStd(BuildCreateTableStatement(version_family, table.label, table, false));
  return out;
}

// What the after-save summary counts.
void Tally(const SaveResult& result, EngineSession::SaveOutcome& outcome) {
  outcome.log_text = result.log_text;
  outcome.tables = result.tables_read.size();
  for (const auto& [id, tally] : result.tables_read) outcome.rows += tally.rows;
  for (const api::TableCompleteness& t : result.completeness.tables)
    if (!t.Complete()) outcome.incomplete.push_back(api::IncompleteTableLine(t));
}

}  // namespace

void EngineSession::Progress::BeginPhase(std::int64_t low, std::int64_t high) {
  if (session_.phase_start) session_.phase_start(low, high);
}

void EngineSession::Progress::Step() {
  if (session_.phase_step) session_.phase_step();
}

bool EngineSession::Progress::StopRequested() { return session_.progress ? session_.progress() : false; }

EngineSession::EngineSession() = default;

EngineSession::~EngineSession() {
  // The connection goes first: nothing may run on it once the database is gone.
  EndSave();
  Reset();
}

void EngineSession::Reset() {
  // Cursors remove their large-value files as they go: in this backup's folder.
  const auto scope = EnterScratch();
  pages_.reset();
  db_.reset();
  system_table_schema_.clear();
}

api::Status EngineSession::RunScan(const ScanRequest& request) {
  Reset();
  if (!request.scratch_folder.empty()) scratch_folder_ = request.scratch_folder;
  const auto scope = EnterScratch();
  api::OpenOptions options;
  options.scan_mode = request.scan_mode;
  options.version_family = request.version_family;
  options.consider_all_pages_corrupted = request.all_pages_corrupted;
  options.display_name = request.display_name;
  options.allow_missing_stripes = request.allow_missing_stripes;
  api::Result<std::unique_ptr<api::Database>> db = api::Status::Ok();
  if (request.set_number != 0) {
    // The same rule as every other caller: a differential needs its full
    // backup, a stripe its companions; the plan says which pieces are read.
    if (request.files) {
      db = request.files->OpenDatabase(request.set_number, options, &progress_);
    } else {
      std::vector<std::string> paths = request.backup_paths;
      if (paths.empty()) paths.push_back(request.backup_path);
      auto files = api::BackupFiles::Open(paths);
      if (!files.ok()) return files.status();
      db = files->OpenDatabase(request.set_number, options, &progress_);
    }
  } else {
    db = api::OpenDatabase(std::vector<std::string>{request.backup_path}, request.set, options, &progress_);
  }
  if (!db.ok()) return db.status();
  db_ = std::move(db).value();
  return api::Status::Ok();
}

bool EngineSession::HasObjects() const { return db_ && !db_->catalog().Objects().empty(); }

std::vector<std::string> EngineSession::MissingParts() const {
  return db_ ? db_->missing_parts() : std::vector<std::string>{};
}

std::vector<api::TableCompleteness> EngineSession::CheckTables() {
  const auto scope = EnterScratch();
  if (!db_) return {};
  std::vector<const api::CatalogObject*> tables;
  for (const std::string& label : db_->catalog().UserTableLabels())
    if (const api::CatalogObject* table = db_->catalog().FindTable(label)) tables.push_back(table);
  std::vector<api::TableCompleteness> facts = api::CheckTablePages(*db_, tables);
  // Without an allocation page the pages cannot say what a table lost:
  // its rows are counted against the catalogue instead (few tables, as a
  // rule, so Open is not doubled).
  for (api::TableCompleteness& t : facts) {
    if (t.allocation_known || !t.layout_known || t.rows_catalogued.value_or(0) <= 0) continue;
    if (progress && progress()) break;
    auto cursor = db_->OpenTable(t.object_id, api::ReadOptions{}, &progress_);
    if (!cursor.ok()) continue;
    while ((*cursor)->Next()) {
    }
    if (progress && progress()) break;
    api::AddRowsRead(t, (*cursor)->tally());
  }
  return facts;
}

const api::Catalog& EngineSession::Catalog() const {
  static const api::Catalog kEmpty;
  return db_ ? db_->catalog() : kEmpty;
}

void EngineSession::CloseSource() { Reset(); }

void EngineSession::ShowObject(const api::TreeEntry& entry, DisplayTarget& target) {
  const auto scope = EnterScratch();
  if (!db_) return;
  // A stop already asked for leaves both views as they are.
  if (progress && progress()) return;
  pages_.reset();
  if (entry.kind != api::TreeKind::kTable) {
    target.ShowScript(FromStd(ObjectScriptText(*db_, entry)));
    return;
  }
  target.ShowGrid();
  if (const api::CatalogObject* object = db_->catalog().FindByLabel(entry.label)) ShowTable(object->id, target);
}

void EngineSession::ShowTable(std::uint32_t object_id, DisplayTarget& target) {
  // A table without a column layout leaves the grid empty.
  pages_ = TablePager::Open(*db_, object_id, &progress_);
  if (!pages_) return;
  target.SetStructure(StructureOf(static_cast<int>(db_->version_family()), pages_->schema()));
  // The grid's columns were removed when the views were emptied; rows
  // without headings would show as blank lines, so the columns come too.
  pages_->ShowFirst(target);
}

void EngineSession::NextGridPage(DisplayTarget& target) {
  const auto scope = EnterScratch();
  if (!pages_) return;
  pages_->Next(target);
}

void EngineSession::PreviousGridPage(DisplayTarget& target) {
  const auto scope = EnterScratch();
  if (!pages_) return;
  pages_->Previous(target);
}

void EngineSession::RefreshGridPage(DisplayTarget& target) {
  const auto scope = EnterScratch();
  if (!pages_) return;
  pages_->Refresh(target);
}

bool EngineSession::SortGrid(int column, bool ascending, DisplayTarget& target) {
  const auto scope = EnterScratch();
  return pages_ && pages_->SortAll(column, ascending, target);
}

void EngineSession::ForgetShown() {
  const auto scope = EnterScratch();
  pages_.reset();
}

bool EngineSession::GridSorted() const { return pages_ && pages_->Sorted(); }

std::string EngineSession::ShownTable() const { return pages_ ? pages_->schema().label : std::string(); }

void EngineSession::BeginSave(bool without_identity) {
  without_identity_ = without_identity;
  EndSave();
  if (db_) connection_ = std::make_unique<CADODatabase>();
}

bool EngineSession::Connect(const ConnectionFields& fields, std::string& error) {
  error.clear();
  if (!db_ || !connection_) return false;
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

EngineSession::SaveOutcome EngineSession::SaveBatch(const std::vector<api::TreeEntry>& entries,
                                                    const std::string& chosen_folder) {
  const auto scope = EnterScratch();
  SaveOutcome outcome;
  if (!db_) return outcome;
  SaveOptions options;
  options.chosen_folder = chosen_folder;
  options.without_identity = without_identity_;
  options.now = std::time(nullptr);
  options.progress = &progress_;
  const SaveResult result = RunBatchSave(*db_, entries, options);
  outcome.started = result.started;
  outcome.output_folder = result.output_folder;
  Tally(result, outcome);
  return outcome;
}

EngineSession::SaveOutcome EngineSession::SaveLive(const std::vector<api::TreeEntry>& entries) {
  const auto scope = EnterScratch();
  SaveOutcome outcome;
  if (!db_ || !IsConnected()) return outcome;
  SaveOptions options;
  options.without_identity = without_identity_;
  options.progress = &progress_;
  const SaveResult result = RunLiveSave(*db_, *connection_, entries, options);
  outcome.started = result.started;
  Tally(result, outcome);
  return outcome;
}

}  // namespace vx::app
