// What kind of record a slot holds, and the row ids that tie a moved heap
// row to its old place: a forwarding stub names the page and slot the row
// went to, and the forwarded record there carries a back pointer to the
// stub, as the last entry of its variable part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "support/byte_reader.h"

namespace vx {

// Bits 1-3 of a record's first status byte (the same bits in the
// compressed layout's header byte).
enum class RecordType : std::uint8_t {
  kPrimary = 0,
  kForwarded = 1,
  kForwardingStub = 2,
  kIndex = 3,
  kBlobFragment = 4,
  kGhostIndex = 5,
  kGhostData = 6,
  kGhostVersion = 7,
};

inline RecordType RecordTypeOf(std::uint8_t status_a) { return static_cast<RecordType>((status_a >> 1) & 7u); }

// A row id: where one record lives.
struct RowId {
  std::uint32_t page = 0;
  std::uint16_t file = 0;
  std::uint16_t slot = 0;
  bool operator==(const RowId&) const = default;
};

// The place a forwarding stub at `offset` points to; nothing when the stub
// runs past the page.
std::optional<RowId> ForwardingTarget(ByteSpan page, std::size_t offset);

// The back pointer of the forwarded record at `offset`: the stub's place.
// Nothing when the record has no variable part whose last entry has the
// back pointer's form (ten bytes: the bytes 00 04, then a row id).
std::optional<RowId> BackPointer(ByteSpan page, std::size_t offset);

// True when the bytes [start, end) of a record have the back pointer's form.
bool IsBackPointer(ByteSpan page, std::size_t start, std::size_t end);

}  // namespace vx
