// Scratch files that never reach the disk: large values assembled for the
// page being read are kept in memory, under a size limit, by the path their
// scratch file would have had. RandomAccessFile opens such a path as if the
// file existed, so readers that go through it need not know the difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

using HeldBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class ScratchValues {
 public:
  // Bytes held at most at one time, all values together.
  static constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;

  // Keeps `bytes` under `path`; false (nothing kept) when they do not fit
  // in what is left of the limit.
  static bool Hold(const std::string& path, std::vector<std::uint8_t>&& bytes);
  // The bytes held under a path, or null.
  static HeldBytes Find(const std::string& path);
  // Bytes that may still be held.
  static std::size_t Room();
  // Forgets every held value (readers that opened one keep their bytes).
  static void ReleaseAll();
  static std::size_t Count();
};

}  // namespace vx
