// Reading system rows by column name in both storage modes.
#include "catalog/system_row_reader.h"

#include <gtest/gtest.h>

#include "catalog/sys_tables.h"
#include "catalog/system_rows.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

using testing::AddRow;
using testing::Bytes;
using testing::Chars;
using testing::LE;
using testing::Utf16;

class SystemRowReaderTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("rowreader"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The first row of SysObjects (2000) after storing the given rows.
  template <typename F>
  void WithFirstRow(const std::vector<testing::Values>& rows, F&& check) {
    TableStore& objects = *tables_.Find("SysObjects");
    for (const auto& values : rows) AddRow(objects, values, GetParam(), dir_);
    bool seen = false;
    WalkSystemRows(objects, nullptr, [&](const SystemRow& row) {
      if (!seen) check(row);
      seen = true;
    });
    EXPECT_TRUE(seen);
  }

  std::filesystem::path dir_;
  CQuorvelSysTables2000 tables_;
};

TEST_P(SystemRowReaderTest, GettersReadWhatTheBytesHoldAndNothingElse) {
  const std::string long_name(128, 'n');
  WithFirstRow({{{"name", Utf16(long_name)},
                 {"id", LE<std::int32_t>(0x12345678)},
                 {"xtype", Chars("U ")},
                 {"uid", LE<std::int16_t>(-2)},
                 {"parent_obj", LE<std::int32_t>(-7)},
                 {"crdate", Chars("\xE9t\xE9")}}},
               [&](const SystemRow& row) {
                 EXPECT_EQ(row.Text("xtype", false), "U ");      // trailing blank kept
                 EXPECT_EQ(row.Byte("xtype"), 'U');
                 EXPECT_EQ(row.Text("name", true), long_name);   // ended by the bytes after the value
                 EXPECT_EQ(row.Int32("id"), 0x12345678);
                 EXPECT_EQ(row.Int16("id"), 0x5678);             // low 16 bits of a wider value
                 EXPECT_EQ(row.Int64("id"), 0);                  // too short
                 EXPECT_EQ(row.Int32("uid"), 0);                 // too short
                 EXPECT_EQ(static_cast<std::int16_t>(row.Int16("uid")), -2);
                 EXPECT_EQ(row.Int32("parent_obj"), -7);
                 EXPECT_EQ(row.Text("crdate", false), "\xC3\xA9t\xC3\xA9");  // Windows-1252 widened
                 // Names are compared exactly; an unknown column reads neutral.
                 EXPECT_EQ(row.Int32("ID"), 0);
                 EXPECT_EQ(row.Text("Name", true), "");
                 EXPECT_FALSE(row.Item("Name").has_value());
                 // A NULL is the marker's 12 bytes, read like any value.
                 const auto info = row.Item("info");
                 ASSERT_TRUE(info.has_value());
                 EXPECT_EQ(info->length, 12u);
                 EXPECT_EQ(row.Int32("info"), 0x004E003C);  // "<N" in UTF-16LE
                 EXPECT_EQ(row.Text("info", true), "<NULL>");
               });
}

TEST_P(SystemRowReaderTest, WalkVisitsRowsInOrderAndEndsOnStop) {
  TableStore& objects = *tables_.Find("SysObjects");
  for (std::int32_t id : {5, 3, 9, 1}) AddRow(objects, {{"id", LE<std::int32_t>(id)}}, GetParam(), dir_);
  std::vector<std::int32_t> seen;
  EXPECT_TRUE(WalkSystemRows(objects, nullptr, [&](const SystemRow& row) { seen.push_back(row.Int32("id")); }));
  EXPECT_EQ(seen, (std::vector<std::int32_t>{5, 3, 9, 1}));

  seen.clear();
  int asked = 0;
  EXPECT_FALSE(WalkSystemRows(objects, [&] { return ++asked > 2; },
                              [&](const SystemRow& row) { seen.push_back(row.Int32("id")); }));
  EXPECT_EQ(seen, (std::vector<std::int32_t>{5, 3}));

  seen.clear();
  WalkSelectedRows(objects, {3, 0, 7}, nullptr, [&](const SystemRow& row) { seen.push_back(row.Int32("id")); });
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 5}));  // an index past the end is passed over
}

TEST_P(SystemRowReaderTest, OddLengthWideTextKeepsItsLastByte) {
  Bytes odd = Utf16("ab");
  odd.push_back('c');
  WithFirstRow({{{"name", odd}}}, [](const SystemRow& row) { EXPECT_EQ(row.Text("name", true), "abc"); });
}

INSTANTIATE_TEST_SUITE_P(BothStorageModes, SystemRowReaderTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Memory" : "RowFile"; });

}  // namespace
}  // namespace vx
