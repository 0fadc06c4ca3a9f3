#include "records/hierarchyid_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vx {
namespace {

struct Case {
  const char* path;
  std::vector<std::uint8_t> bytes;
};

TEST(HierarchyIdPath, EveryLabelRangeAtBothEndsAndInsertedLevels) {
  // /1/ and /1/-2.18/ are the published examples; the rest cover the first
  // and last label of each range, several levels, and dotted levels.
  const Case cases[] = {
      {"/", {}},
      {"/1/", {0x58}},
      {"/1/-2.18/", {0x59, 0xFB, 0x05, 0x40}},
      {"/0/", {0x48}},
      {"/1/1/", {0x5A, 0xC0}},
      {"/1/3/2/", {0x5B, 0xDA}},
      {"/4/", {0x84}},
      {"/7/", {0x9C}},
      {"/8/", {0xA2}},
      {"/15/", {0xBE}},
      {"/16/", {0xC1, 0x10}},
      {"/79/", {0xDB, 0xF0}},
      {"/80/", {0xE0, 0x04, 0x40}},
      {"/1103/", {0xEE, 0xEF, 0xC0}},
      {"/1104/", {0xF0, 0x00, 0x88}},
      {"/5199/", {0xF7, 0xDD, 0xF8}},
      {"/5200/", {0xF8, 0x00, 0x00, 0x00, 0x02, 0x20}},
      {"/4294972495/", {0xFB, 0xFF, 0xFF, 0xBF, 0x77, 0xE0}},
      {"/4294972496/", {0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10}},
      {"/281479271683151/", {0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xDF, 0xBB, 0xF0}},
      {"/-1/", {0x3F, 0x80}},
      {"/-8/", {0x38, 0x80}},
      {"/-9/", {0x2D, 0xF8}},
      {"/-72/", {0x20, 0x88}},
      {"/-73/", {0x1B, 0xEE, 0xFC}},
      {"/-4168/", {0x18, 0x00, 0x44}},
      {"/-4169/", {0x17, 0xFF, 0xFF, 0xBF, 0x77, 0xE0}},
      {"/-4294971464/", {0x14, 0x00, 0x00, 0x00, 0x02, 0x20}},
      {"/-4294971465/", {0x13, 0xFF, 0xF7, 0xFF, 0xFF, 0xDF, 0xBB, 0xF0}},
      {"/-281479271682120/", {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10}},
      {"/1.2/", {0x63, 0x40}},
      {"/0.1/", {0x52, 0xC0}},
      {"/-1.5/", {0x44, 0x60}},
      {"/1.2.3/4/", {0x63, 0x9F, 0x08}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HierarchyIdPath(ByteSpan(c.bytes.data(), c.bytes.size())), std::optional<std::string>(c.path)) << c.path;
  }
}

TEST(HierarchyIdPath, BitsThatFormNoPathAreRefused) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {0x60},        // an inserted level (2 less one) with no real level after it
      {0x08},        // no label range begins 00001
      {0xC0, 0x10},  // /16/ with a fixed bit between the offset bits cleared
      {0xE0},        // a range whose offset bits run past the value
      {0x5F, 0x00},  // /1/ followed by a level cut short
  };
  for (const auto& bytes : cases) EXPECT_EQ(HierarchyIdPath(ByteSpan(bytes.data(), bytes.size())), std::nullopt);
}

}  // namespace
}  // namespace vx
