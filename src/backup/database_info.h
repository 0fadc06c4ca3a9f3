// Inspection of a backup file: the list of backup sets it holds.
//
// The file is searched for the MTF tags the reader knows (it does not walk
// the block chain by length fields), then every block found is read in
// order: SSET starts a set, MQCI gives the database version and name, and
// each MQDA data stream gives the set's data offset and length. While the
// file is read, the heads of the pages of every data stream are kept and
// handed to the page scan that follows (PageHeadCapture).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "backup/page_head_capture.h"
#include "backup/set_name.h"
#include "support/byte_reader.h"
#include "support/random_access_file.h"

namespace vx {

class CDatabaseInfo {
 public:
  // Performs the whole inspection.
  explicit CDatabaseInfo(const std::string& path);

  const std::vector<CSetName>& Sets() const { return sets_; }
  std::vector<CSetName> TakeSets() { return std::move(sets_); }

  // "file inaccessible" when the file does not exist, else empty.
  const std::string& Message() const { return message_; }

  // The offsets of every block the tag search recorded, in order.
  const std::vector<std::uint64_t>& BlockOffsets() const { return block_offsets_; }

 private:
  static constexpr std::size_t kWindow = 65536;
  static constexpr std::size_t kLookAhead = 1024;
  static constexpr std::size_t kWindowsPerRead = 4;

  void Search();
  void SearchBytes(ByteSpan window, std::uint64_t base, std::size_t start);
  void ReadTapeHeader();
  void ReadBlocks();
  void ReadBlock(std::uint64_t offset);
  void ReadStreamHeader(ByteSpan block, std::uint64_t offset);

  RandomAccessFile file_;
  std::string message_;
  std::vector<CSetName> sets_;
  std::vector<std::uint64_t> block_offsets_;
  std::unordered_set<std::uint64_t> recorded_;
  std::uint64_t last_data_length_ = 0;
  bool search_failed_ = false;
  std::optional<PageHeadCapture> capture_;

  // The set being read.
  std::string date_text_, set_name_, database_name_;
  std::uint16_t kind_code_ = 0;
  std::uint16_t version_ = 0;
  Lsn first_lsn_, last_lsn_, checkpoint_lsn_, database_backup_lsn_;
  MediaFamily media_;
};

// The media family a tape header block describes (nothing known when the
// block has no striping record, as in SQL Server 2000 backups).
MediaFamily ReadMediaFamily(ByteSpan tape_block);

// Text for an MTF string field (u16 size, u16 offset from the block start):
// at most 259 UTF-16 characters, up to the first zero character.
std::string ReadMtfString(ByteSpan block, std::size_t size_field_offset);

// Kind text for an SSET kind code.
std::string KindText(std::uint16_t kind_code);

}  // namespace vx
