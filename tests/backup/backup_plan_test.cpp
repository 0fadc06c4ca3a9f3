// How several backup files are put together: stripes, a full backup with
// differentials, and the refusals when a piece is missing or foreign.
#include "backup/backup_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

CSetName Set(std::uint16_t kind, Lsn checkpoint, Lsn base, Lsn last, std::uint64_t stream_offset) {
  CSetName s;
  s.kind_code = kind;
  s.kind_text = kind == 8 ? "Differential Backup" : "Full Backup";
  s.database_name = "Shop";
  s.checkpoint_lsn = checkpoint;
  s.first_lsn = checkpoint;
  s.last_lsn = last;
  s.database_backup_lsn = base;
  s.streams.push_back({stream_offset, 65536, false, 0});
  return s;
}

const Lsn kFullCheckpoint{39, 488, 71};
const Lsn kOtherCheckpoint{12, 100, 1};

CSetName Full(std::uint64_t offset = 1000) { return Set(4, kFullCheckpoint, {38, 1, 1}, {39, 518, 1}, offset); }
CSetName Diff(Lsn last, Lsn base = kFullCheckpoint, std::uint64_t offset = 2000) {
  return Set(8, {last.file, last.block - 3, 1}, base, last, offset);
}

FileSets File(std::string path, CSetName set) { return FileSets{std::move(path), {std::move(set)}}; }

FileSets Stripe(std::string path, std::uint16_t family, std::uint16_t count, std::uint8_t media_id,
                std::uint64_t offset) {
  CSetName s = Full(offset);
  s.media.known = true;
  s.media.family_count = count;
  s.media.family_sequence = family;
  s.media.media_set_id.fill(media_id);
  return FileSets{std::move(path), {s}};
}

std::vector<std::pair<std::uint16_t, std::uint64_t>> StreamsOf(const BackupPlan& plan) {
  std::vector<std::pair<std::uint16_t, std::uint64_t>> out;
  for (const DataStream& s : plan.streams) out.emplace_back(s.file, s.offset);
  return out;
}

TEST(BackupPlan, FullBackupWithTheLatestDifferentialWhateverTheOrder) {
  struct Case {
    const char* what;
    std::vector<FileSets> files;
    SetRef base;
    SetRef differential;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> streams;
  };
  const Lsn early{39, 595, 1}, late{39, 700, 1};
  const std::vector<Case> cases = {
      {"full then differential", {File("full.bak", Full()), File("diff.bak", Diff(early))}, {0, 0}, {1, 0},
       {{0, 1000}, {1, 2000}}},
      {"differential first", {File("diff.bak", Diff(early)), File("full.bak", Full())}, {1, 0}, {0, 0},
       {{1, 1000}, {0, 2000}}},
      {"two differentials: the later wins",
       {File("full.bak", Full()), File("d2.bak", Diff(late, kFullCheckpoint, 3000)), File("d1.bak", Diff(early))},
       {0, 0}, {1, 0}, {{0, 1000}, {1, 3000}}},
      {"the earlier differential named first still loses",
       {File("d1.bak", Diff(early)), File("full.bak", Full()), File("d2.bak", Diff(late, kFullCheckpoint, 3000))},
       {1, 0}, {2, 0}, {{1, 1000}, {2, 3000}}},
  };
  for (const Case& c : cases) {
    const PlanOutcome out = PlanBackup(c.files, 1, false);
    ASSERT_TRUE(out.plan) << c.what << ": " << out.refusal;
    EXPECT_EQ(out.plan->base, c.base) << c.what;
    ASSERT_TRUE(out.plan->differential) << c.what;
    EXPECT_EQ(*out.plan->differential, c.differential) << c.what;
    EXPECT_EQ(StreamsOf(*out.plan), c.streams) << c.what;
    EXPECT_TRUE(out.plan->unused.empty()) << c.what;
  }
}

TEST(BackupPlan, MissingOrForeignPiecesAreRefusedWithOneLine) {
  struct Case {
    const char* what;
    std::vector<FileSets> files;
    std::size_t set;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"differential alone", {File("diff.bak", Diff({39, 595, 1}))}, 1, "checkpoint LSN 39000000048800071"},
      {"differential of another full",
       {File("full.bak", Full()), File("diff.bak", Diff({39, 595, 1}, kOtherCheckpoint))}, 1,
       "belongs to another full backup"},
      {"one stripe of two", {Stripe("s1.bak", 1, 2, 7, 1000)}, 1, "stripe 1 of 2"},
      {"two stripes of three", {Stripe("s1.bak", 1, 3, 7, 1000), Stripe("s3.bak", 3, 3, 7, 3000)}, 1,
       "stripe 2 is missing"},
      {"a set the file does not hold", {File("full.bak", Full())}, 2, "no backup set 2"},
  };
  for (const Case& c : cases) {
    const PlanOutcome out = PlanBackup(c.files, c.set, false);
    EXPECT_FALSE(out.plan) << c.what;
    EXPECT_NE(out.refusal.find(c.says), std::string::npos) << c.what << ": " << out.refusal;
    EXPECT_EQ(out.refusal.find('\n'), std::string::npos) << c.what;
  }
}

TEST(BackupPlan, StripesAreReadTogetherInFamilyOrder) {
  const std::vector<FileSets> files = {Stripe("s2.bak", 2, 3, 7, 2000), Stripe("s3.bak", 3, 3, 7, 3000),
                                       Stripe("s1.bak", 1, 3, 7, 1000)};
  const PlanOutcome out = PlanBackup(files, 1, false);
  ASSERT_TRUE(out.plan) << out.refusal;
  EXPECT_EQ(StreamsOf(*out.plan), (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{2, 1000}, {0, 2000}, {1, 3000}}));
  EXPECT_TRUE(out.plan->missing.empty());

  // A stripe of another media set does not fill the gap.
  const std::vector<FileSets> mixed = {Stripe("s1.bak", 1, 2, 7, 1000), Stripe("x2.bak", 2, 2, 9, 2000)};
  EXPECT_FALSE(PlanBackup(mixed, 1, false).plan);
  // Allowed to go on: the stripe at hand is read and the gap named.
  const PlanOutcome partial = PlanBackup(mixed, 1, true);
  ASSERT_TRUE(partial.plan);
  EXPECT_EQ(StreamsOf(*partial.plan), (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{0, 1000}}));
  ASSERT_EQ(partial.plan->missing.size(), 1u);
  EXPECT_NE(partial.plan->missing[0].find("stripe 2 is missing"), std::string::npos) << partial.plan->missing[0];
  ASSERT_EQ(partial.plan->unused.size(), 1u);
  EXPECT_NE(partial.plan->unused[0].find("x2.bak"), std::string::npos);
}

TEST(BackupPlan, FitsSayHowEachSetBelongs) {
  const std::vector<FileSets> files = {File("full.bak", Full()), File("diff.bak", Diff({39, 595, 1})),
                                       Stripe("s1.bak", 1, 2, 7, 1000)};
  const auto fits = FitSets(files);
  EXPECT_EQ(DescribeFit(files, {1, 0}, fits[1][0]), "differential of full.bak set 1");
  EXPECT_EQ(DescribeFit(files, {0, 0}, fits[0][0]), "full backup; differential in diff.bak set 1");
  EXPECT_EQ(DescribeFit(files, {2, 0}, fits[2][0]), "full backup; stripe 1 of 2, stripe 2 missing");
}

}  // namespace
}  // namespace vx
