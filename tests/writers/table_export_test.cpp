// Values exports show differently from their bytes: sql_variant as its base
// type (JSON Lines names that type in a member beside the column),
// hierarchyid as its path, xml as its text, geography and geometry as WKT.
#include "writers/table_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "writers/writer_test_support.h"

namespace vx {
namespace {

using testing::Chars;
using testing::Raw;

api::Column ColumnOf(const char* name, std::uint32_t type, std::int16_t length) {
  api::Column c;
  c.name = name;
  c.type_code = type;
  c.max_length = length;
  return c;
}

std::string Export(ExportFormat format, const api::TableSchema& schema, const std::vector<std::vector<ITEM>>& rows) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  CTableExporter exporter(out.get(), format);
  exporter.Begin(schema);
  for (const auto& row : rows) exporter.WriteRow(api::Row(row));
  EXPECT_TRUE(exporter.Finish());
  std::rewind(out.get());
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out.get())) > 0;) text.append(buffer, got);
  return text;
}

TEST(TableExportTest, SqlVariantIsWrittenAsItsBaseType) {
  // A column already named like the extra member: the member takes another name.
  api::TableSchema schema;
  schema.columns = {ColumnOf("v", 98, 8016), ColumnOf("v.base_type", 167, 10)};
  struct Case {
    const char* what;
    ITEM value;
    std::string csv;
    std::string json;
  };
  const Case cases[] = {
      {"int", Raw({56, 1, 5, 0, 0, 0}), "5", R"j("5","v.base_type2":"int")j"},
      {"decimal", Raw({106, 1, 5, 2, 0, 150, 0, 0, 0}), "-1.50", R"j("-1.50","v.base_type2":"decimal(5,2)")j"},
      {"nvarchar", Raw({231, 1, 20, 0, 9, 4, 208, 0, 'a', 0, ',', 0}), R"j("a,")j",
       R"j("a,","v.base_type2":"nvarchar(10)")j"},
      {"varbinary", Raw({165, 1, 8, 0, 0xAB}), "ab", R"j("ab","v.base_type2":"varbinary(8)")j"},
      {"NULL", MakeMarker(kNullMarker, 0), "", R"j(null,"v.base_type2":null)j"},
      {"no known base type", Raw({250, 1, 5}), "", R"j(null,"v.base_type2":null)j"},
  };
  for (const Case& c : cases) {
    const std::vector<std::vector<ITEM>> rows = {{c.value, Chars("x")}};
    EXPECT_EQ(Export(ExportFormat::kCsv, schema, rows), "v,v.base_type\r\n" + c.csv + ",x\r\n") << c.what;
    EXPECT_EQ(Export(ExportFormat::kJsonLines, schema, rows), R"j({"v":)j" + c.json + R"j(,"v.base_type":"x"})j" "\n")
        << c.what;
  }
}

TEST(TableExportTest, HierarchyIdIsWrittenAsItsPath) {
  api::TableSchema schema;
  schema.columns = {ColumnOf("node", 128, 892)};
  struct Case {
    const char* what;
    ITEM value;
    std::string text;
  };
  const Case cases[] = {
      {"three levels", Raw({0x5B, 0xDA}), "/1/3/2/"},
      {"root", MakeEmptyValue(), "/"},
      {"bits that form no path keep their hex", Raw({0x60}), "60"},
  };
  for (const Case& c : cases) {
    const std::vector<std::vector<ITEM>> rows = {{c.value}};
    EXPECT_EQ(Export(ExportFormat::kCsv, schema, rows), "node\r\n" + c.text + "\r\n") << c.what;
    EXPECT_EQ(Export(ExportFormat::kJsonLines, schema, rows), R"j({"node":")j" + c.text + "\"}\n") << c.what;
  }
}

TEST(TableExportTest, XmlAndSpatialValuesAreWrittenAsText) {
  testing::WriterFolders folders;
  // <a b="1">x</a> in the binary form.
  const std::vector<std::uint8_t> xml = {0xDF, 0xFF, 0x01, 0xB0, 0x04, 0xF0, 0x01, 'a', 0, 0xF0, 0x01, 'b', 0,
                                         0xEF, 0x00, 0x00, 0x01, 0xEF, 0x00, 0x00, 0x02, 0xF8, 0x01, 0xF6, 0x02,
                                         0x11, 0x01, '1', 0, 0xF5, 0x11, 0x01, 'x', 0, 0xF7};
  // geography::Point(47.651, -122.349, 4326), geometry POINT (5 10) with SRID 0.
  const std::vector<std::uint8_t> geography = {0xE6, 0x10, 0x00, 0x00, 0x01, 0x0C, 0x17, 0xD9, 0xCE, 0xF7, 0x53,
                                               0xD3, 0x47, 0x40, 0x75, 0x93, 0x18, 0x04, 0x56, 0x96, 0x5E, 0xC0};
  const std::vector<std::uint8_t> geometry = {0, 0, 0, 0, 0x01, 0x0C, 0, 0, 0, 0, 0, 0, 0x14, 0x40,
                                              0, 0, 0, 0, 0, 0, 0x24, 0x40};
  struct Case {
    const char* what;
    ITEM value;
    std::uint32_t type;
    std::string csv;
    std::string json;
  };
  const Case cases[] = {
      {"binary xml", Raw(xml), 241, R"j("<a b=""1"">x</a>")j", R"j("<a b=\"1\">x</a>")j"},
      {"geography", Raw(geography), 130, "SRID=4326;POINT (-122.349 47.651)", R"j("SRID=4326;POINT (-122.349 47.651)")j"},
      {"geometry", Raw(geometry), 129, "SRID=0;POINT (5 10)", R"j("SRID=0;POINT (5 10)")j"},
      {"geometry kept off the row",
       testing::LargeValue(std::string(geometry.begin(), geometry.end())), 129, "SRID=0;POINT (5 10)",
       R"j("SRID=0;POINT (5 10)")j"},
      {"bytes that are no geometry keep their hex", Raw({0x01, 0x02}), 129, "0102", R"j("0102")j"},
      {"bytes that are no xml keep their hex", Raw({0xDF, 0xFF, 0x01, 0xB0, 0x04, 0xF7}), 241, "dfff01b004f7",
       R"j("dfff01b004f7")j"},
  };
  for (const Case& c : cases) {
    api::TableSchema schema;
    schema.columns = {ColumnOf("v", c.type, -1)};
    const std::vector<std::vector<ITEM>> rows = {{c.value}};
    EXPECT_EQ(Export(ExportFormat::kCsv, schema, rows), "v\r\n" + c.csv + "\r\n") << c.what;
    EXPECT_EQ(Export(ExportFormat::kJsonLines, schema, rows), R"j({"v":)j" + c.json + "}\n") << c.what;
  }
}

}  // namespace
}  // namespace vx
