// The scan engine of one opened database: configuration, the page scan
// that fills the system stores and the page directory, the page reader,
// and the catalogue passes. Callers outside the engine reach it through
// src/api; table rows are read by TableCursor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records/large_object.h"
#include "backup/set_name.h"
#include "catalog/sys_tables.h"
#include "engine/page_allocation.h"
#include "storage/page_format.h"
#include "engine/page_index.h"
#include "engine/page_source.h"
#include "engine/page_verification.h"
#include "storage/table_store.h"
#include "storage/item.h"
#include "records/row_decoder.h"

namespace vx {

// Every data, index, text, GAM, SGAM and IAM page met by the scan: page
// position and header object id, as two parallel lists in scan order.
struct ST_PageDirectory {
  std::vector<PagePosition> page_numbers;
  std::vector<std::uint32_t> object_ids;

  std::size_t Size() const { return page_numbers.size(); }
  void Clear() {
    page_numbers.clear();
    object_ids.clear();
  }
};

namespace api {
class Database;
}
class TableCursor;
class DatabaseAccess;

// What became of a page read for its rows.
enum class PageRead : std::uint8_t { kUnreadable, kRejected, kAccepted };

class CQuorvelSQLParser {
 public:
  // Error texts a scan reports.
  static constexpr const char* kChunkSizeError = "The chunk size should be in multiple of 8192";
  static constexpr const char* kOpenError = "Unable to open source file, Make sure that file is not shared";
  static constexpr const char* kVersionError =
      "SQL database version was not identified using \"Auto detect\" process. \r\n"
      "Please select the correct SQL version manually and click recover.";

  CQuorvelSQLParser();
  virtual ~CQuorvelSQLParser();
  CQuorvelSQLParser(const CQuorvelSQLParser&) = delete;
  CQuorvelSQLParser& operator=(const CQuorvelSQLParser&) = delete;

  // --- Configuration (set before the scan) ---
  std::string SourcePath;
  // true: pages are read from the data streams of a backup set (or, with no
  // stream list, DataOffset/DataLength); false: a raw data file from offset 0.
  bool IsBackupSource = false;
  std::uint64_t DataOffset = 0;
  std::int64_t DataLength = 0;
  // Every data stream of the chosen set, in file order; scanned as one
  // sequence of pages. Empty: the single range DataOffset/DataLength.
  std::vector<DataStream> DataStreams;
  // Files beyond SourcePath that streams name (stream file k > 0 is
  // MoreSourcePaths[k - 1]): the other stripes, a differential.
  std::vector<std::string> MoreSourcePaths;
  std::int32_t VersionFamily = 0;  // -1 detect, 0 2000, 1 2005, 2 2008 and later
  std::int32_t ScanMode = 0;       // 0 standard (rows in memory), 1 advanced (row files)
  std::int64_t ChunkSize = 65536;
  bool ConsiderAllPagesCorrupted = true;
  // Pages their PFS page marks as free keep stale rows: leave them out.
  bool SkipUnallocatedPages = true;
  // Pumps pending work of the caller; true = the user asked to stop.
  std::function<bool()> ProgressCallback;
  // Start of a progress phase (range low .. high), and one step of it.
  std::function<void(std::int64_t low, std::int64_t high)> ProgressRangeCallback;
  std::function<void()> ProgressStepCallback;
  std::string DisplayName;

  // Takes offset, length and streams of a backup set, and its version family.
  void ConfigureForSet(const CSetName& set);

  // --- Scan ---
  bool RunScan(const std::string& path);
  bool StandardScan(const std::string& path);
  bool AdvancedScan(const std::string& path);

  void SetErrorText(std::string text) { ErrorText = std::move(text); }
  const std::string& GetErrorText() const { return ErrorText; }

  // Asks the progress callback; true when the user asked to stop.
  bool IsStopRequested() const { return ProgressCallback && ProgressCallback(); }

  // --- Pages ---
  // Looks at one page of the read loop (the bytes may be changed in place:
  // torn bits are restored).
  void ClassifyPage(std::span<std::uint8_t> page, PagePosition n);
  // The same from the page's header alone (`page` empty: the page is read
  // when its content is needed, as for PFS pages).
  void ClassifyHeader(const PageHeader& header, PagePosition n, std::span<std::uint8_t> page);
  // Next and previous page positions of page n (kNoPage for none, also when
  // the page is unknown or Stop is reported).
  PageLinks ReadPageLinks(PagePosition n) const;
  // Collects the chain that holds page a into the store.
  void CollectPageChain(PagePosition a, TableStore& store, std::uint32_t object_id);
  // Reads page a and its successors into the store.
  bool ReadChainForward(TableStore& store, PagePosition a, std::uint32_t object_id);

  // Reads page n into the store of a system table: applies the acceptance
  // rules and keeps each row of a data page. next and prev receive the
  // page's links (kNoPage for none) whenever the page could be read.
  // `allocation_unit` 0 means none given. Returns whether the page was
  // accepted.
  bool ReadPageRows(PagePosition n, TableStore& table, PagePosition& next, PagePosition& prev,
                    std::uint32_t object_id, std::uint64_t allocation_unit);

  // Reads page n into `page` and applies the acceptance rules of a table's
  // page (torn bits restored). False when the page was not accepted.
  // `check` (may be null) receives what the page says of its soundness.
  // With `on_free_page`, a page the PFS marks free is accepted whatever
  // SkipUnallocatedPages says, and the flag tells whether it is one.
  PageRead ReadAcceptedPage(PagePosition n, std::span<std::uint8_t> page, PageHeader& header,
                            std::uint32_t object_id, std::uint64_t allocation_unit,
                            PageCheck* check = nullptr, bool* on_free_page = nullptr) const;

  // Reads the raw bytes of page n (no acceptance rules).
  bool ReadRawPage(PagePosition n, std::span<std::uint8_t> out) const;

  // Position of the winning copy of page (file id, page id), if scanned.
  std::optional<PagePosition> FindPagePosition(std::uint16_t file_id, std::uint32_t page_id) const {
    return page_index_.Find(file_id, page_id);
  }
  // Position a stored page pointer leads to (see PageIndex::Resolve).
  PagePosition ResolvePageId(std::uint16_t file_id, std::uint32_t page_id) const {
    return page_index_.Resolve(file_id, page_id);
  }
  PagePosition PageCount() const { return source_.PageCount(); }
  // Allocation state of a page from the PFS pages met (nothing when unknown).
  std::optional<bool> IsPageAllocated(std::uint16_t file_id, std::uint32_t page_id) const {
    return allocation_.IsAllocated(file_id, page_id);
  }
  const PageIndex& Pages() const { return page_index_; }

  // --- Stores ---
  CQuorvelSysTables2000& SysTables2000() { return *sys_tables_2000_; }
  CQuorvelSysTables2008& SysTables2008() { return *sys_tables_2008_; }
  // The store of the current family's catalogue, by index (nullptr when out of range).
  TableStore* SystemStore(std::size_t index);
  std::size_t SystemStoreCount() const;
  // Pages of a system store the scan left out because the PFS marks them
  // free (old copies the server no longer uses), with their primary records.
  struct LeftOutPages {
    std::uint64_t pages = 0;
    std::uint64_t rows = 0;
  };
  // Indexed by store; empty before the scan.
  const std::vector<LeftOutPages>& FreeSystemPages() const { return free_system_pages_; }
  // Folder of the row files of the advanced scan (empty for the standard scan).
  const std::string& RowFileFolder() const { return row_file_folder_; }

  // --- Object catalogue (filled by the catalogue passes) ---
  // Parallel lists in catalogue order, and the maps beside them.
  const std::vector<std::string>& ObjectNames() const { return m_arrObjectNames; }
  const std::vector<std::string>& ObjectTypes() const { return m_arrObjectTypes; }
  const std::vector<std::uint32_t>& ObjectIds() const { return m_lstObjectIds; }
  const std::vector<std::uint32_t>& OwnerIds() const { return m_lstOwnerIds; }
  const std::vector<std::uint32_t>& ParentIds() const { return m_lstParentIds; }
  const std::map<std::uint32_t, std::int64_t>& RowCounts() const { return m_mapRowCounts; }
  // Per table: partition number -> data compression level (2008 on).
  const std::map<std::uint32_t, std::map<std::int32_t, std::uint8_t>>& Compression() const {
    return m_mapCompression;
  }
  const std::map<std::uint32_t, std::string>& OwnerNames() const { return m_mapOwnerNames; }
  const std::vector<std::string>& UserTypeNames() const { return m_arrUserTypeNames; }

  // Catalogue entries made by hand (the passes fill them from the system
  // tables).
  void AddCatalogueObject(std::uint32_t id, std::string name, std::string type, std::uint32_t owner,
                          std::uint32_t parent);
  void SetOwnerNames(std::map<std::uint32_t, std::string> names) { m_mapOwnerNames = std::move(names); }
  void SetUserTypeNames(std::vector<std::string> names) { m_arrUserTypeNames = std::move(names); }
  void SetRowCount(std::uint32_t id, std::int64_t rows) { m_mapRowCounts[id] = rows; }

  // The schema of catalogue entry k: its owner's name, "dbo" when unknown.
  std::string ObjectSchema(std::size_t k) const;
  // The tree label of catalogue entry k: schema + "." + name.
  std::string ObjectLabel(std::size_t k) const;

  // Every data, index, text, GAM, SGAM and IAM page met by the scan.
  const ST_PageDirectory& Directory() const { return PageDirectory; }
  // 2005 and later: whether pages read without an allocation unit must
  // carry the object id asked for (armed by the scan).
  bool ObjectIdCheckIsArmed() const { return ObjectIdCheckArmed; }

  // Positions in the page directory of the entries of one object id, in
  // directory order (built once per directory).
  const std::vector<std::uint32_t>& DirectoryEntriesOf(std::uint32_t object_id);

  // Follows an off-row value into a scratch file (or memory, when
  // `in_memory`); the item then names where the value is kept.
  void AssembleLargeValue(ITEM& item, bool in_memory);
  // The length and first bytes of an unassembled large value's in-row bytes.
  LargeGlimpse GlimpseLargeValue(ByteSpan in_row, std::size_t head_bytes);
  // Page (file id, page id) of the scanned data, for the large-object reader.
  bool ReadLobPage(std::uint16_t file_id, std::uint32_t page_id, std::span<std::uint8_t> out);
  // Removes the large values assembled so far.
  void DropLargeValues();

  // --- Catalogue passes and column builders, run after the page scan ---
  virtual void BuildObjectCatalogue();
  virtual bool ParseUserTableColumnInfo2000Standard();
  virtual bool ParseUserTableColumnInfo2000();
  virtual bool ParseUserTableColumnInfo2005Standard();
  virtual bool ParseUserTableColumnInfo2005();
  virtual bool ParseUserTableColumnInfo2008Standard();
  virtual bool ParseUserTableColumnInfo2008();

 private:
  friend class api::Database;
  friend class TableCursor;

  struct RoutedPage {
    PagePosition position;
    std::uint32_t store;
    std::uint32_t object_id;
    std::uint32_t own_page;
    std::uint16_t own_file;
  };

  bool Scan(const std::string& path, bool advanced);
  // The primary records (not ghost, forwarded or index records) on a page.
  std::uint64_t PrimaryRecordCount(PagePosition n) const;
  bool DetectVersion(bool advanced);
  std::vector<DataRange> ScanRanges() const;
  void ReadLoop();
  void FinishClassification();
  // Reads the system tables whose pages carry an allocation unit numbered
  // from the user range (found through SysRowSets and SysAllocUnits).
  void RouteStoresByUnit();
  TableStore* RoutedStore(std::uint32_t store);
  bool RunColumnBuilder(bool advanced);

  std::string ErrorText;
  // 2005 and later: a page read without an allocation unit must carry the
  // object id asked for.
  bool ObjectIdCheckArmed = false;
  ST_PageDirectory PageDirectory;

  std::vector<std::string> m_arrObjectNames;
  std::vector<std::string> m_arrObjectTypes;
  std::vector<std::uint32_t> m_lstObjectIds;
  std::vector<std::uint32_t> m_lstOwnerIds;
  std::vector<std::uint32_t> m_lstParentIds;
  std::map<std::uint32_t, std::int64_t> m_mapRowCounts;
  std::map<std::uint32_t, std::map<std::int32_t, std::uint8_t>> m_mapCompression;
  std::map<std::uint32_t, std::string> m_mapOwnerNames;
  std::vector<std::string> m_arrUserTypeNames;

  PageSource source_;
  PageIndex page_index_;
  PageAllocationMap allocation_;
  std::vector<RoutedPage> routed_;
  std::vector<LeftOutPages> free_system_pages_;
  std::string row_file_folder_;
  std::unique_ptr<CQuorvelSysTables2000> sys_tables_2000_;
  std::unique_ptr<CQuorvelSysTables2008> sys_tables_2008_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> directory_by_object_;
  std::size_t directory_indexed_size_ = 0;
  bool directory_indexed_ = false;
  // Set when a large value was assembled since the folder was last removed.
  bool large_values_made_ = false;
};

}  // namespace vx
