#include "support/huge_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace vx {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

HugeBuffer::HugeBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  // Whole huge pages, aligned to one; smaller buffers are not worth it.
  const bool huge = size >= kHugePage;
  const std::size_t rounded = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
  void* p = huge ? std::aligned_alloc(kHugePage, rounded) : std::malloc(rounded);
  if (!p) throw std::bad_alloc();
  if (huge) ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
  data_.reset(static_cast<std::uint8_t*>(p));
}

void HugeBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }

}  // namespace vx
