#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

TEST(Utf16ToUtf8, CasesOfTheConversion) {
  struct Case {
    std::string utf16;
    bool stop_at_nul;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {std::string("A\0b\0", 4), false, "Ab"},
      {std::string("\xE9\0", 2), false, "\xC3\xA9"},                       // two UTF-8 bytes
      {std::string("\xAC\x20", 2), false, "\xE2\x82\xAC"},                 // three
      {std::string("\x3D\xD8\x00\xDE", 4), false, "\xF0\x9F\x98\x80"},     // a surrogate pair
      {std::string("\x3D\xD8" "A\0", 4), false, "\xEF\xBF\xBD" "A"},       // high surrogate alone
      {std::string("\x00\xDE", 2), false, "\xEF\xBF\xBD"},                 // low surrogate alone
      {std::string("A\0B", 3), false, "A"},                                // odd last byte left out
      {std::string("A\0\0\0B\0", 6), false, std::string("A\0B", 3)},       // a zero character kept
      {std::string("A\0\0\0B\0", 6), true, "A"},                           // or ending the text
      {"", false, ""},
  };
  for (const Case& c : cases) {
    const ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(c.utf16.data()), c.utf16.size());
    EXPECT_EQ(Utf16ToUtf8(bytes, c.stop_at_nul), c.utf8) << c.utf8;
    std::string appended = "pre";
    AppendUtf16AsUtf8(appended, bytes, c.stop_at_nul);
    EXPECT_EQ(appended, "pre" + c.utf8) << c.utf8;
  }
}

}  // namespace
}  // namespace vx
