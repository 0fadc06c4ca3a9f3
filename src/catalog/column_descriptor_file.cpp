#include "catalog/column_descriptor_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <span>
#include <vector>

#include "records/computed_columns.h"
#include "support/byte_reader.h"
#include "support/file_manager.h"
#include "support/text.h"

namespace vx {

namespace {

constexpr std::size_t kNameSlotBytes = 256;
constexpr std::size_t kNameSlotUnits = kNameSlotBytes / 2;
constexpr std::size_t kMaxErrorText = 511;

std::string SystemMessage(int error_number) {
  std::string text = std::strerror(error_number);
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  return text;
}

class BlockWriter {
 public:
  template <typename T>
  void Block(const std::vector<T>& values) {
    Count(values.size() * sizeof(T));
    for (T v : values) Put<T>(v);
  }
  void Names(const std::vector<std::string>& names) {
    Count(names.size() * kNameSlotBytes);
    for (const std::string& name : names) {
      std::u16string units = Utf8ToUtf16(name);
      std::size_t n = std::min(units.size(), kNameSlotUnits);
      // A cut never leaves half of a surrogate pair behind.
      if (n < units.size() && n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
      for (std::size_t i = 0; i < kNameSlotUnits; ++i) Put<std::uint16_t>(i < n ? units[i] : 0);
    }
  }
  void Texts(const std::vector<std::string>& texts) {
    std::size_t n = 0;
    for (const std::string& t : texts) n += 4 + t.size();
    Count(n);
    for (const std::string& t : texts) {
      Put<std::uint32_t>(static_cast<std::uint32_t>(t.size()));
      bytes_.insert(bytes_.end(), t.begin(), t.end());
    }
  }
  template <typename T>
  void Put(T value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    WriteLE<T>(bytes_.data() + at, value);
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  void Count(std::size_t n) { Put<std::uint32_t>(static_cast<std::uint32_t>(n)); }
  std::vector<std::uint8_t> bytes_;
};

class BlockReader {
 public:
  explicit BlockReader(ByteSpan bytes) : bytes_(bytes) {}

  // Appends the whole entries of the next block; false once the file is used up.
  template <typename T>
  bool Block(std::vector<T>& out) {
    ByteSpan block;
    if (!Next(block)) return false;
    for (std::size_t at = 0; at + sizeof(T) <= block.size(); at += sizeof(T))
      out.push_back(ReadLE<T>(block, at).value_or(0));
    return true;
  }
  bool Names(std::vector<std::string>& out) {
    ByteSpan block;
    if (!Next(block)) return false;
    for (std::size_t at = 0; at + kNameSlotBytes <= block.size(); at += kNameSlotBytes)
      out.push_back(Utf16ToUtf8(block.subspan(at, kNameSlotBytes), true));
    return true;
  }
  bool Texts(std::vector<std::string>& out) {
    ByteSpan block;
    if (!Next(block)) return false;
    std::size_t at = 0;
    while (const auto n = ReadLE<std::uint32_t>(block, at)) {
      const ByteSpan text = Slice(block, at + 4, *n);
      if (text.size() < *n) break;
      out.emplace_back(text.begin(), text.end());
      at += 4 + text.size();
    }
    return true;
  }
  std::optional<std::uint64_t> Tail() const { return ReadLE<std::uint64_t>(bytes_, pos_); }
  // Steps past the allocation unit id to what follows it.
  void SkipTail() { pos_ += 8; }

 private:
  bool Next(ByteSpan& block) {
    if (failed_) return false;
    const auto count = ReadLE<std::uint32_t>(bytes_, pos_);
    if (!count) return failed_ = true, false;
    pos_ += 4;
    // A count past the end keeps the entries that are there and ends the file.
    block = Slice(bytes_, pos_, *count);
    if (block.size() < *count) failed_ = true;
    pos_ += block.size();
    return true;
  }

  ByteSpan bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size) {
  off_t at = 0;
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

}  // namespace

std::string ColumnInfoFileName(std::uint32_t object_id) {
  // Object ids are written as the signed numbers the catalogue stores.
  return fmt::format("ColumnInfo_{}_Temp", static_cast<std::int32_t>(object_id));
}

std::string ColumnInfoFilePath(std::uint32_t object_id) {
  return CFileManager().GetColumnInfoFilePath(ColumnInfoFileName(object_id));
}

bool SaveColumnDescriptor(const TableStore& descriptor, const std::string& path, std::string& error) {
  const ColumnDescriptorSet& c = descriptor.Columns();
  const PhysicalColumns& p = descriptor.Physical();
  BlockWriter w;
  w.Block(c.type_codes);
  w.Block(c.max_lengths);
  w.Block(c.column_ids);
  w.Block(c.physical_refs);
  w.Block(c.precisions);
  w.Block(c.scales);
  w.Block(c.read_flags);
  w.Names(c.names);
  w.Block(p.leaf_offsets);
  w.Block(p.bit_positions);
  w.Block(p.ids);
  w.Block(descriptor.IdentitySeeds());
  w.Block(descriptor.IdentityIncrements());
  w.Put<std::uint64_t>(descriptor.InRowAllocationUnit());
  if (const auto computed = ComputedColumnsOf(descriptor)) {
    w.Block(computed->Info().flags);
    w.Texts(computed->Info().definitions);
  }

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = SystemMessage(errno);
    return false;
  }
  const std::vector<std::uint8_t>& bytes = w.Bytes();
  bool ok = WriteAllAt(fd, bytes.data(), bytes.size());
  // An earlier, longer descriptor of the same object must not linger behind.
  if (ok && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) ok = false;
  if (!ok) error = SystemMessage(errno);
  if (::close(fd) != 0 && ok) {
    error = SystemMessage(errno);
    ok = false;
  }
  return ok;
}

bool LoadColumnDescriptor(TableStore& descriptor, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);

  ColumnDescriptorSet c;
  PhysicalColumns p;
  std::vector<std::int32_t> seeds = descriptor.IdentitySeeds();
  std::vector<std::int32_t> increments = descriptor.IdentityIncrements();
  BlockReader r{ByteSpan(bytes)};
  r.Block(c.type_codes);
  r.Block(c.max_lengths);
  r.Block(c.column_ids);
  r.Block(c.physical_refs);
  r.Block(c.precisions);
  r.Block(c.scales);
  r.Block(c.read_flags);
  r.Names(c.names);
  r.Block(p.leaf_offsets);
  r.Block(p.bit_positions);
  r.Block(p.ids);
  r.Block(seeds);
  const bool whole = r.Block(increments);

  // Computed-column facts of the columns already there stay theirs.
  const std::size_t columns_before = descriptor.Columns().Count();
  ComputedColumnInfo computed;
  if (const auto earlier = ComputedColumnsOf(descriptor)) computed = earlier->Info();
  std::vector<std::int16_t> refs = descriptor.Columns().physical_refs;
  refs.insert(refs.end(), c.physical_refs.begin(), c.physical_refs.end());
  descriptor.SetColumns(descriptor.Name(), c.type_codes, c.names, c.max_lengths, c.column_ids, c.physical_refs,
                        c.precisions, c.scales, c.read_flags);
  // A reference list longer than the columns (one per column id) stays whole.
  if (refs.size() > descriptor.Columns().physical_refs.size()) descriptor.SetPhysicalRefs(std::move(refs));
  PhysicalColumns all = descriptor.Physical();
  all.leaf_offsets.insert(all.leaf_offsets.end(), p.leaf_offsets.begin(), p.leaf_offsets.end());
  all.bit_positions.insert(all.bit_positions.end(), p.bit_positions.begin(), p.bit_positions.end());
  all.ids.insert(all.ids.end(), p.ids.begin(), p.ids.end());
  descriptor.SetPhysicalColumns(all.leaf_offsets, all.bit_positions, all.ids);
  descriptor.SetIdentityValues(seeds, increments);
  computed.flags.resize(columns_before, 0);
  computed.definitions.resize(columns_before);
  if (whole) {
    if (auto au = r.Tail()) {
      descriptor.SetInRowAllocationUnit(*au);
      r.SkipTail();
      r.Block(computed.flags);
      r.Texts(computed.definitions);
    }
  }
  AttachComputedColumns(descriptor, std::move(computed));
  return true;
}

}  // namespace vx
