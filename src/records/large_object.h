// Gathering of large values kept off the data row (text, ntext, image, and
// max or row-overflow values) from their LOB records into scratch files.
//
// A value is followed from its in-row pointer through the LOB pages of the
// scanned data; pieces are appended straight to a scratch file in the
// large-value folder, so no value is ever held whole in memory. A reader
// told to keep values in memory gathers them in ScratchValues instead (up
// to its limit; a value beyond it still goes to a file), under the path the
// file would have had.
//
// Pointer block (16 bytes, the form every piece is asked for):
//   0-7 unused, 8-11 page id, 12-13 file id, 14-15 slot (signed)
// In-row root (max types, byte 0 is 4, and row-overflow pointers, byte 0
// is 2): entries of 12 bytes from byte 12: size, page id, file id, slot.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/byte_reader.h"

namespace vx {

// Reads the 8192 bytes of page (file id, page id) into `out`; false when
// the scanned data has no such page.
using LobPageReader = std::function<bool(std::uint16_t file_id, std::uint32_t page_id, std::span<std::uint8_t> out)>;

// One piece of a large value: its bytes (a data record, at most one page),
// or the path of a scratch file that holds it (a node with children).
struct LargePiece {
  std::vector<std::uint8_t> data;
  std::string path;

  bool IsPath() const { return !path.empty(); }
  bool IsEmpty() const { return path.empty() && data.empty(); }
};

// What a large value shows before it is read whole: its length as its root
// or first record states it, and its first bytes (a page or two read).
struct LargeGlimpse {
  std::optional<std::uint64_t> length;
  std::vector<std::uint8_t> head;
};

class CLargeObjectReader {
 public:
  // Nodes deeper than this cannot occur in a value the server can store.
  static constexpr int kMaxDepth = 16;

  explicit CLargeObjectReader(LobPageReader read_page);

  // Assembled values may be held by ScratchValues instead of files.
  void KeepInMemory(bool keep) { keep_in_memory_ = keep; }
  // True once an assembly made a file (or tried to) in the large-value folder.
  bool MadeFile() const { return made_file_; }

  // One piece named by a 16-byte pointer block: nothing when the block is
  // short or leads nowhere usable.
  LargePiece ReadLargeValue(ByteSpan block);

  // The path of a new scratch file holding the value of a 16-byte text
  // pointer; a pointer that cannot be followed gives an empty file. Empty
  // text only when no scratch file can be created.
  std::string AssembleTextPointer(ByteSpan in_row);

  // The path of a new scratch file holding the value of an in-row root with
  // 12-byte entries; empty text when the file cannot be created.
  std::string AssembleRootEntries(ByteSpan in_row);

  // Picks the reading by the in-row bytes: a root whose size fits 12 + 12k
  // bytes, otherwise a 16-byte text pointer.
  std::string Assemble(ByteSpan in_row);

  // True when the in-row bytes have the shape of an in-row root.
  static bool IsInRowRoot(ByteSpan in_row);

  // The length and up to `head_bytes` first bytes of the value of these
  // in-row bytes, without assembling it: an in-row root states the length
  // in its last entry; a text pointer's root record states it on its page.
  // Nothing is written to the scratch folder.
  LargeGlimpse Glimpse(ByteSpan in_row, std::size_t head_bytes);

 private:
  class Output;
  struct Walk {
    std::unordered_set<std::uint64_t> visited;  // (file, page, slot) of each record followed
  };

  // Appends the data under the block to `out`; depth counts node levels.
  void AppendPiece(ByteSpan block, Output& out, Walk& walk, int depth);
  // Appends every 12-byte entry of a root that starts at `entries`.
  void AppendRootEntries(ByteSpan entries, Output& out, Walk& walk, int depth);
  std::string Finish(Output& out);
  // The record a pointer block names: its page read into `page`, and the
  // offset of the record there (0: none usable).
  std::size_t RecordOf(ByteSpan block, std::vector<std::uint8_t>& page);
  // Appends to `head` the first bytes under the block, following first
  // children down.
  void HeadOf(ByteSpan block, std::size_t head_bytes, std::vector<std::uint8_t>& head, int depth);

  LobPageReader read_page_;
  bool keep_in_memory_ = false;
  bool made_file_ = false;
};

}  // namespace vx
