// User rows of the synthetic SQL Server 2000 backup through export and save:
// empty strings stay apart from NULL, and quotes, brackets, comment marks
// and GO lines come out of the scripts exactly as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/run_cli.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "support/text.h"
#include "tests_temp_dir.h"
#include "writers/insert_reader.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::CanonicalValue;
using testing::RunCli;

class ShopRows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("shoprows");
    path_ = (dir_ / "shop2000.bak").string();
    ASSERT_TRUE(fixtures::WriteBackup(path_, fixtures::Sql2000CatalogBackup()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

TEST_F(ShopRows, ExportKeepsEmptyStringsApartFromNull) {
  auto r = RunCli({"export", path_, "dbo.Customers"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "CustomerID,Name,Active,Balance\r\n"
            "1,\"\",1,12.5000\r\n"
            "2,O'Brien ] -- x,0,-1.0000\r\n"
            "3,,1,0.0000\r\n");

  r = RunCli({"export", path_, "sales.Orders", "--format", "jsonl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"OrderID\":\"100\",\"CustomerID\":\"1\",\"Note\":\"\","), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"OrderID\":\"105\",\"CustomerID\":\"1\",\"Note\":null,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"Note\":\"NULL\""), std::string::npos) << r.out;
}

TEST_F(ShopRows, SavedInsertsReadBackToTheStoredValues) {
  const auto out = dir_ / "out";
  fs::create_directories(out);
  const auto r = RunCli({"save", path_, "--out", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path folder = r.out.substr(0, r.out.find('\n'));
  std::ifstream in(folder / "Data0.sql", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 2u);
  const std::string script = Utf16ToUtf8(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2,
                                                  (bytes.size() - 2) & ~std::size_t{1}));
  EXPECT_NE(script.find("[Customers]"), std::string::npos);

  std::map<std::string, std::vector<std::vector<CanonicalValue>>> rows;
  for (const auto& row : testing::ReadInserts(script)) rows[row.table].push_back(row.values);
  ASSERT_EQ(rows["Customers"].size(), 3u);
  EXPECT_EQ(rows["Customers"][0][1], CanonicalValue("s:"));
  EXPECT_EQ(rows["Customers"][1][1], CanonicalValue("s:O'Brien ] -- x"));
  EXPECT_EQ(rows["Customers"][2][1], std::nullopt);

  ASSERT_EQ(rows["Orders"].size(), 7u);
  // Texts holding GO are written as expressions, so no line of the script
  // reads as a batch separator.
  const std::vector<CanonicalValue> notes = {"s:", std::nullopt, "s:it's", {}, {}, "s:[dbo]", "s:NULL"};
  for (std::size_t k : {0, 1, 2, 5, 6}) EXPECT_EQ(rows["Orders"][k][2], notes[k]) << k << "\n" << script;
  EXPECT_NE(script.find("SELECT 115, 2, (CAST('' AS varchar(max)) + 'GO'), "), std::string::npos) << script;
  EXPECT_NE(script.find("'x' + CHAR(13) + CHAR(10) + 'GO' + CHAR(13) + CHAR(10) + 'y'"), std::string::npos);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// export --all writes only into a folder of its own: a folder with files
// in it or a link is refused without --force, and no file is ever written
// through a link planted in the folder.
TEST(ExportFolderTest, PlantedLinksAndFoldersInUseAreRefused) {
  const testing::ScopedTempDir dir("exportfolder");
  const std::string backup = (dir.path() / "shop.bak").string();
  ASSERT_TRUE(fixtures::WriteBackup(backup, fixtures::Sql2000CatalogBackup()));
  const fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "keep me";

  const fs::path busy = dir.path() / "busy";
  fs::create_directories(busy);
  std::ofstream(busy / "notes.txt") << "mine";
  fs::create_symlink(victim, busy / "dbo.Customers.csv");
  auto r = testing::RunCli({"export", backup, "--all", "--out", busy.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("the output folder is not empty"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(busy / "sales.Orders.csv"));

  const fs::path linked = dir.path() / "linked";
  fs::create_directory_symlink(busy, linked);
  r = testing::RunCli({"export", backup, "--all", "--out", linked.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;

  const fs::path file = dir.path() / "plain";
  std::ofstream(file) << "x";
  r = testing::RunCli({"export", backup, "--all", "--out", file.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("is a file"), std::string::npos) << r.err;

  // --force writes into the folder: the planted link gives way to a file of
  // the export, its target stays as it was, other files stay too.
  r = testing::RunCli({"export", backup, "--all", "--out", busy.string(), "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(busy / "dbo.Customers.csv"));
  EXPECT_EQ(ReadFile(busy / "dbo.Customers.csv").rfind("CustomerID,", 0), 0u);
  EXPECT_EQ(ReadFile(busy / "notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(busy / "sales.Orders.csv"));
}

}  // namespace
}  // namespace vx
