#include "api/database.h"

#include <algorithm>
#include <map>
#include <cctype>

#include "catalog/column_descriptor_file.h"
#include "engine/database_access.h"
#include "engine/object_definitions.h"
#include "catalog/system_row_reader.h"
#include "engine/page_classifier.h"
#include "engine/quorvel_sql_parser.h"
#include "engine/table_structure.h"
#include "engine/table_cursor.h"
#include "support/scratch_folder.h"
#include "support/text.h"

namespace vx::api {

Catalog CatalogOf(const CQuorvelSQLParser& e) {
  // The lists are parallel; a short one would be an engine fault, so read
  // only as far as all of them reach.
  const std::size_t n = std::min({e.ObjectIds().size(), e.ObjectNames().size(), e.ObjectTypes().size(),
                                  e.OwnerIds().size(), e.ParentIds().size()});
  std::vector<CatalogObject> objects;
  objects.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    CatalogObject o;
    o.id = e.ObjectIds()[k];
    o.name = e.ObjectNames()[k];
    o.schema = e.ObjectSchema(k);
    o.type_code = e.ObjectTypes()[k];
    o.type = ObjectTypeOf(o.type_code);
    o.owner_id = e.OwnerIds()[k];
    o.parent_id = e.ParentIds()[k];
    if (const auto it = e.RowCounts().find(o.id); it != e.RowCounts().end()) o.row_count = it->second;
    if (const auto it = e.Compression().find(o.id); it != e.Compression().end())
      for (const auto& [partition, level] : it->second)
        o.partitions.push_back({partition, static_cast<DataCompression>(level)});
    objects.push_back(std::move(o));
  }
  return Catalog(std::move(objects), e.UserTypeNames());
}

Result<std::unique_ptr<Database>> OpenDatabase(const std::string& path, const BackupSet& set,
                                               const OpenOptions& options, Progress* progress) {
  return OpenDatabase(std::vector<std::string>{path}, set, options, progress);
}

Result<std::unique_ptr<Database>> OpenDatabase(const std::vector<std::string>& paths, const BackupSet& set,
                                               const OpenOptions& options, Progress* progress) {
  if (paths.empty()) return Status::InvalidArgument("no backup file was given");
  const std::string& path = paths.front();
  for (const DataStream& s : set.streams)
    if (s.file >= paths.size()) return Status::InvalidArgument("a data stream names a file that was not given");
  if (!options.scratch_folder.empty()) ScratchFolder::Set(ScratchFolder::BaseFor(options.scratch_folder));
  std::unique_ptr<Database> db(new Database());
  db->engine_ = std::make_unique<CQuorvelSQLParser>();
  db->source_path_ = path;
  db->set_ = set;
  CQuorvelSQLParser& e = *db->engine_;
  e.ConfigureForSet(set);
  e.MoreSourcePaths.assign(paths.begin() + 1, paths.end());
  if (options.version_family != VersionFamily::kDetect) e.VersionFamily = static_cast<std::int32_t>(options.version_family);
  e.ScanMode = options.scan_mode == ScanMode::kAdvanced ? 1 : 0;
  e.ConsiderAllPagesCorrupted = options.consider_all_pages_corrupted;
  e.SkipUnallocatedPages = options.skip_unallocated_pages;
  e.DisplayName = options.display_name;
  e.SourcePath = path;
  if (progress) {
    e.ProgressCallback = [progress] { return progress->StopRequested(); };
    e.ProgressRangeCallback = [progress](std::int64_t low, std::int64_t high) { progress->BeginPhase(low, high); };
    e.ProgressStepCallback = [progress] { progress->Step(); };
  }
  const bool scanned = e.RunScan(path);
  const bool stopped = progress != nullptr && progress->StopRequested();
  // The caller's progress need not outlive this call.
  e.ProgressCallback = nullptr;
  e.ProgressRangeCallback = nullptr;
  e.ProgressStepCallback = nullptr;
  if (!scanned) {
    const std::string& text = e.GetErrorText();
    if (text.empty() && stopped) return Status::Stopped();
    if (text.empty()) return Status::Corrupt("the scan did not complete");
    if (text == CQuorvelSQLParser::kVersionError) return Status::VersionUnknown(text);
    if (text == CQuorvelSQLParser::kOpenError) return Status::IoError(text);
    return Status::Corrupt(text);
  }
  db->catalog_ = CatalogOf(e);
  return db;
}

Database::Database() = default;

}  // namespace vx::api

namespace vx {

std::unique_ptr<api::Database> DatabaseAccess::Wrap(std::unique_ptr<CQuorvelSQLParser> engine,
                                                   std::string source_path) {
  std::unique_ptr<api::Database> db(new api::Database());
  db->engine_ = std::move(engine);
  db->engine_->SourcePath = source_path;
  db->source_path_ = std::move(source_path);
  db->catalog_ = api::CatalogOf(*db->engine_);
  return db;
}

void DatabaseAccess::ReloadCatalog(api::Database& db) { db.catalog_ = api::CatalogOf(*db.engine_); }

}  // namespace vx

namespace vx::api {

Database::~Database() = default;

VersionFamily Database::version_family() const { return static_cast<VersionFamily>(engine_->VersionFamily); }

Result<std::unique_ptr<TableStore>> Database::LoadTable(std::uint32_t object_id) const {
  const CatalogObject* object = catalog_.FindById(object_id);
  auto table = std::make_unique<TableStore>(object ? object->Label() : std::string());
  if (!LoadColumnDescriptor(*table, ColumnInfoFilePath(object_id)))
    return Status::NotFound(table->Name() + ": the column layout of this table is not known");
  return table;
}

Result<TableSchema> Database::Schema(std::uint32_t object_id) const {
  auto table = LoadTable(object_id);
  if (!table.ok()) return table.status();
  return SchemaOfStore(**table, object_id, engine_->VersionFamily);
}

Result<std::unique_ptr<RowCursor>> Database::OpenTable(std::uint32_t object_id, const ReadOptions& options,
                                                       Progress* progress) {
  auto table = LoadTable(object_id);
  if (!table.ok()) return table.status();
  return std::unique_ptr<RowCursor>(
      std::make_unique<TableCursor>(*engine_, std::move(table).value(), object_id, options, progress));
}

std::vector<std::string> Database::SystemTableNames() const {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < engine_->SystemStoreCount(); ++i) names.push_back(engine_->SystemStore(i)->Name());
  return names;
}

Result<std::unique_ptr<RowCursor>> Database::OpenSystemTable(const std::string& name) {
  for (std::size_t i = 0; i < engine_->SystemStoreCount(); ++i) {
    TableStore* store = engine_->SystemStore(i);
    if (store && SameNameIgnoringCase(store->Name(), name))
      return std::unique_ptr<RowCursor>(std::make_unique<SystemTableCursor>(*store));
  }
  return Status::NotFound(name);
}

const DatabaseDefinition& Database::Structure() {
  // Every table's structure comes from one walk of the system rows: walking
  // them again for each table made saving a large database quadratic.
  if (!structure_) {
    const LayoutOf layout = [this](std::uint32_t id) -> std::optional<TableSchema> {
      auto schema = Schema(id);
      if (!schema.ok()) return std::nullopt;
      return std::move(schema).value();
    };
    structure_ = ReadDatabaseStructure(*engine_, catalog_, layout, std::nullopt);
  }
  return *structure_;
}

Result<TableDefinition> Database::DescribeTable(std::uint32_t object_id) {
  const CatalogObject* object = catalog_.FindById(object_id);
  if (!object || !object->IsUserTable()) return Status::NotFound("no user table has id " + std::to_string(object_id));
  for (const TableDefinition& table : Structure().tables)
    if (table.object_id == object_id) return table;
  return Status::NotFound(object->Label());
}

DatabaseDefinition Database::DescribeDatabase() { return Structure(); }

std::string Database::ModuleText(std::uint32_t object_id) {
  return ReadModuleText(*engine_, static_cast<std::int32_t>(object_id));
}

KeyDefinition Database::Key(std::uint32_t table_id, const std::string& key_name) {
  return ReadKeyDefinition(*engine_, static_cast<std::int32_t>(table_id), key_name);
}

std::optional<std::string> Database::DefaultColumn(std::uint32_t default_id) {
  return ReadDefaultColumn(*engine_, static_cast<std::int32_t>(default_id));
}

std::optional<UserTypeDefinition> Database::UserType(const std::string& name) { return ReadUserType(*engine_, name); }

PageStatistics Database::Pages() const {
  PageStatistics stats;
  const auto counts = engine_->Pages().TypeCounts();
  for (std::size_t t = 0; t < counts.size() && t < stats.by_page_type.size(); ++t) stats.by_page_type[t] = counts[t];
  stats.superseded_copies = engine_->Pages().SupersededCount();
  // The server's own row count of each system table: its rowset's (index 1,
  // or 0 for a heap) in SysRowSets.
  std::map<std::uint32_t, std::int64_t> server_rows;
  if (engine_->VersionFamily != 0) {
    if (TableStore* rowsets = engine_->SysTables2008().Find("SysRowSets")) {
      std::map<std::uint32_t, std::pair<std::int32_t, std::int64_t>> best;  // object -> (index, rows)
      WalkSystemRows(*rowsets, nullptr, [&](const SystemRow& row) {
        const auto object = static_cast<std::uint32_t>(row.Int32("idmajor"));
        const std::int32_t index = row.Int32("idminor");
        if (index > 1) return;
        auto [it, added] = best.try_emplace(object, index, row.Int64("rcrows"));
        if (!added && index > it->second.first) it->second = {index, row.Int64("rcrows")};
      });
      for (const auto& [object, found] : best) server_rows[object] = found.second;
    }
  }
  for (std::size_t i = 0; i < engine_->SystemStoreCount(); ++i) {
    TableStore* store = engine_->SystemStore(i);
    PageStatistics::Store s;
    s.name = store->Name();
    s.pages = store->ReadPageCount();
    s.rows = store->RowCount();
    if (const auto count = server_rows.find(SystemStoreObjectId(engine_->VersionFamily, i)); count != server_rows.end())
      s.server_rows = count->second;
    if (i < engine_->FreeSystemPages().size()) {
      s.free_pages_left_out = engine_->FreeSystemPages()[i].pages;
      s.rows_left_out = engine_->FreeSystemPages()[i].rows;
    }
    stats.system_stores.push_back(std::move(s));
  }
  return stats;
}

}  // namespace vx::api
