// How several backup files fit together, worked out from their headers
// alone (never from names or the order they were given in): the stripes of
// one striped media set are read as one backup, and a full backup is read
// with the latest of its differential backups on top. Also says what is
// missing for either: a stripe, or a differential's full backup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/set_name.h"

namespace vx {

// The sets one file holds, as its inspection listed them.
struct FileSets {
  std::string path;
  std::vector<CSetName> sets;
};

// One set of one file, both counted from 0.
struct SetRef {
  std::size_t file = 0;
  std::size_t set = 0;
  bool operator==(const SetRef&) const = default;
};

// How one set fits with the sets of the other files.
struct SetFit {
  // Stripes (family numbers) of its media set that none of the files is.
  std::vector<std::uint16_t> missing_stripes;
  // The files holding its stripes, in family order (itself included).
  std::vector<std::size_t> stripe_files;
  // A differential: its full backup among the files, if there.
  std::optional<SetRef> base;
  // A full backup: the differentials among the files based on it.
  std::vector<SetRef> differentials;
};

// The fit of every set of every file: result[file][set].
std::vector<std::vector<SetFit>> FitSets(const std::vector<FileSets>& files);

// One line on how a set fits ("full backup", "stripe 1 of 2; stripe 2
// missing", "differential of b.bak set 1", ...).
std::string DescribeFit(const std::vector<FileSets>& files, SetRef ref, const SetFit& fit);

struct BackupPlan {
  // The data streams to read, in order (each names its file): the full
  // backup's stripes, then the differential's; a later copy of a page
  // supersedes an earlier one.
  std::vector<DataStream> streams;
  SetRef chosen;                      // the set asked for
  SetRef base;                        // the full backup read (the chosen set when not a differential)
  std::optional<SetRef> differential; // the differential applied on top, if any
  // One line per stripe that is absent (only when missing stripes were allowed).
  std::vector<std::string> missing;
  // One line per file given that the plan does not use, and why.
  std::vector<std::string> unused;
};

struct PlanOutcome {
  std::optional<BackupPlan> plan;
  std::string refusal;  // one line, when there is no plan
};

// The plan for set `number` (1 = first) of files[0], reading the other files
// where they belong to it. Refused: a set that does not exist, a missing
// stripe (unless `allow_missing_stripes`), a differential without its full
// backup, a differential given that belongs to another full backup.
PlanOutcome PlanBackup(const std::vector<FileSets>& files, std::size_t number, bool allow_missing_stripes);

}  // namespace vx
