// Loading a user table page by page for the record grid or for saving, the
// grid consumer that cuts the grid into pages of 500 rows, and the paging
// commands that move between those grid pages.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "catalog/column_descriptor_file.h"
#include "engine/quorvel_sql_parser.h"
#include "records/data_conversion.h"
#include "records/large_object.h"
#include "records/record_grid.h"
#include "support/append_file.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "support/scratch_values.h"

namespace vx {

namespace {

constexpr std::uint32_t kCharType = 175;
constexpr std::uint32_t kTimestampType = 189;

// Types whose off-row values are shown as their text.
bool IsLargeTextType(std::uint32_t type) { return type == 35 || type == 99 || type == 167 || type == 231; }

// Converts the decoded rows of a page into grid lines and cuts the grid
// page after 500 of them.
class CGridConsumer : public CRecordGridSink {
 public:
  CGridConsumer(CQuorvelSQLParser& engine, CRecordGrid& grid) : engine_(engine), grid_(grid) {}

  bool AddRow(std::vector<ITEM>&& row, std::size_t slot, bool insert_into_grid) override {
    if (static_cast<std::int64_t>(slot) < engine_.m_nGridStartSlot) return true;
    if (grid_.ItemCount() >= kGridPageRows) {
      engine_.m_nGridStartSlot = static_cast<std::int32_t>(slot);
      engine_.m_bMoreRecords = true;
      if (engine_.m_nGridPageIndex == static_cast<std::int32_t>(engine_.m_lstGridPages.size()))
        engine_.m_lstGridPages.push_back({engine_.m_nGridStartPage, static_cast<std::int32_t>(slot)});
      return false;
    }
    if (!insert_into_grid || !engine_.CurrentTable) return true;
    const ColumnDescriptorSet& columns = engine_.CurrentTable->Columns();
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      ITEM& value = row[i];
      std::uint32_t type = i < columns.type_codes.size() ? columns.type_codes[i] : kCharType;
      const std::uint8_t scale = i < columns.scales.size() ? columns.scales[i] : 0;
      if (value.literal) {
        type = kCharType;
      } else if ((value.large_object && !IsLargeTextType(type)) || type == kTimestampType) {
        value.SetText("<BINARY_DATA>");
        type = kCharType;
      }
      texts.push_back(CDataConversion::GetValueText(value, static_cast<std::int32_t>(type), scale, true));
      value = ITEM();  // freed as soon as it is shown
    }
    grid_.AddLine(std::move(texts));
    return true;
  }

 private:
  CQuorvelSQLParser& engine_;
  CRecordGrid& grid_;
};

}  // namespace

std::string RecordCountText(std::int32_t page_index, std::size_t lines) {
  const std::int64_t before = (static_cast<std::int64_t>(page_index) - 1) * static_cast<std::int64_t>(kGridPageRows);
  const auto n = static_cast<std::int64_t>(lines);
  return fmt::format("{} ({} - {}) Records", n, before + (n > 0 ? 1 : 0), before + n);
}

void CQuorvelSQLParser::AssembleLargeValue(ITEM& item, std::uint32_t type_code) {
  // The grid shows only text kept off the row; other types are assembled
  // for saving alone.
  if (!IsSaving && !IsLargeTextType(type_code)) return;
  CLargeObjectReader reader([this](std::uint16_t file_id, std::uint32_t page_id, std::span<std::uint8_t> out) {
    const PagePosition n = ResolvePageId(file_id, page_id);
    if (n == kNoPage || !ReadRawPage(n, out)) return false;
    // A page id the index does not know is tried as a position: the page
    // found there must be the one asked for.
    const PageHeader h = ReadPageHeader(ByteSpan(out.data(), out.size()));
    return h.own_page == page_id && h.own_file == file_id;
  });
  reader.KeepInMemory(KeepLargeValuesInMemory);
  const std::string path = reader.Assemble(item.Value());
  if (reader.MadeFile()) large_values_made_ = true;
  item.SetText(path);
}

void CQuorvelSQLParser::DropLargeValues() {
  // Assembled large values live only while their page is processed.
  ScratchValues::ReleaseAll();
  if (!large_values_made_ || ScratchFolder::Get().empty()) return;
  CFileManager().DeleteFolderTree(CFileManager().GetLargeValueFolder());
  large_values_made_ = false;
}

const std::vector<std::uint32_t>& CQuorvelSQLParser::DirectoryEntriesOf(std::uint32_t object_id) {
  if (!directory_indexed_ || directory_indexed_size_ != PageDirectory.Size()) {
    directory_by_object_.clear();
    const std::size_t count = std::min(PageDirectory.Size(), PageDirectory.object_ids.size());
    for (std::size_t k = 0; k < count; ++k)
      directory_by_object_[PageDirectory.object_ids[k]].push_back(static_cast<std::uint32_t>(k));
    directory_indexed_size_ = PageDirectory.Size();
    directory_indexed_ = true;
  }
  static const std::vector<std::uint32_t> kNone;
  const auto it = directory_by_object_.find(object_id);
  return it == directory_by_object_.end() ? kNone : it->second;
}

bool CQuorvelSQLParser::OpenTable(std::uint32_t object_id, const std::string& label) {
  auto table = std::make_unique<TableStore>(label);
  if (!LoadColumnDescriptor(*table, ColumnInfoFilePath(object_id))) return false;
  CurrentTable = std::move(table);
  CurrentObjectId = static_cast<std::int32_t>(object_id);
  CurrentObjectName = label;
  CurrentInRowAllocationUnit = CurrentTable->InRowAllocationUnit();
  return true;
}

bool CQuorvelSQLParser::ProcessTable(const std::string& label, CRecordGrid* grid, std::uint32_t object_id,
                                     bool add_columns) {
  // Whatever an earlier object left in the large-value folder goes.
  large_values_made_ = true;
  DropLargeValues();
  if (!OpenTable(object_id, label)) return false;
  if (IsSaving) {
    if (SaveTableSchema && !SaveTableSchema(label, *CurrentTable)) return false;
    LoadTableRecords(nullptr, false);
    return true;
  }
  m_nGridStartPage = 0;
  m_nGridStartSlot = 0;
  m_nGridPageIndex = 1;
  m_bMoreRecords = false;
  m_lstGridPages.clear();
  m_posGridPage = 0;
  if (grid) {
    grid->SetRunning(true);
    if (add_columns) grid->SetColumns(CurrentTable->Columns().names);
    grid->SetPaging(m_nGridPageIndex, m_bMoreRecords);
  }
  LoadTableRecords(grid, true);
  if (grid) grid->SetRunning(false);
  return true;
}

void CQuorvelSQLParser::LoadTableRecords(CRecordGrid* grid, bool insert_into_grid) {
  if (!CurrentTable) return;
  const bool displaying = !IsSaving;
  if (displaying) m_bMoreRecords = false;
  LargeValue = [this](ITEM& item, std::uint32_t type_code) { AssembleLargeValue(item, type_code); };
  std::optional<CGridConsumer> consumer;
  if (grid) consumer.emplace(*this, *grid);
  // The statements a save makes of the rows go to their script in blocks;
  // the script is complete on disk when the table is done.
  std::optional<BufferedAppends> appends;
  if (IsSaving) appends.emplace();

  const auto table_object = static_cast<std::uint32_t>(CurrentObjectId);
  const auto unit_object = static_cast<std::uint32_t>(CurrentInRowAllocationUnit >> 16);
  // The directory entries of the table's own object id and of its in-row
  // allocation unit, merged back into directory order.
  const std::vector<std::uint32_t>& own = DirectoryEntriesOf(table_object);
  const bool by_unit = VersionFamily != 0 && unit_object != 0 && unit_object != table_object;
  const std::vector<std::uint32_t>& of_unit = by_unit ? DirectoryEntriesOf(unit_object) : own;
  std::size_t a = 0, b = by_unit ? 0 : of_unit.size();
  while (a < own.size() || b < of_unit.size()) {
    if (IsStopRequested()) break;
    const bool take_own = b >= of_unit.size() || (a < own.size() && own[a] < of_unit[b]);
    const std::size_t k = take_own ? own[a++] : of_unit[b++];
    if (k >= PageDirectory.page_numbers.size()) continue;
    const PagePosition n = PageDirectory.page_numbers[k];
    if (page_index_.IsSuperseded(n)) continue;
    if (displaying) {
      if (n < m_nGridStartPage) continue;
      if (n > m_nGridStartPage) {
        m_nGridStartPage = n;
        m_nGridStartSlot = 0;
      }
      if (m_lstGridPages.empty()) {
        m_lstGridPages.push_back({m_nGridStartPage, m_nGridStartSlot});
        m_posGridPage = 0;
      }
    }
    PagePosition next = kNoPage;
    PagePosition prev = kNoPage;
    ReadPageRows(n, *CurrentTable, next, prev, consumer ? &*consumer : nullptr, table_object,
                 CurrentInRowAllocationUnit, insert_into_grid);
    DropLargeValues();
    if (displaying && m_bMoreRecords) break;
  }
  if (grid && displaying) grid->SetPaging(m_nGridPageIndex, m_bMoreRecords);
}

void CQuorvelSQLParser::NextGridPage(CRecordGrid& grid) {
  if (m_posGridPage + 1 >= m_lstGridPages.size()) return;
  ++m_posGridPage;
  ++m_nGridPageIndex;
  RefreshGridPage(grid);
}

void CQuorvelSQLParser::PreviousGridPage(CRecordGrid& grid) {
  if (m_posGridPage == 0 || m_posGridPage >= m_lstGridPages.size()) return;
  --m_posGridPage;
  --m_nGridPageIndex;
  RefreshGridPage(grid);
}

void CQuorvelSQLParser::RefreshGridPage(CRecordGrid& grid) {
  if (m_posGridPage >= m_lstGridPages.size()) return;
  const ST_ListCtrlPageInfo& start = m_lstGridPages[m_posGridPage];
  m_nGridStartPage = start.nPage;
  m_nGridStartSlot = start.nSlot;
  grid.Clear();
  grid.SetRunning(true);
  LoadTableRecords(&grid, true);
  grid.SetRunning(false);
}

}  // namespace vx
