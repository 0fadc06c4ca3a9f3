// The compressed-backup container: a synthetic backup wrapped in each layout
// reads back byte for byte; damaged or unknown containers are refused.
#include "support/compressed_backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/example_backup.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/xpress_encoder.h"
#include "support/random_access_file.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

CompressedBackup::RawRead Over(const std::vector<std::uint8_t>& bytes) {
  return [&bytes](std::uint64_t offset, void* buffer, std::size_t n) -> std::size_t {
    if (offset >= bytes.size()) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, count);
    return count;
  };
}

std::unique_ptr<CompressedBackup> OpenOver(const std::vector<std::uint8_t>& bytes, std::string& problem) {
  return CompressedBackup::Open(Over(bytes), bytes.size(), problem);
}

TEST(CompressedBackup, EachLayoutReadsAsThePlainBackup) {
  struct Case {
    int layout;
    std::size_t frame_bytes;
  };
  for (const Case c : {Case{1, 32768}, Case{2, 32768}, Case{2, 512}, Case{1, 4096}}) {
    SCOPED_TRACE(::testing::Message() << "layout " << c.layout << ", frames of " << c.frame_bytes);
    std::vector<std::uint8_t> plain = fixtures::BuildBackup(fixtures::ExampleBackup());
    const auto container = fixtures::CompressedContainer(plain, c.layout, c.frame_bytes);
    std::string problem;
    const auto backup = OpenOver(container, problem);
    ASSERT_TRUE(backup) << problem;
    ASSERT_EQ(backup->Size(), plain.size());

    // In pieces that straddle frames and stored blocks.
    std::vector<std::uint8_t> read(plain.size() + 100);
    std::size_t at = 0;
    while (at < plain.size()) {
      const std::size_t got = backup->ReadAt(Over(container), at, read.data() + at, 777);
      ASSERT_GT(got, 0u) << at;
      at += got;
    }
    read.resize(at);
    EXPECT_TRUE(read == plain);
    EXPECT_EQ(backup->ReadAt(Over(container), plain.size(), read.data(), 10), 0u);
    // Going back re-reads a frame the cache may have let go.
    std::array<std::uint8_t, 4> tape{};
    ASSERT_EQ(backup->ReadAt(Over(container), 0, tape.data(), 4), 4u);
    EXPECT_EQ(std::memcmp(tape.data(), "TAPE", 4), 0);
    EXPECT_EQ(backup->Problem(), "");
  }
}

TEST(CompressedBackup, UnknownOrDamagedContainersAreRefusedWithTheirReason) {
  std::vector<std::uint8_t> plain = fixtures::BuildBackup(fixtures::ExampleBackup());
  const auto good = fixtures::CompressedContainer(plain, 2);
  constexpr std::size_t kFirst = 0x1E0;
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no signature", [](auto& b) { b[0] = 'X'; }, "no MSSQLBAK header"},
      {"unknown layout", [](auto& b) { b[8] = 7; }, "unsupported layout (version 7, variant 3)"},
      {"unknown record kind", [](auto& b) { b[kFirst] = 0x22; }, "kind 0x22 at offset 480 is not supported"},
      {"frame of no length", [](auto& b) { b[kFirst + 1] = 0; }, "is damaged"},
      {"frame past the end", [](auto& b) { b.resize(kFirst + 100); }, "truncated"},
      {"first frame does not decode", [](auto& b) { std::fill_n(b.begin() + kFirst + 28, 256, 0); },
       "does not decode"},
      {"first frame holds no tape header", [](auto& b) { b[kFirst + 28 + 256 + 1] ^= 0x01; }, "no tape header"},
      {"stray bytes where a stored block belongs",
       [](auto& b) { *std::search(b.begin(), b.end(), std::begin("SFMB"), std::end("SFMB") - 1) = 'x'; },
       "unrecognised bytes at offset 1536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = good;
    c.damage(bytes);
    std::string problem;
    EXPECT_FALSE(OpenOver(bytes, problem));
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
  }
}

TEST(CompressedBackup, ADamagedLaterFrameStopsReadsShortAndSaysWhere) {
  std::vector<std::uint8_t> plain = fixtures::BuildBackup(fixtures::ExampleBackup());
  auto bytes = fixtures::CompressedContainer(plain, 2);
  // The frame after the first stored soft filemark.
  const auto sfmb = std::search(bytes.begin(), bytes.end(), std::begin("SFMB"), std::end("SFMB") - 1);
  ASSERT_NE(sfmb, bytes.end());
  const std::size_t frame = static_cast<std::size_t>(sfmb - bytes.begin()) + 512;
  ASSERT_EQ(bytes[frame], 0x21);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(frame) + 28, 256, 0);
  std::string problem;
  const auto backup = OpenOver(bytes, problem);
  ASSERT_TRUE(backup) << problem;
  std::vector<std::uint8_t> read(4096);
  EXPECT_EQ(backup->ReadAt(Over(bytes), 0, read.data(), read.size()), 1024u);  // tape block and filemark
  EXPECT_NE(backup->Problem().find("compressed frame at offset " + std::to_string(frame) + " is damaged"),
            std::string::npos)
      << backup->Problem();
}

TEST(CompressedBackup, OnlyABackupOpenDecompresses) {
  // A user's value that happens to be a compressed backup stays as stored
  // when read as a plain file.
  testing::ScopedTempDir dir("compressed");
  std::vector<std::uint8_t> plain = fixtures::BuildBackup(fixtures::ExampleBackup());
  const auto container = fixtures::CompressedContainer(plain, 1);
  const std::string path = (dir.path() / "c.bak").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));

  RandomAccessFile raw;
  ASSERT_TRUE(raw.Open(path));
  EXPECT_FALSE(raw.IsCompressed());
  EXPECT_EQ(raw.Size(), container.size());

  RandomAccessFile backup;
  ASSERT_TRUE(backup.OpenBackup(path)) << backup.OpenProblem();
  EXPECT_TRUE(backup.IsCompressed());
  ASSERT_EQ(backup.Size(), plain.size());
  std::vector<std::uint8_t> read(plain.size());
  EXPECT_EQ(backup.ReadAt(0, read.data(), read.size()), plain.size());
  EXPECT_TRUE(read == plain);

  RandomAccessFile moved = std::move(backup);
  EXPECT_EQ(moved.ReadAt(plain.size() - 512, read.data(), 512), 512u);
  EXPECT_EQ(std::memcmp(read.data(), plain.data() + plain.size() - 512, 512), 0);
}

}  // namespace
}  // namespace vx
