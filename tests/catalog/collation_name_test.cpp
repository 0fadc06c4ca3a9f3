#include "catalog/collation_name.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(CollationNameTest, NamesOnlyTheIdsItKnows) {
  const struct {
    std::uint32_t id;
    const char* name;  // nullptr: no name
  } cases[] = {
      {872468488, "SQL_Latin1_General_CP1_CI_AS"},  // the usual database default
      {0x3300C008, "SQL_Latin1_General_CP1_CS_AS"},
      {0x3600F008, "SQL_Latin1_General_CP1_CI_AI"},
      {53256, "Latin1_General_CI_AS"},
      {0xC008, "Latin1_General_CS_AS"},
      {0xF008, "Latin1_General_CI_AI"},
      {4104, "Latin1_General_CI_AS_KS_WS"},  // the system tables' names
      {53288, nullptr},                       // a designator not known by number
      {3080, nullptr},                        // another (0xC08) on the system tables
      {65544, nullptr},                       // a binary style
      {0x3400D028, nullptr},                  // a sort order with another designator
      {0x1F001008, nullptr},                  // a sort order not known
      {0x0040D008, nullptr},                  // a bit outside those known
      {0, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> name = CollationName(c.id);
    if (c.name)
      EXPECT_EQ(name, std::string(c.name)) << c.id;
    else
      EXPECT_FALSE(name) << c.id << " " << name.value_or("");
  }
}

}  // namespace
}  // namespace vx
