// One backup set found in a backup file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// One SQL data stream (an MQDA stream that is not a terminator).
struct DataStream {
  std::uint64_t offset = 0;  // byte offset of the first page (header + 24)
  std::uint64_t length = 0;  // bits 16..47 of the stream length × 65536
  bool compressed = false;   // the stream header says compressed or encrypted
  std::uint16_t file = 0;    // which of the files read together holds it (0: the first)
};

// A log sequence number as the backup headers store it: virtual log file,
// log block, slot.
struct Lsn {
  std::uint32_t file = 0;
  std::uint32_t block = 0;
  std::uint16_t slot = 0;

  bool IsZero() const { return file == 0 && block == 0 && slot == 0; }
  auto operator<=>(const Lsn&) const = default;
  // The decimal form the server prints (25 digits at most): 39000000048800071.
  std::string Text() const;
};

// The media a backup file belongs to: a media set is striped over
// `family_count` files (families), this file being number `family_sequence`.
// Known only where the media header carries it (SQL Server 2005 and later).
struct MediaFamily {
  bool known = false;
  std::array<std::uint8_t, 16> media_set_id{};
  std::uint32_t family_id = 0;  // the tape header's media family id (0: none)
  std::uint16_t family_count = 1;
  std::uint16_t family_sequence = 1;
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

  // From the set's configuration record, where present.
  Lsn first_lsn, last_lsn, checkpoint_lsn;
  Lsn database_backup_lsn;  // a differential's base: the checkpoint LSN of its full backup
  MediaFamily media;        // the file's media header, the same for every set of a file

  bool IsDifferential() const { return kind_code == 8; }

  bool HasCompressedStream() const;
};

// "(SQL Server 2000)" ... for known database version numbers, else empty.
std::string VersionLabel(std::uint16_t version);

// 0 SQL Server 2000 layout, 1 SQL Server 2005 layout, 2 2008 and later.
int VersionFamilyOf(std::uint16_t version);

}  // namespace vx
