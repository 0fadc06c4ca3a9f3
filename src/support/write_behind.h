// Keeps a large file written in one go from filling the page cache. Every
// few megabytes the kernel is asked to write the new bytes out at once, and
// the bytes asked for a step before, by then on the disk, are dropped from
// the cache. Left alone, gigabytes of dirty output make the writer wait on
// the kernel's throttling and push the backup being read out of the cache.
#pragma once

#include <cstdint>
#include <vector>

namespace vx {

class WriteBehind {
 public:
  // `fd` (not owned) is a regular file written on from `start` (its
  // length when writing began).
  explicit WriteBehind(int fd, std::uint64_t start = 0) : fd_(fd), started_(start), dropped_(start) {}

  // The file now holds `end` bytes, all handed to the kernel. False when
  // the disk reported that bytes already written could not be stored
  // (errno tells why); a file that cannot be paced so is simply not.
  bool Wrote(std::uint64_t end);

 private:
  int fd_;
  std::uint64_t started_;  // bytes whose writing out was asked for
  std::uint64_t dropped_;  // bytes on the disk and out of the cache
  bool paced_ = true;
};

// The same pacing over a run of files written one after another (numbered
// scripts of a few megabytes each, closed by their writer as it goes on):
// the steps are counted over all of them, so small files are paced too. It
// holds a descriptor of its own on each file until that file is dropped.
class WriteBehindSeries {
 public:
  WriteBehindSeries() = default;
  ~WriteBehindSeries();
  WriteBehindSeries(const WriteBehindSeries&) = delete;
  WriteBehindSeries& operator=(const WriteBehindSeries&) = delete;

  // Bytes `from` to `to` of file number `file` (open as `fd`, not owned)
  // were handed to the kernel. False as Wrote above.
  bool Wrote(int fd, std::uint64_t file, std::uint64_t from, std::uint64_t to);

 private:
  struct Span {
    int fd;  // owned, -1 when the file cannot be paced
    std::uint64_t file, from, to;
  };
  void Close(std::vector<Span>& spans);

  std::vector<Span> written_;  // not yet asked to be written out
  std::vector<Span> asked_;    // asked a step ago; dropped at the next
  std::uint64_t written_bytes_ = 0;
};

}  // namespace vx
