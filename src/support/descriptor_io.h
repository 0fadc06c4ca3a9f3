// Whole writes to a descriptor, and the task numbers that processes of one
// run pass to each other through pipes. A signal that interrupts a call
// (EINTR) never cuts a write or a number short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Writes all `n` bytes; false (errno says why) when the descriptor took
// fewer.
bool WriteAll(int fd, const void* data, std::size_t n);

// One task number, whole; false at the pipe's end or on an error.
bool ReadTaskNumber(int fd, std::uint32_t& number);
bool WriteTaskNumber(int fd, std::uint32_t number);

}  // namespace vx
