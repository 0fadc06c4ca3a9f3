#include "backup/backup_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "support/text.h"

namespace vx {
namespace {

constexpr std::uint16_t kFullKind = 4;

// The files grouped by media set: files of one striped media set share a
// group, every other file is a group of its own.
struct MediaGroups {
  std::vector<std::size_t> group_of;                       // per file
  std::vector<std::uint16_t> family_count;                 // per group
  std::vector<std::map<std::uint16_t, std::size_t>> families;  // per group: family number -> file

  explicit MediaGroups(const std::vector<FileSets>& files) {
    for (std::size_t f = 0; f < files.size(); ++f) {
      const MediaFamily media = files[f].sets.empty() ? MediaFamily{} : files[f].sets.front().media;
      std::size_t g = family_count.size();
      if (media.known) {
        for (std::size_t other = 0; other < f; ++other) {
          const MediaFamily& m = files[other].sets.empty() ? MediaFamily{} : files[other].sets.front().media;
          if (m.known && m.media_set_id == media.media_set_id && m.family_count == media.family_count) {
            g = group_of[other];
            break;
          }
        }
      }
      if (g == family_count.size()) {
        family_count.push_back(media.known ? media.family_count : 1);
        families.emplace_back();
      }
      group_of.push_back(g);
      // A file given twice, or a second copy of a family, adds nothing.
      families[g].emplace(media.known ? media.family_sequence : 1, f);
    }
  }

  // The file that stands for a group: its lowest family at hand.
  std::size_t Representative(std::size_t g) const { return families[g].begin()->second; }
};

bool IsBaseOf(const CSetName& full, const CSetName& differential) {
  return full.kind_code == kFullKind && differential.IsDifferential() && !differential.database_backup_lsn.IsZero() &&
         full.checkpoint_lsn == differential.database_backup_lsn &&
         SameNameIgnoringCase(full.database_name, differential.database_name);
}

std::string JoinNumbers(const std::vector<std::uint16_t>& numbers) {
  std::string text;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    if (k != 0) text += k + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[k]);
  }
  return text;
}

}  // namespace

std::vector<std::vector<SetFit>> FitSets(const std::vector<FileSets>& files) {
  const MediaGroups groups(files);
  std::vector<std::vector<SetFit>> fits(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) fits[f].resize(files[f].sets.size());

  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::size_t g = groups.group_of[f];
    for (std::size_t p = 0; p < files[f].sets.size(); ++p) {
      SetFit& fit = fits[f][p];
      for (std::uint16_t family = 1; family <= groups.family_count[g]; ++family) {
        const auto it = groups.families[g].find(family);
        if (it != groups.families[g].end() && p < files[it->second].sets.size())
          fit.stripe_files.push_back(it->second);
        else
          fit.missing_stripes.push_back(family);
      }
    }
  }
  // Differentials and their full backups, one entry per set of a media set
  // (the stripes of one set are one backup).
  for (std::size_t g = 0; g < groups.families.size(); ++g) {
    const std::size_t f = groups.Representative(g);
    for (std::size_t p = 0; p < files[f].sets.size(); ++p) {
      if (!files[f].sets[p].IsDifferential()) continue;
      for (std::size_t h = 0; h < groups.families.size(); ++h) {
        const std::size_t b = groups.Representative(h);
        bool found = false;
        for (std::size_t q = 0; q < files[b].sets.size() && !found; ++q) {
          if (!IsBaseOf(files[b].sets[q], files[f].sets[p])) continue;
          found = true;
          for (std::size_t stripe : fits[f][p].stripe_files)
            if (!fits[stripe][p].base) fits[stripe][p].base = SetRef{b, q};
          for (std::size_t stripe : fits[b][q].stripe_files) fits[stripe][q].differentials.push_back({f, p});
        }
        if (found) break;
      }
    }
  }
  return fits;
}

std::string DescribeFit(const std::vector<FileSets>& files, SetRef ref, const SetFit& fit) {
  const CSetName& set = files[ref.file].sets[ref.set];
  auto name_of = [&](SetRef r) { return fmt::format("{} set {}", FileNameOf(files[r.file].path), r.set + 1); };
  std::string text;
  if (set.IsDifferential()) {
    text = fit.base ? fmt::format("differential of {}", name_of(*fit.base))
                    : fmt::format("differential; its full backup (checkpoint LSN {}) is not among the files",
                                  set.database_backup_lsn.Text());
  } else if (set.kind_code == kFullKind) {
    text = "full backup";
    for (const SetRef& d : fit.differentials) text += fmt::format("; differential in {}", name_of(d));
  } else {
    text = set.kind_text.empty() ? "backup" : set.kind_text;
  }
  const std::size_t stripes = fit.stripe_files.size() + fit.missing_stripes.size();
  if (stripes > 1) {
    text += fmt::format("; stripe {} of {}", set.media.family_sequence, stripes);
    if (fit.missing_stripes.empty())
      text += ", every stripe present";
    else
      text += fmt::format(", stripe{} {} missing", fit.missing_stripes.size() == 1 ? "" : "s",
                          JoinNumbers(fit.missing_stripes));
  }
  return text;
}

PlanOutcome PlanBackup(const std::vector<FileSets>& files, std::size_t number, bool allow_missing_stripes) {
  PlanOutcome out;
  if (files.empty()) {
    out.refusal = "no backup file was given";
    return out;
  }
  const FileSets& first = files.front();
  if (number < 1 || number > first.sets.size()) {
    out.refusal = fmt::format("{}: there is no backup set {} (the file holds {})", first.path, number,
                              first.sets.size());
    return out;
  }
  const MediaGroups groups(files);
  const auto fits = FitSets(files);
  const SetRef chosen{0, number - 1};
  const CSetName& chosen_set = first.sets[chosen.set];
  const std::size_t first_group = groups.group_of[0];

  BackupPlan plan;
  plan.chosen = chosen;
  plan.base = chosen;
  std::vector<SetRef> candidates;  // differentials that may go on top
  if (chosen_set.IsDifferential()) {
    const SetFit& fit = fits[chosen.file][chosen.set];
    if (!fit.base) {
      out.refusal = fmt::format(
          "{} holds a differential backup of {}, which needs its full backup too (the one with checkpoint LSN "
          "{}); none of the files given is it",
          first.path, chosen_set.database_name.empty() ? "a database" : chosen_set.database_name,
          chosen_set.database_backup_lsn.Text());
      return out;
    }
    plan.base = *fit.base;
    candidates.push_back(chosen);
  }
  // The differentials the other files hold: each must belong to the full
  // backup read, and the latest of them is the one that counts.
  const CSetName& base_set = files[plan.base.file].sets[plan.base.set];
  for (std::size_t g = 0; g < groups.families.size(); ++g) {
    if (g == first_group) continue;
    const std::size_t f = groups.Representative(g);
    for (std::size_t p = 0; p < files[f].sets.size(); ++p) {
      const CSetName& set = files[f].sets[p];
      if (!set.IsDifferential()) continue;
      if (!IsBaseOf(base_set, set)) {
        out.refusal = fmt::format(
            "{} holds a differential backup that belongs to another full backup (its base has checkpoint LSN {} "
            "of database {}; the full backup read here, {} set {}, has checkpoint LSN {} of database {})",
            files[f].path, set.database_backup_lsn.Text(), set.database_name, files[plan.base.file].path,
            plan.base.set + 1, base_set.checkpoint_lsn.Text(), base_set.database_name);
        return out;
      }
      candidates.push_back({f, p});
    }
  }
  if (base_set.kind_code == kFullKind && !candidates.empty()) {
    plan.differential = *std::max_element(candidates.begin(), candidates.end(), [&](SetRef a, SetRef b) {
      return files[a.file].sets[a.set].last_lsn < files[b.file].sets[b.set].last_lsn;
    });
  }

  // Streams of one backup: each stripe's, in family order.
  std::vector<std::size_t> used(files.size(), 0);
  auto add_backup = [&](SetRef ref, const char* what) -> bool {
    const SetFit& fit = fits[ref.file][ref.set];
    if (!fit.missing_stripes.empty()) {
      const std::size_t stripes = fit.stripe_files.size() + fit.missing_stripes.size();
      const std::string line = fmt::format(
          "{} holds stripe {} of {} of a striped {}; the file{} of stripe{} {} {} missing", files[ref.file].path,
          files[ref.file].sets[ref.set].media.family_sequence, stripes, what,
          fit.missing_stripes.size() == 1 ? "" : "s", fit.missing_stripes.size() == 1 ? "" : "s",
          JoinNumbers(fit.missing_stripes), fit.missing_stripes.size() == 1 ? "is" : "are");
      if (!allow_missing_stripes) {
        out.refusal = line;
        return false;
      }
      plan.missing.push_back(line);
    }
    for (std::size_t f : fit.stripe_files) {
      used[f] = 1;
      for (DataStream s : files[f].sets[ref.set].streams) {
        s.file = static_cast<std::uint16_t>(f);
        plan.streams.push_back(s);
      }
    }
    return true;
  };
  // Earlier differentials of the same full backup are superseded, not foreign.
  for (const SetRef& c : candidates)
    for (std::size_t f : fits[c.file][c.set].stripe_files) used[f] = 1;
  if (!add_backup(plan.base, "full backup")) return out;
  if (plan.differential && !add_backup(*plan.differential, "differential backup")) return out;

  for (std::size_t f = 1; f < files.size(); ++f) {
    if (used[f]) continue;
    if (files[f].path == first.path) continue;
    plan.unused.push_back(fmt::format("{} is not used: it is neither a stripe of this backup nor a differential "
                                      "of its full backup",
                                      files[f].path));
  }
  out.plan = std::move(plan);
  return out;
}

}  // namespace vx
