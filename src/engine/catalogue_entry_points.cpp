// The steps that follow the page scan: the object catalogue and the column
// builders of each version family (src/catalog does the work).
#include <array>

#include "catalog/column_info.h"
#include "catalog/column_name_index.h"
#include "catalog/object_catalog.h"
#include "engine/quorvel_sql_parser.h"
#include "support/scratch_folder.h"

namespace vx {

namespace {

// What the pages of SysColPars tell beyond its rows: the names in the leaf
// pages of its name index, and whether a leaf page of its rows links to a
// page the backup does not hold (one stripe of several). Pages are read
// straight from those the scan listed; free pages and pages whose own id
// does not lead back to them are passed over, as for the stores.
void ReadColumnPages(CQuorvelSQLParser& engine, ColumnBuildContext& context) {
  const std::uint64_t unit = ColumnNameIndexUnit(engine.SysTables2008(), context.stop);
  const auto unit_object = static_cast<std::uint32_t>(unit >> 16);
  std::array<std::uint8_t, kPageSize> page{};
  auto held = [&engine](std::uint16_t file, std::uint32_t id) {
    return id == 0 || engine.FindPagePosition(file, id).has_value();
  };
  const std::size_t count = std::min(engine.Directory().Size(), engine.Directory().object_ids.size());
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t object = engine.Directory().object_ids[k];
    if (object != kColumnParsObject && object != unit_object) continue;
    if (engine.IsStopRequested()) break;
    const PagePosition n = engine.Directory().page_numbers[k];
    if (!engine.ReadRawPage(n, page)) continue;
    RestoreTornBits(page);
    const PageHeader h = ReadPageHeader(ByteSpan(page));
    if (engine.FindPagePosition(h.own_file, h.own_page) != n) continue;
    if (engine.SkipUnallocatedPages && engine.IsPageAllocated(h.own_file, h.own_page) == false) continue;
    if (h.type == kDataPage && h.object_id == kColumnParsObject &&
        !(held(h.prev_file, h.prev_page) && held(h.next_file, h.next_page)))
      context.column_rows_missing = true;
    ReadColumnNameIndexPage(ByteSpan(page), unit, context.indexed_names);
  }
}

ColumnBuildContext BuildContext(CQuorvelSQLParser& engine) {
  ColumnBuildContext context;
  context.stop = [&engine] { return engine.IsStopRequested(); };
  context.progress_range = engine.ProgressRangeCallback;
  context.progress_step = engine.ProgressStepCallback;
  context.report_error = [&engine](const std::string& error) { engine.SetErrorText(error); };
  if (engine.VersionFamily != 0) ReadColumnPages(engine, context);
  return context;
}

// Descriptor files live in the scratch folder; without one there is nowhere
// to keep them and the derivation is left out.
bool HasScratchFolder() { return !ScratchFolder::Get().empty(); }

}  // namespace

void CQuorvelSQLParser::BuildObjectCatalogue() {
  ObjectCatalog catalog;
  const StopCallback stop = [this] { return IsStopRequested(); };
  if (VersionFamily == 0)
    BuildObjectCatalog2000(SysTables2000(), stop, catalog);
  else
    BuildObjectCatalog2005(SysTables2008(), stop, catalog, VersionFamily == 2);
  m_arrObjectNames = std::move(catalog.m_arrObjectNames);
  m_arrObjectTypes = std::move(catalog.m_arrObjectTypes);
  m_lstObjectIds = std::move(catalog.m_lstObjectIds);
  m_lstOwnerIds = std::move(catalog.m_lstOwnerIds);
  m_lstParentIds = std::move(catalog.m_lstParentIds);
  m_mapRowCounts = std::move(catalog.m_mapRowCounts);
  m_mapCompression = std::move(catalog.m_mapCompression);
  m_mapOwnerNames = std::move(catalog.m_mapOwnerNames);
  m_arrUserTypeNames = std::move(catalog.m_arrUserTypeNames);
}

// Both scan modes read the system rows through the same row walk, so the
// standard and advanced forms of each family do the same work.
bool CQuorvelSQLParser::ParseUserTableColumnInfo2000Standard() {
  if (VersionFamily != 0) return ParseUserTableColumnInfo2005Standard();
  return !HasScratchFolder() || BuildColumnInfo2000(SysTables2000(), BuildContext(*this));
}

bool CQuorvelSQLParser::ParseUserTableColumnInfo2000() {
  if (VersionFamily != 0) return ParseUserTableColumnInfo2005();
  return !HasScratchFolder() || BuildColumnInfo2000(SysTables2000(), BuildContext(*this));
}

bool CQuorvelSQLParser::ParseUserTableColumnInfo2005Standard() {
  if (VersionFamily == 2) return ParseUserTableColumnInfo2008Standard();
  return !HasScratchFolder() || BuildColumnInfo2005(SysTables2008(), BuildContext(*this));
}

bool CQuorvelSQLParser::ParseUserTableColumnInfo2005() {
  if (VersionFamily == 2) return ParseUserTableColumnInfo2008();
  return !HasScratchFolder() || BuildColumnInfo2005(SysTables2008(), BuildContext(*this));
}

bool CQuorvelSQLParser::ParseUserTableColumnInfo2008Standard() {
  return !HasScratchFolder() || BuildColumnInfo2008(SysTables2008(), BuildContext(*this));
}

bool CQuorvelSQLParser::ParseUserTableColumnInfo2008() {
  return !HasScratchFolder() || BuildColumnInfo2008(SysTables2008(), BuildContext(*this));
}

void CQuorvelSQLParser::AddCatalogueObject(std::uint32_t id, std::string name, std::string type,
                                           std::uint32_t owner, std::uint32_t parent) {
  m_lstObjectIds.push_back(id);
  m_arrObjectNames.push_back(std::move(name));
  m_arrObjectTypes.push_back(std::move(type));
  m_lstOwnerIds.push_back(owner);
  m_lstParentIds.push_back(parent);
}

std::string CQuorvelSQLParser::ObjectSchema(std::size_t k) const {
  if (k >= m_lstOwnerIds.size()) return "dbo";
  const auto it = m_mapOwnerNames.find(m_lstOwnerIds[k]);
  return it == m_mapOwnerNames.end() ? std::string("dbo") : it->second;
}

std::string CQuorvelSQLParser::ObjectLabel(std::size_t k) const {
  return ObjectSchema(k) + "." + (k < m_arrObjectNames.size() ? m_arrObjectNames[k] : std::string());
}

}  // namespace vx
