// An array in memory shared with the processes this one forks (anonymous
// and shared): they leave what they did there, and this one reads it. Its
// elements must mean the same in every process: plain values and
// lock-free atomics, never pointers.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>

namespace vx {

template <typename T>
class SharedArray {
  static_assert(std::is_trivially_destructible_v<T>, "what the processes share holds no resources");

 public:
  // `n` elements made with T() (at least one).
  explicit SharedArray(std::size_t n) : size_(std::max<std::size_t>(n, 1)) {
    void* p = ::mmap(nullptr, size_ * sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<T*>(p);
    for (std::size_t i = 0; i < size_; ++i) new (data_ + i) T();
  }
  ~SharedArray() {
    if (data_) ::munmap(data_, size_ * sizeof(T));
  }
  SharedArray(const SharedArray&) = delete;
  SharedArray& operator=(const SharedArray&) = delete;

  // Null when the memory could not be had.
  T* data() { return data_; }
  bool ok() const { return data_ != nullptr; }

 private:
  std::size_t size_;
  T* data_ = nullptr;
};

}  // namespace vx
