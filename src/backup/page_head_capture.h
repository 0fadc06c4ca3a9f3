// The heads of the pages of every data stream, taken while the backup-set
// search reads the whole file anyway, so that the page scan that follows
// can classify the pages without reading the file a second time.
//
// A capture belongs to one file as it was when searched (device, inode,
// size, modification time); the scan takes it only for that same file and
// only for a stream it holds completely, and reads everything else itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/byte_reader.h"
#include "support/huge_buffer.h"
#include "support/random_access_file.h"

namespace vx {

// Bytes kept of each page: every header field the scan classifies by.
inline constexpr std::size_t kPageHeadBytes = 40;

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file (nothing for a value held in memory or a
// file the system cannot describe).
std::optional<FileIdentity> IdentityOf(const RandomAccessFile& file);

class PageHeadCapture {
 public:
  // Heads kept at most, all streams together (64 MiB: backups up to some
  // 13 GiB); streams beyond it are left to the scan.
  static constexpr std::size_t kMaxHeads = (std::size_t{64} << 20) / kPageHeadBytes;

  struct Stream {
    std::uint64_t offset = 0;  // first page
    std::uint64_t length = 0;  // as the stream header gives it
    std::uint64_t pages = 0;   // whole pages of it inside the file
    std::uint64_t taken = 0;   // pages whose heads are kept so far
    HugeBuffer heads;  // pages × kPageHeadBytes, filled up to `taken`

    bool Complete() const { return taken == pages; }
    // The head of a page below `taken`.
    ByteSpan Head(std::uint64_t page) const {
      return ByteSpan(heads.Data() + page * kPageHeadBytes, kPageHeadBytes);
    }
  };

  PageHeadCapture() = default;
  PageHeadCapture(FileIdentity identity, std::uint64_t file_size) : identity_(identity), file_size_(file_size) {}

  // A data stream starts at `offset`; its heads are taken from now on.
  void AddStream(std::uint64_t offset, std::uint64_t length);
  // Takes the heads that lie whole in `bytes`, read at file offset `base`,
  // for pages not yet taken.
  void Take(ByteSpan bytes, std::uint64_t base);
  // Reads the heads no search read gave (the file's tail, skipped windows).
  void Complete(const RandomAccessFile& file);

  const FileIdentity& Identity() const { return identity_; }
  std::size_t StreamCount() const { return streams_.size(); }
  // The complete stream that starts at `offset` with this length, or null.
  const Stream* Find(std::uint64_t offset, std::uint64_t length) const;

  // Hands the capture over to the scan that follows; one is kept at a time.
  static void Publish(PageHeadCapture capture);
  // The published capture of the file `file` is open on, taken out.
  static std::optional<PageHeadCapture> TakePublished(const RandomAccessFile& file);

 private:
  FileIdentity identity_;
  std::uint64_t file_size_ = 0;
  std::size_t kept_ = 0;  // heads reserved by all streams
  std::vector<Stream> streams_;
};

}  // namespace vx
