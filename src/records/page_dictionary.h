// The compression information of a page-compressed page: the anchor record
// whose values are the column prefixes, and the page dictionary of values
// shared across the page's records and columns.
//
// The CI record sits right after the page header, outside the slot array,
// when bit 0x80 of the header's type flags (byte 2) is set:
//   header byte (0x02 an anchor record, 0x04 a dictionary), a two-byte
//   change count, the record's two-byte length, with a dictionary its
//   two-byte offset from the CI record's start; then the anchor record (in
//   the compressed layout); then the dictionary: a two-byte entry count, one
//   two-byte end offset per entry counted from the start of the entry data,
//   and the entry data.
//
// A column with an anchor value keeps every stored value as a prefix length
// (one byte, or two big-endian with the high bit set on the first) taken
// from the anchor value, followed by the rest of the value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/compressed_record.h"

namespace vx {

inline constexpr std::size_t kTypeFlagsOffset = 2;
inline constexpr std::uint8_t kHasCompressionInfo = 0x80;

class PageDictionary {
 public:
  // Reads the CI record of `page` when its header announces one; false when
  // the record breaks its layout (the page's compressed rows cannot then be
  // read whole).
  bool Read(ByteSpan page);
  // True when `page` holds the same CI record as the one last read (or,
  // like it, none): the rows of one page share what was read.
  bool Holds(ByteSpan page) const;

  bool present() const { return present_; }
  // The entry with `number`; nothing when the dictionary has no such entry.
  std::optional<ByteSpan> Symbol(std::uint16_t number) const;
  // The stored bytes of column `index` (0-based, record order) made whole:
  // the anchor's prefix put back when the column has an anchor value. False,
  // with `why` said, when the stored prefix length runs past the anchor.
  bool Expand(std::size_t index, ByteSpan stored, std::vector<std::uint8_t>& out, std::string& why) const;

 private:
  bool present_ = false;
  bool read_ = false;
  std::vector<std::uint8_t> record_;  // a copy of the CI record; the spans below point into it
  std::vector<std::uint8_t> anchor_present_;
  std::vector<ByteSpan> anchors_;
  std::vector<ByteSpan> symbols_;
};

}  // namespace vx
