#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/run_cli.h"
#include "fixtures/example_backup.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "fixtures/xpress_encoder.h"
#include "tests_temp_dir.h"

namespace fs = std::filesystem;
using namespace vx::fixtures;
using vx::testing::RunCli;

namespace {

class SetsCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vx::testing::MakeTempDir("setscli"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path dir_;
};

void ExpectOneLineRefusal(const std::vector<std::string>& args, const std::string& must_contain) {
  const auto r = RunCli(args);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(must_contain), std::string::npos) << r.err;
}

}  // namespace

TEST_F(SetsCli, PrintsOneLinePerSetAndJson) {
  const std::string path = (dir_ / "ex.bak").string();
  ASSERT_TRUE(WriteBackup(path, ExampleBackup()));
  const auto plan = PlanStreams(ExampleBackup());

  auto text = RunCli({"sets", path});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "1\tFull Backup\t17 May 2020 02:30:15 PM\tExample-Full Database Backup\t661\t"
                      "(SQL Server 2008R2)\t" +
                          std::to_string(plan[0][0].data_offset) + "\t131072\t-\t0\t0\t0\t-\tfull backup\n");

  auto json = RunCli({"sets", "--json", path});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["position"], 1);
  EXPECT_EQ(j["kind"], "Full Backup");
  EXPECT_EQ(j["version"], 661);
  EXPECT_EQ(j["database"], "Example");
  EXPECT_EQ(j["data_offset"], plan[0][0].data_offset);
  EXPECT_EQ(j["data_length"], 131072);
  ASSERT_EQ(j["streams"].size(), 1u);
  EXPECT_EQ(j["streams"][0]["offset"], plan[0][0].data_offset);
}

TEST_F(SetsCli, ACompressedBackupReadsLikeItsPlainForm) {
  // The SQL Server 2000 "Shop" fixture: a catalogue, tables and rows.
  std::vector<std::uint8_t> plain = BuildBackup(Sql2000CatalogBackup());
  const std::string packed = Write("packed.bak", CompressedContainer(plain, 2));
  const std::string unpacked = Write("plain.bak", plain);
  for (const std::vector<std::string>& verb : {std::vector<std::string>{"sets"}, {"objects"}, {"check"}}) {
    SCOPED_TRACE(verb[0]);
    auto args = verb;
    args.push_back(packed);
    const auto from_packed = RunCli(args);
    args.back() = unpacked;
    const auto from_plain = RunCli(args);
    EXPECT_EQ(from_packed.exit_code, from_plain.exit_code) << from_packed.err;
    EXPECT_EQ(from_packed.out, from_plain.out);
    EXPECT_FALSE(from_packed.out.empty());
  }
}

TEST_F(SetsCli, BadInputIsRefusedWithOneClearLine) {
  ExpectOneLineRefusal({"sets", (dir_ / "missing.bak").string()}, "file inaccessible");
  ExpectOneLineRefusal({"sets", dir_.string()}, "folder");
  ExpectOneLineRefusal({"sets", Write("empty.bak", {})}, "empty");
  ExpectOneLineRefusal({"sets", Write("short.bak", std::vector<std::uint8_t>(100, 0x41))}, "not a SQL Server backup");

  std::vector<std::uint8_t> packed(300000, 0x5A);
  const char head[] = "MSSQLBAK\x02\0\0\0\x03\0\0\0";
  std::copy(head, head + 16, packed.begin());
  ExpectOneLineRefusal({"sets", Write("packed.bak", packed)}, "compressed backup: unrecognised bytes at offset 480");

  // A TAPE header with nothing after it: truncated.
  auto whole = BuildBackup(ExampleBackup());
  whole.resize(4096);
  ExpectOneLineRefusal({"sets", Write("cut.bak", whole)}, "truncated");

  BackupSpec spec = ExampleBackup();
  spec.sets[0].streams[0].media_attributes = 0x12;
  ExpectOneLineRefusal({"sets", Write("cstream.bak", BuildBackup(spec))},
                       "compressed or encrypted backups cannot be read");
}

TEST_F(SetsCli, DataRunningPastTheEndIsReportedButListed) {
  auto whole = BuildBackup(ExampleBackup());
  whole.resize(whole.size() - 70000);
  const auto r = RunCli({"sets", Write("short_data.bak", whole)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("truncated"), std::string::npos);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}
