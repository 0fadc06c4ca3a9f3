// The steps that follow the page scan: the object catalogue and the column
// builders of each version family (src/catalog does the work).
#include "catalog/column_info.h"
#include "catalog/object_catalog.h"
#include "engine/quorvel_sql_parser.h"
#include "support/scratch_folder.h"

namespace vx {

namespace {

ColumnBuildContext BuildContext(CQuorvelSQLParser& engine) {
  ColumnBuildContext context;
  context.stop = [&engine] { return engine.IsStopRequested(); };
  context.progress_range = engine.ProgressRangeCallback;
  context.progress_step = engine.ProgressStepCallback;
  context.report_error = [&engine](const std::string& error) { engine.SetErrorText(error); };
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
    BuildObjectCatalog2005(SysTables2008(), stop, catalog);
  m_arrObjectNames = std::move(catalog.m_arrObjectNames);
  m_arrObjectTypes = std::move(catalog.m_arrObjectTypes);
  m_lstObjectIds = std::move(catalog.m_lstObjectIds);
  m_lstOwnerIds = std::move(catalog.m_lstOwnerIds);
  m_lstParentIds = std::move(catalog.m_lstParentIds);
  m_mapRowCounts = std::move(catalog.m_mapRowCounts);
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
