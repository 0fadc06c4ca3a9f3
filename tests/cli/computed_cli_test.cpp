// A SQL Server 2000 backup whose table has computed columns, through the
// export verb in both scan modes: the computed columns take no place in the
// records, their values are worked out, and the one outside the evaluated
// subset is NULL and named once.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run_cli.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_computed.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::RunCli;

TEST(ComputedCli, Sql2000ComputedColumnsAreWorkedOutInBothScanModes) {
  const fs::path dir = testing::MakeTempDir("computedcli");
  const std::string path = (dir / "ledger2000.bak").string();
  ASSERT_TRUE(fixtures::WriteBackup(path, fixtures::Sql2000ComputedBackup()));
  for (const bool advanced : {false, true}) {
    std::vector<std::string> args = {"export", path, "dbo.Lines"};
    if (advanced) args.push_back("--advanced");
    const auto r = RunCli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "LineID,Code,Note,Total,Price,Qty,NoteOr,Sound\r\n"
              "1,L1,pen,10.0000,2.5000,4,pen,\r\n"
              "2,L2,,,,3,none,\r\n")
        << (advanced ? "advanced" : "standard");
    EXPECT_EQ(r.err,
              "dbo.Lines.Sound: computed column not evaluated, its values are NULL: function SOUNDEX is not "
              "evaluated (definition: (soundex([Note])))\n");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vx
