// Keeps a large file written in one go from filling the page cache. Every
// few megabytes the kernel is asked to write the new bytes out at once, and
// the bytes asked for a step before, by then on the disk, are dropped from
// the cache. Left alone, gigabytes of dirty output make the writer wait on
// the kernel's throttling and push the backup being read out of the cache.
#pragma once

#include <cstdint>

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

}  // namespace vx
