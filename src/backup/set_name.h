// One backup set found in a backup file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// One SQL data stream (an MQDA stream that is not a terminator).
struct DataStream {
  std::uint64_t offset = 0;  // byte offset of the first page (header + 24)
  std::uint64_t length = 0;  // bits 16..47 of the stream length × 65536
  bool compressed = false;   // the stream header says compressed or encrypted
};

struct CSetName {
  std::string kind_text;   // "Full Backup", "Differential Backup", "Copy Only Backup" or empty
  std::string date_text;   // media write date, "%d %b %Y %I:%M:%S %p"
  std::string set_name;    // data set name of the SSET block
  std::uint16_t version = 0;
  std::int32_t selected = 0;
  std::uint64_t data_offset = 0;  // first stream: where the engine starts
  std::uint64_t data_length = 0;

  std::uint16_t kind_code = 0;
  std::string database_name;         // from the set's SCIN records, where present
  std::vector<DataStream> streams;   // every data stream of the set, in file order

  bool HasCompressedStream() const;
};

// "(SQL Server 2000)" ... for known database version numbers, else empty.
std::string VersionLabel(std::uint16_t version);

// 0 SQL Server 2000 layout, 1 SQL Server 2005 layout, 2 2008 and later.
int VersionFamilyOf(std::uint16_t version);

}  // namespace vx
