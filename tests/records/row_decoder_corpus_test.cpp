// The system-table layouts and the row decoder against real backups: the
// object rows of each family must decode to the names the database holds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "backup/database_info.h"
#include "catalog/sys_tables.h"
#include "corpus/corpus_dir.h"
#include "storage/page_format.h"
#include "records/row_decoder.h"
#include "support/random_access_file.h"
#include "support/text.h"

namespace vx {
namespace {

struct ObjectRow {
  std::string name;
  std::string type;
};

// Decodes every row of the data pages that the object table's pages carry
// (object id 1 for 2000 databases, 34 for later ones) in the first set.
std::vector<ObjectRow> ObjectRows(const std::filesystem::path& file) {
  CDatabaseInfo info(file.string());
  if (info.Sets().empty()) return {};
  const CSetName& set = info.Sets().front();
  const int family = VersionFamilyOf(set.version);
  CQuorvelSysTables2000 v2000;
  CQuorvelSysTables2008 v2008;
  const TableStore& table = family == 0 ? *v2000.Find("SysObjects") : *v2008.Find("SysSchObjs");
  const std::uint32_t object_id = family == 0 ? 1 : 34;
  const char* type_column = family == 0 ? "xtype" : "type";

  RandomAccessFile source;
  if (!source.Open(file.string())) return {};
  RowDecodeContext context;
  context.version_family = family;
  std::vector<ObjectRow> rows;
  std::vector<std::uint8_t> page(8192);
  for (const DataStream& stream : set.streams) {
    for (std::uint64_t at = 0; at + 8192 <= stream.length; at += 8192) {
      if (source.ReadAt(stream.offset + at, page.data(), page.size()) != page.size()) break;
      if (page[1] != 1 || U32(page, 24) != object_id) continue;
      if (U16(page, 4) & 0x0100) RestoreTornBits(page);
      const std::uint16_t slots = U16(page, 22);
      for (std::uint16_t t = 0; t < slots && t < 8189; ++t) {
        const std::uint16_t offset = U16(page, 8190 - 2 * t);
        if (offset < 96 || offset > 8189) continue;
        std::vector<ITEM> values;
        ParseRowValues(page, offset, table, context, values);
        if (values.size() != table.Columns().Count()) continue;
        const ITEM& name = values[*table.ColumnIndex("name")];
        const ITEM& type = values[*table.ColumnIndex(type_column)];
        rows.push_back({Utf16ToUtf8(name.Value(), true), std::string(type.Value().begin(), type.Value().end())});
      }
    }
  }
  return rows;
}

TEST(RowDecoderCorpusTest, ObjectRowsOfEveryFamilyDecodeToTheirNames) {
  VX_REQUIRE_CORPUS(corpus);
  struct Case {
    const char* file;
    std::vector<std::string> tables;  // user tables expected with type "U "
  };
  const Case cases[] = {
      {"nw2005_salmanshariff.bak", {"Customers", "Order Details", "Territories"}},
      {"nw2008_pristine_thuyluv.bak", {"Customers", "Orders", "Shippers"}},
      {"pubs2012_dwipnandi.bak", {"authors", "titles", "publishers"}},
      {"sql2000_oa_20090312_svn2github.bak", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = corpus / c.file;
    if (!std::filesystem::exists(path)) continue;
    const auto rows = ObjectRows(path);
    ASSERT_FALSE(rows.empty());
    std::set<std::string> user_tables;
    for (const ObjectRow& row : rows)
      if (row.type == "U ") user_tables.insert(row.name);
    EXPECT_FALSE(user_tables.empty());
    for (const std::string& table : c.tables) EXPECT_EQ(user_tables.count(table), 1u) << table;
  }
}

}  // namespace
}  // namespace vx
