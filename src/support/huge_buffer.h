// A large buffer of uninitialised bytes that the system is asked to back
// with huge pages, so that filling it costs few page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx {

class HugeBuffer {
 public:
  HugeBuffer() = default;
  explicit HugeBuffer(std::size_t size);

  std::uint8_t* Data() { return data_.get(); }
  const std::uint8_t* Data() const { return data_.get(); }
  std::size_t Size() const { return size_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

}  // namespace vx
