// Deleted and moved rows through the command line, on the synthetic SQL
// Server 2000 backup with one more page of sales.Orders: --include-deleted
// on export (CSV, JSON Lines, --all) and rows, and a moved row whose new
// place is not in the backup making the export exit with status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/run_cli.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/page_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testing::RunCli;

// A sales.Orders record (OrderID, CustomerID, Note, Code) of record type `type`.
Bytes OrderRecord(std::int32_t id, const std::string& note, std::uint8_t type) {
  fixtures::RowSpec row;
  row.record_type = type;
  row.PutBytes(20, {0});
  row.Put<std::int32_t>(4, id).Put<std::int32_t>(8, 9).PutBytes(12, Bytes(9, ' '));
  row.null_bits.assign(4, false);
  row.AddVar(Bytes(note.begin(), note.end()));
  return fixtures::EncodeRow(row);
}

class DeletedRowsCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("deletedcli"); }
  void TearDown() override { fs::remove_all(dir_); }

  // The Shop backup with one more page of sales.Orders holding `records`.
  std::string ShopWith(const std::vector<Bytes>& records) {
    fixtures::BackupSpec spec = fixtures::Sql2000CatalogBackup();
    std::vector<fixtures::Page>& pages = spec.sets[0].streams[0].pages;
    fixtures::PageHeaderSpec h;
    h.object_id = fixtures::kShopOrdersId;
    h.page_id = static_cast<std::uint32_t>(pages.size());
    fixtures::PageBuilder b(h);
    for (const Bytes& r : records) b.AddRow(r);
    pages.push_back(b.Build());
    const std::string path = (dir_ / "shop.bak").string();
    EXPECT_TRUE(fixtures::WriteBackup(path, spec));
    return path;
  }

  fs::path dir_;
};

TEST_F(DeletedRowsCli, IncludeDeletedAddsTheDeletedRowsBehindAMarkerColumn) {
  Bytes broken = OrderRecord(145, "cut", 6);
  broken[2] = 0xF0;  // its fixed part would end past the page
  const std::string path = ShopWith({OrderRecord(135, "gone", 6), broken});

  auto r = RunCli({"export", path, "sales.Orders"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("gone"), std::string::npos);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "OrderID,CustomerID,Note,Code\r");

  r = RunCli({"export", path, "sales.Orders", "--include-deleted"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "deleted,OrderID,CustomerID,Note,Code\r");
  EXPECT_NE(r.out.find("\r\n0,100,1,\"\",E1       \r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\n1,135,9,gone,         \r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cut"), std::string::npos);
  EXPECT_NE(r.err.find("sales.Orders: 1 deleted row recovered; 1 deleted row could not be read whole and was left out"),
            std::string::npos)
      << r.err;

  r = RunCli({"export", path, "sales.Orders", "--include-deleted", "--format", "jsonl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("{\"deleted\":\"1\",\"OrderID\":\"135\","), std::string::npos) << r.out;

  r = RunCli({"rows", path, "sales.Orders", "--include-deleted"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "deleted\tOrderID\tCustomerID\tNote\tCode");
  EXPECT_NE(r.out.find("\n1\t135\t9\tgone\t"), std::string::npos) << r.out;

  const fs::path out = dir_ / "all";
  r = RunCli({"export", path, "--all", "--out", out.string(), "--include-deleted", "--jobs", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(out / "sales.Orders.csv", std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(csv.find("\r\n1,135,9,gone,"), std::string::npos) << csv;
  EXPECT_NE(r.err.find("sales.Orders: 1 deleted row recovered"), std::string::npos) << r.err;
}

TEST_F(DeletedRowsCli, AMovedRowMissingFromTheBackupIsReportedWithStatus2) {
  // A forwarding stub naming page 900, which the backup does not hold.
  Bytes stub = {0x04};
  for (std::uint8_t b : fixtures::LE<std::uint32_t>(900)) stub.push_back(b);
  for (std::uint8_t b : fixtures::LE<std::uint16_t>(1)) stub.push_back(b);
  for (std::uint8_t b : fixtures::LE<std::uint16_t>(0)) stub.push_back(b);
  const std::string path = ShopWith({stub});

  auto r = RunCli({"export", path, "sales.Orders"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("warning: sales.Orders: 1 moved row whose new place is not in the backup"), std::string::npos)
      << r.err;
  r = RunCli({"export", path, "--all", "--out", (dir_ / "all").string(), "--jobs", "2"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("warning: sales.Orders: 1 moved row whose new place is not in the backup"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("INCOMPLETE"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vx
