// The page scan classifies the pages of a stream from the heads the
// backup-set search kept, instead of reading the stream again: the outcome
// must be that of a scan that reads every page itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backup/database_info.h"
#include "backup/page_head_capture.h"
#include "engine/quorvel_sql_parser.h"
#include "engine/scan_pages.h"
#include "fixtures/mtf_builder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using fixtures::Page;
using testing::PlainPage;
using testing::StoreIds;
using testing::SysPage;

constexpr std::uint32_t kSchObjs = 34;

class PageCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("capture");
    path_ = (dir_ / "f.bak").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  CSetName Write(const std::vector<std::vector<Page>>& streams, std::uint16_t version) {
    fixtures::BackupSpec spec;
    fixtures::SetSpec set;
    set.version = version;
    for (const auto& pages : streams) set.streams.push_back(fixtures::StreamSpec{pages});
    spec.sets.push_back(set);
    EXPECT_TRUE(fixtures::WriteBackup(path_, spec));
    CDatabaseInfo info(path_);  // keeps the heads for the next scan
    return info.Sets().empty() ? CSetName{} : info.Sets()[0];
  }

  std::unique_ptr<CQuorvelSQLParser> Scan(const CSetName& set) {
    auto engine = std::make_unique<CQuorvelSQLParser>();
    engine->ConfigureForSet(set);
    EXPECT_TRUE(engine->RunScan(path_)) << engine->GetErrorText();
    return engine;
  }

  bool CapturePublished() {
    RandomAccessFile file;
    return file.Open(path_) && PageHeadCapture::TakePublished(file).has_value();
  }

  static void ExpectSameScan(CQuorvelSQLParser& a, CQuorvelSQLParser& b) {
    EXPECT_EQ(a.Directory().page_numbers, b.Directory().page_numbers);
    EXPECT_EQ(a.Directory().object_ids, b.Directory().object_ids);
    EXPECT_EQ(a.Pages().TypeCounts(), b.Pages().TypeCounts());
    EXPECT_EQ(a.Pages().SupersededCount(), b.Pages().SupersededCount());
    for (std::uint32_t id = 0; id < 20; ++id) EXPECT_EQ(a.IsPageAllocated(1, id), b.IsPageAllocated(1, id)) << id;
    ASSERT_EQ(a.SystemStoreCount(), b.SystemStoreCount());
    for (std::size_t s = 0; s < a.SystemStoreCount(); ++s)
      EXPECT_EQ(StoreIds(*a.SystemStore(s)), StoreIds(*b.SystemStore(s))) << s;
    EXPECT_EQ(a.ObjectNames(), b.ObjectNames());
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(PageCaptureTest, AScanFromKeptHeadsMatchesAScanThatReads) {
  // Torn pages, a PFS page marking a chain page free, a chain out of
  // order, zero pages, and a second stream re-sending pages.
  Page pfs = PlainPage(11, {1});
  pfs[100 + 10] = 0x40;
  pfs[100 + 12] = 0x40;
  pfs[100 + 7] = 0x40;
  fixtures::PageHeaderSpec torn;
  torn.object_id = 1;
  torn.page_id = 7;
  torn.flags = 0x0100;
  std::vector<fixtures::RowSpec> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(testing::SysRow(i, "name_" + std::to_string(i)));
  Page torn_page = fixtures::DataPage(torn, rows);
  fixtures::TearPage(torn_page, 5);
  const std::vector<Page> first = {
      PlainPage(15, {0}), pfs, SysPage(kSchObjs, 1, {10}, {0}, {12}, {1, 2}), fixtures::ZeroPage(),
      SysPage(kSchObjs, 1, {11}, {0}, {12}, {7, 8}), SysPage(kSchObjs, 1, {12}, {10}, {0}, {3}), torn_page,
      PlainPage(10, {13}), PlainPage(8, {2}),
  };
  const std::vector<Page> resent = {PlainPage(15, {0}), pfs};
  for (const std::uint16_t version : {539, 661, 904}) {
    const CSetName set = Write({first, resent}, version);
    EXPECT_TRUE(CapturePublished());
    Write({first, resent}, version);
    auto from_heads = Scan(set);
    EXPECT_FALSE(CapturePublished()) << "the scan took the kept heads";
    auto from_pages = Scan(set);
    ExpectSameScan(*from_heads, *from_pages);
    EXPECT_FALSE(StoreIds(*from_pages->SystemStore(0)).empty()) << version;
  }
}

TEST_F(PageCaptureTest, HeadsOfAFileChangedSinceTheSearchAreNotUsed) {
  const std::vector<Page> pages = {SysPage(kSchObjs, 1, {10}, {0}, {0}, {1, 2})};
  const CSetName set = Write({pages}, 661);
  // The same layout with other rows, written over the searched file.
  fixtures::BackupSpec spec;
  fixtures::SetSpec other;
  other.version = 661;
  other.streams.push_back(fixtures::StreamSpec{{SysPage(kSchObjs, 1, {10}, {0}, {0}, {5, 6})}});
  spec.sets.push_back(other);
  const auto searched = fs::last_write_time(path_);
  ASSERT_TRUE(fixtures::WriteBackup(path_, spec));
  fs::last_write_time(path_, searched + std::chrono::seconds(5));
  auto engine = Scan(set);
  EXPECT_EQ(StoreIds(*engine->SystemStore(0)), (std::vector<std::int32_t>{5, 6}));
}

TEST(PageHeadCaptureUnit, HeadsAreTakenInOrderAndCompletedFromTheFile) {
  const fs::path dir = testing::MakeTempDir("heads");
  const std::string path = (dir / "data.bin").string();
  std::vector<std::uint8_t> bytes(100 + 5 * 8192 + 300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 8192);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  RandomAccessFile file;
  ASSERT_TRUE(file.Open(path));
  PageHeadCapture capture(*IdentityOf(file), file.Size());
  capture.AddStream(100, 9 * 8192);       // claims more pages than the file holds: 5 are whole
  capture.AddStream(bytes.size(), 8192);  // starts past the end: ignored
  EXPECT_EQ(capture.StreamCount(), 1u);
  // Bytes 0..9000 hold the first head whole; the second head needs more.
  capture.Take(ByteSpan(bytes.data(), 9000), 0);
  EXPECT_EQ(capture.Find(100, 9 * 8192), nullptr);  // not complete yet
  capture.Complete(file);
  const auto* stream = capture.Find(100, 9 * 8192);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->pages, 5u);
  for (std::uint64_t p = 0; p < stream->pages; ++p) {
    const ByteSpan head = stream->Head(p);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin() + static_cast<std::ptrdiff_t>(100 + p * 8192)));
  }
  EXPECT_EQ(capture.Find(100, 8 * 8192), nullptr);  // another length is another stream
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vx
