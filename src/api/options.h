// What a caller chooses when a database is opened and when a table is
// read, and the progress interface the long calls report to.
#pragma once

#include <cstdint>
#include <string>

namespace vx::api {

enum class ScanMode : std::uint8_t {
  kStandard,  // system rows kept in memory
  kAdvanced,  // system rows kept in row files of the scratch folder
};

// The catalogue layout a database is read with.
enum class VersionFamily : std::int8_t {
  kDetect = -1,
  k2000 = 0,
  k2005 = 1,
  k2008 = 2,  // 2008 and every later version
};

struct OpenOptions {
  ScanMode scan_mode = ScanMode::kStandard;
  // kDetect: the family follows the set's database version number.
  VersionFamily version_family = VersionFamily::kDetect;
  // false: a page must be found at the place its own page id names.
  bool consider_all_pages_corrupted = true;
  // Pages their PFS page marks as free hold stale rows: left out.
  bool skip_unallocated_pages = true;
  // A striped backup read without some of its stripes: true reads what the
  // stripes at hand hold (the rest is reported missing); false refuses.
  bool allow_missing_stripes = false;
  // Name the progress texts use for the source.
  std::string display_name;
  // Folder for the scan's descriptor files, row files and large values;
  // empty: the one the process already uses (support/scratch_folder.h).
  std::string scratch_folder;
};

// Which off-row values a cursor assembles.
enum class LargeValues : std::uint8_t {
  kText,  // text, ntext, varchar(max), nvarchar(max), xml: what a grid shows
  kAll,   // every type: what exports and saves write
};

struct ReadOptions {
  LargeValues large_values = LargeValues::kAll;
  // Assembled large values may stay in memory (under a size limit) instead
  // of scratch files. Only for readers that take them through the value
  // readers of the API; a reader that opens the files itself says false.
  bool large_values_in_memory = true;
  // Forensics: also yield deleted rows the pages still hold (ghost records,
  // and the rows of pages the PFS marks free whose header still names the
  // table). The cursor's schema then begins with a marker column (see
  // row_cursor.h); deleted rows that cannot be decoded whole are counted,
  // not given.
  bool include_deleted = false;
};

// Receives the phases and steps of a long call; asked often whether the
// user wants to stop.
class Progress {
 public:
  virtual ~Progress() = default;
  // A phase of `high - low` steps begins.
  virtual void BeginPhase(std::int64_t low, std::int64_t high) { (void)low, (void)high; }
  virtual void Step() {}
  // True ends the call at the next safe point with a kStopped status.
  virtual bool StopRequested() { return false; }
};

}  // namespace vx::api
