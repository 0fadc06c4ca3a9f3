#include "records/large_object.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "storage/page_format.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "support/scratch_values.h"

namespace vx {

namespace {

// LOB record types.
constexpr std::uint16_t kSmallRoot = 0;
constexpr std::uint16_t kInternalNode = 2;
constexpr std::uint16_t kDataRecord = 3;
constexpr std::uint16_t kLargeRoot = 4;
constexpr std::uint16_t kLargeRootLater = 5;

// End of the slot array room that a slot entry may reach.
constexpr std::int32_t kSlotArrayLimit = 8096;
// Child entries starting at or past these offsets would run off the page.
constexpr std::size_t kNodeChildLimit = 8177;
constexpr std::size_t kRootChildLimit = 8181;

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kRootHeader = 12;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// A pointer block made from a 12-byte root entry: the entry fills bytes 4-15.
std::array<std::uint8_t, kBlockSize> BlockOfEntry(ByteSpan entry) {
  std::array<std::uint8_t, kBlockSize> block{};
  for (std::size_t i = 0; i < kEntrySize && i < entry.size(); ++i) block[4 + i] = entry[i];
  return block;
}

}  // namespace

// A new scratch file in the large-value folder, written front to back. A
// value that may stay in memory is gathered there first and becomes a file
// only when it outgrows the room left for held values.
class CLargeObjectReader::Output {
 public:
  explicit Output(bool in_memory) {
    if (ScratchFolder::Get().empty()) return;  // nowhere to keep scratch files
    name_ = CFileManager::NewGuidName();
    path_ = CFileManager().GetLargeValueFolder() + name_;
    if (in_memory) {
      memory_limit_ = std::min(kMaxHeldValue, ScratchValues::Room());
      return;
    }
    OpenFile();
  }

  bool IsOpen() const { return !path_.empty(); }

  void Write(ByteSpan bytes) {
    if (path_.empty() || failed_ || bytes.empty()) return;
    if (!file_) {
      if (bytes.size() <= memory_limit_ - memory_.size()) {
        memory_.insert(memory_.end(), bytes.begin(), bytes.end());
        return;
      }
      if (!Spill()) return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) failed_ = true;
  }

  // Closes the file (or hands the gathered bytes to ScratchValues) and
  // returns the value's path (empty when no file could be made).
  std::string Finish() {
    if (path_.empty()) return {};
    if (!file_ && memory_limit_ > 0) {
      if (ScratchValues::Hold(path_, std::move(memory_))) {
        held_ = true;
        return path_;
      }
      if (!Spill()) return {};
    }
    if (file_ && std::fclose(file_.release()) != 0) failed_ = true;
    return path_;
  }

  bool Held() const { return held_; }

 private:
  // One value is kept in memory only up to this size.
  static constexpr std::size_t kMaxHeldValue = std::size_t{16} << 20;

  void OpenFile() {
    path_ = CFileManager().GetLargeValueFilePath(name_);
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) path_.clear();
  }

  // Moves the gathered bytes into a new file and writes on there.
  bool Spill() {
    memory_limit_ = 0;
    OpenFile();
    if (!file_) return false;
    if (!memory_.empty() && std::fwrite(memory_.data(), 1, memory_.size(), file_.get()) != memory_.size())
      failed_ = true;
    memory_ = {};
    return true;
  }

  std::string name_;
  std::string path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::vector<std::uint8_t> memory_;
  std::size_t memory_limit_ = 0;
  bool failed_ = false;
  bool held_ = false;
};

CLargeObjectReader::CLargeObjectReader(LobPageReader read_page) : read_page_(std::move(read_page)) {}

bool CLargeObjectReader::IsInRowRoot(ByteSpan in_row) {
  // Byte 0 is 2 for row-overflow data and 4 for max values; a text pointer
  // (16 bytes) never has this shape, so the size alone decides.
  return in_row.size() >= kRootHeader + kEntrySize && (in_row.size() - kRootHeader) % kEntrySize == 0;
}

void CLargeObjectReader::AppendPiece(ByteSpan block, Output& out, Walk& walk, int depth) {
  if (depth > kMaxDepth || block.size() < kBlockSize || !read_page_) return;
  const std::uint32_t page_id = U32(block, 8);
  const std::uint16_t file_id = U16(block, 12);
  const std::int16_t slot = I16(block, 14);
  if (slot < 0 || 2 * (static_cast<std::int32_t>(slot) + 1) > kSlotArrayLimit) return;
  // A record met twice means the pointers loop (or are shared by damage).
  const std::uint64_t key = (static_cast<std::uint64_t>(file_id) << 48) |
                            (static_cast<std::uint64_t>(page_id) << 16) | static_cast<std::uint16_t>(slot);
  if (!walk.visited.insert(key).second) return;

  // Filled whole by the page reader before any byte is looked at.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
  const std::span<std::uint8_t> page(buffer.get(), kPageSize);
  if (!read_page_(file_id, page_id, page)) return;
  if (page[0] != 1 || (page[1] != kTextMixPage && page[1] != kTextTreePage)) return;
  RestoreTornBits(page);
  const ByteSpan view(page);
  const std::size_t offset = U16(view, kPageSize - 2 * (static_cast<std::size_t>(slot) + 1));
  if (offset == 0 || offset >= kPageSize) return;

  switch (U16(view, offset + 12)) {
    case kSmallRoot: {
      const std::size_t length = U16(view, offset + 14);
      const std::size_t start = offset + 20;
      if (length < 1 || start + length > kPageSize) return;
      out.Write(view.subspan(start, length));
      return;
    }
    case kDataRecord: {
      const std::size_t record_length = U16(view, offset + 2);
      const std::size_t start = offset + 14;
      if (record_length <= 14 || offset + record_length > kPageSize) return;
      out.Write(view.subspan(start, record_length - 14));
      return;
    }
    case kInternalNode: {
      const std::size_t children = U16(view, offset + 16);
      for (std::size_t i = 0; i < children; ++i) {
        const std::size_t at = offset + 20 + kBlockSize * i;
        if (at >= kNodeChildLimit) break;
        AppendPiece(view.subspan(at, kBlockSize), out, walk, depth + 1);
      }
      return;
    }
    case kLargeRoot:
    case kLargeRootLater: {
      const std::size_t children = U16(view, offset + 16);
      for (std::size_t i = 0; i < children; ++i) {
        const std::size_t at = offset + 24 + kEntrySize * i;
        if (at >= kRootChildLimit) break;
        const auto child = BlockOfEntry(view.subspan(at, kEntrySize));
        AppendPiece(child, out, walk, depth + 1);
      }
      return;
    }
    default:
      return;
  }
}

void CLargeObjectReader::AppendRootEntries(ByteSpan entries, Output& out, Walk& walk, int depth) {
  for (std::size_t at = 0; at + kEntrySize <= entries.size(); at += kEntrySize) {
    const auto block = BlockOfEntry(entries.subspan(at, kEntrySize));
    AppendPiece(block, out, walk, depth);
  }
}

LargePiece CLargeObjectReader::ReadLargeValue(ByteSpan block) {
  LargePiece piece;
  if (block.size() < kBlockSize || !read_page_) return piece;
  std::vector<std::uint8_t> page(kPageSize);
  const std::int16_t slot = I16(block, 14);
  if (slot < 0 || 2 * (static_cast<std::int32_t>(slot) + 1) > kSlotArrayLimit) return piece;
  if (!read_page_(U16(block, 12), U32(block, 8), page)) return piece;
  if (page[0] != 1 || (page[1] != kTextMixPage && page[1] != kTextTreePage)) return piece;
  RestoreTornBits(page);
  const ByteSpan view(page);
  const std::size_t offset = U16(view, kPageSize - 2 * (static_cast<std::size_t>(slot) + 1));
  if (offset == 0 || offset >= kPageSize) return piece;
  const std::uint16_t type = U16(view, offset + 12);
  if (type == kSmallRoot || type == kDataRecord) {
    // One record: its data fits in memory (at most one page).
    const std::size_t length = type == kSmallRoot ? U16(view, offset + 14) : U16(view, offset + 2);
    const std::size_t start = type == kSmallRoot ? offset + 20 : offset + 14;
    const std::size_t data_length = type == kSmallRoot ? length : (length > 14 ? length - 14 : 0);
    if (data_length < 1 || (type == kDataRecord && offset + length > kPageSize) || start + data_length > kPageSize)
      return piece;
    piece.data.assign(page.begin() + static_cast<std::ptrdiff_t>(start),
                      page.begin() + static_cast<std::ptrdiff_t>(start + data_length));
    return piece;
  }
  if (type != kInternalNode && type != kLargeRoot && type != kLargeRootLater) return piece;
  Output out(false);
  if (!out.IsOpen()) return piece;
  Walk walk;
  AppendPiece(block, out, walk, 0);
  piece.path = Finish(out);
  return piece;
}

std::string CLargeObjectReader::AssembleTextPointer(ByteSpan in_row) {
  Output out(keep_in_memory_);
  if (!out.IsOpen()) return {};
  Walk walk;
  if (in_row.size() >= kBlockSize) AppendPiece(in_row.first(kBlockSize), out, walk, 0);
  return Finish(out);
}

std::string CLargeObjectReader::AssembleRootEntries(ByteSpan in_row) {
  Output out(keep_in_memory_);
  if (!out.IsOpen()) return {};
  Walk walk;
  if (in_row.size() > kRootHeader) AppendRootEntries(in_row.subspan(kRootHeader), out, walk, 0);
  return Finish(out);
}

std::string CLargeObjectReader::Finish(Output& out) {
  std::string path = out.Finish();
  if (!out.Held()) made_file_ = true;
  return path;
}

std::size_t CLargeObjectReader::RecordOf(ByteSpan block, std::vector<std::uint8_t>& page) {
  if (block.size() < kBlockSize || !read_page_) return 0;
  const std::int16_t slot = I16(block, 14);
  if (slot < 0 || 2 * (static_cast<std::int32_t>(slot) + 1) > kSlotArrayLimit) return 0;
  page.assign(kPageSize, 0);
  if (!read_page_(U16(block, 12), U32(block, 8), page)) return 0;
  if (page[0] != 1 || (page[1] != kTextMixPage && page[1] != kTextTreePage)) return 0;
  RestoreTornBits(page);
  const std::size_t offset = U16(ByteSpan(page), kPageSize - 2 * (static_cast<std::size_t>(slot) + 1));
  // The record's type (2 bytes at 12) and the fields after it must be on the page.
  return offset == 0 || offset + 24 > kPageSize ? 0 : offset;
}

void CLargeObjectReader::HeadOf(ByteSpan block, std::size_t head_bytes, std::vector<std::uint8_t>& head,
                                int depth) {
  if (depth > kMaxDepth || head.size() >= head_bytes) return;
  std::vector<std::uint8_t> page;
  const std::size_t offset = RecordOf(block, page);
  if (offset == 0) return;
  const ByteSpan view(page);
  const auto take = [&](std::size_t start, std::size_t length) {
    if (start >= kPageSize) return;
    length = std::min({length, kPageSize - start, head_bytes - head.size()});
    head.insert(head.end(), page.begin() + static_cast<std::ptrdiff_t>(start),
                page.begin() + static_cast<std::ptrdiff_t>(start + length));
  };
  switch (U16(view, offset + 12)) {
    case kSmallRoot: take(offset + 20, U16(view, offset + 14)); return;
    case kDataRecord: {
      const std::size_t record_length = U16(view, offset + 2);
      if (record_length > 14 && offset + record_length <= kPageSize) take(offset + 14, record_length - 14);
      return;
    }
    case kInternalNode:
      if (U16(view, offset + 16) > 0 && offset + 20 < kNodeChildLimit)
        HeadOf(view.subspan(offset + 20, kBlockSize), head_bytes, head, depth + 1);
      return;
    case kLargeRoot:
    case kLargeRootLater:
      if (U16(view, offset + 16) > 0 && offset + 24 < kRootChildLimit) {
        const auto child = BlockOfEntry(view.subspan(offset + 24, kEntrySize));
        HeadOf(child, head_bytes, head, depth + 1);
      }
      return;
    default: return;
  }
}

LargeGlimpse CLargeObjectReader::Glimpse(ByteSpan in_row, std::size_t head_bytes) {
  LargeGlimpse glimpse;
  if (IsInRowRoot(in_row)) {
    // Each entry's first field is the value's length up to the end of its
    // piece: the last one's is the whole length.
    const std::size_t entries = (in_row.size() - kRootHeader) / kEntrySize;
    glimpse.length = U32(in_row, kRootHeader + kEntrySize * (entries - 1));
    const auto first = BlockOfEntry(in_row.subspan(kRootHeader, kEntrySize));
    HeadOf(first, head_bytes, glimpse.head, 0);
    return glimpse;
  }
  if (in_row.size() < kBlockSize) return glimpse;
  const ByteSpan block = in_row.first(kBlockSize);
  std::vector<std::uint8_t> page;
  const std::size_t offset = RecordOf(block, page);
  if (offset == 0) return glimpse;
  const ByteSpan view(page);
  switch (U16(view, offset + 12)) {
    case kSmallRoot: glimpse.length = U16(view, offset + 14); break;
    case kDataRecord: {
      const std::size_t record_length = U16(view, offset + 2);
      if (record_length > 14) glimpse.length = record_length - 14;
      break;
    }
    case kLargeRoot:
    case kLargeRootLater: {
      const std::size_t children = U16(view, offset + 16);
      const std::size_t last = offset + 24 + kEntrySize * (children == 0 ? 0 : children - 1);
      if (children > 0 && last + 4 <= kRootChildLimit) glimpse.length = U32(view, last);
      break;
    }
    default: break;  // an internal node states no total of its own
  }
  HeadOf(block, head_bytes, glimpse.head, 0);
  return glimpse;
}

std::string CLargeObjectReader::Assemble(ByteSpan in_row) {
  return IsInRowRoot(in_row) ? AssembleRootEntries(in_row) : AssembleTextPointer(in_row);
}

}  // namespace vx
