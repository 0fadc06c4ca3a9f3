#include "backup/set_name.h"

#include <fmt/format.h>

#include <algorithm>

namespace vx {

bool CSetName::HasCompressedStream() const {
  return std::any_of(streams.begin(), streams.end(), [](const DataStream& s) { return s.compressed; });
}

std::string Lsn::Text() const {
  if (file == 0) return fmt::format("{}", static_cast<std::uint64_t>(block) * 100000 + slot);
  return fmt::format("{}{:010}{:05}", file, block, slot);
}

std::string VersionLabel(std::uint16_t version) {
  switch (version) {
    case 539: return "(SQL Server 2000)";
    case 611: return "(SQL Server 2005)";
    case 655: return "(SQL Server 2008)";
    case 661: return "(SQL Server 2008R2)";
    case 706: return "(SQL Server 2012)";
    case 782: return "(SQL Server 2014)";
    case 852: return "(SQL Server 2016)";
    case 869: return "(SQL Server 2017)";
    case 904: return "(SQL Server 2019)";
    case 957: return "(SQL Server 2022)";
    case 998: return "(SQL Server 2025)";
    default: return {};
  }
}

int VersionFamilyOf(std::uint16_t version) {
  if (version == 611 || version == 612) return 1;
  if (version < 611) return 0;
  return 2;
}

}  // namespace vx
