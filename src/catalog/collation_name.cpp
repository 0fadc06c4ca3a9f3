#include "catalog/collation_name.h"

namespace vx {
namespace {

constexpr std::uint32_t kIgnoreCase = 0x1000;
constexpr std::uint32_t kIgnoreAccent = 0x2000;
constexpr std::uint32_t kIgnoreKana = 0x4000;
constexpr std::uint32_t kIgnoreWidth = 0x8000;
constexpr std::uint32_t kStyleBits = 0xF000;
// Binary styles (bits 16 and 17) are not told apart with certainty, so an id
// with them, or any other bit outside these, has no name.
constexpr std::uint32_t kKnownBits = 0xFF000000u | kStyleBits | 0xFFFu;

// The designators whose number is known from backups whose collations
// are known (their SQL collations and the system tables' own columns).
const char* DesignatorName(std::uint32_t number) {
  switch (number) {
    case 8: return "Latin1_General";
    default: return nullptr;
  }
}

// SQL collations by sort order, with the designator number and the
// comparison style each goes with.
struct SqlSortOrder {
  std::uint8_t sort_order;
  std::uint32_t rest;  // the id without its top byte
  const char* name;
};
constexpr SqlSortOrder kSqlSortOrders[] = {
    {51, 0xC008, "SQL_Latin1_General_CP1_CS_AS"},
    {52, 0xD008, "SQL_Latin1_General_CP1_CI_AS"},
    {53, 0xD008, "SQL_Latin1_General_Pref_CP1_CI_AS"},
    {54, 0xF008, "SQL_Latin1_General_CP1_CI_AI"},
};

// "_CI_AS", "_CS_AS_KS_WS".
std::string StyleSuffix(std::uint32_t style) {
  std::string suffix = (style & kIgnoreCase) ? "_CI" : "_CS";
  suffix += (style & kIgnoreAccent) ? "_AI" : "_AS";
  if (!(style & kIgnoreKana)) suffix += "_KS";
  if (!(style & kIgnoreWidth)) suffix += "_WS";
  return suffix;
}

}  // namespace

std::optional<std::string> CollationName(std::uint32_t collation_id) {
  if ((collation_id & ~kKnownBits) != 0) return std::nullopt;
  const auto sort_order = static_cast<std::uint8_t>(collation_id >> 24);
  const std::uint32_t rest = collation_id & 0xFFFFFF;
  if (sort_order != 0) {
    for (const SqlSortOrder& s : kSqlSortOrders)
      if (s.sort_order == sort_order && s.rest == rest) return std::string(s.name);
    return std::nullopt;
  }
  const std::uint32_t style = collation_id & kStyleBits;
  const char* designator = DesignatorName(collation_id & 0xFFF);
  if (!designator) return std::nullopt;
  return std::string(designator) + StyleSuffix(style);
}

}  // namespace vx
