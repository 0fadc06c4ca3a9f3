#include "storage/table_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "support/descriptor_io.h"

namespace vx {

namespace {

constexpr std::size_t kValueHeaderSize = 12;

// Reads up to `size` bytes; returns how many were read.
std::size_t ReadAll(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::uint64_t FileSizeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

template <typename T>
T EntryOr(const std::vector<T>& values, std::size_t k, T fallback) {
  return k < values.size() ? values[k] : fallback;
}

}  // namespace

// ---------------------------------------------------------------- CFile64

CFile64::~CFile64() { Close(); }

bool CFile64::OpenForAppend(const std::string& path) {
  // A store appends row after row: the file stays open between them.
  if (fd_ >= 0 && writable_ && path == file_path_) return true;
  Close();
  file_path_ = path;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  writable_ = true;
  file_size_ = FileSizeOf(fd_);
  // Rows are appended at the real end, whatever an earlier row left behind.
  end_offset_ = file_size_;
  return true;
}

bool CFile64::OpenForRead(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  writable_ = false;
  file_size_ = FileSizeOf(fd_);
  return true;
}

bool CFile64::SeekTo(std::uint64_t offset) {
  if (fd_ < 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void CFile64::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writable_ = false;
}

void CFile64::BeginRow() {
  values_in_row_ = 0;
  row_failed_ = false;
  row_start_ = end_offset_;
  row_offsets_.push_back(end_offset_);
  row_buffer_.clear();
}

void CFile64::AppendValue(std::int32_t large_object, std::uint8_t literal, bool null_value, ByteSpan bytes) {
  ++values_in_row_;
  if (fd_ < 0 || !writable_ || bytes.size() > UINT32_MAX || row_buffer_.size() > UINT32_MAX) {
    row_failed_ = true;
    return;
  }
  std::array<std::uint8_t, kValueHeaderSize> header{};
  WriteLE<std::uint32_t>(header.data(), static_cast<std::uint32_t>(bytes.size()));
  WriteLE<std::int32_t>(header.data() + 4, large_object);
  header[8] = literal;
  header[9] = null_value ? 1 : 0;
  row_buffer_.insert(row_buffer_.end(), header.begin(), header.end());
  row_buffer_.insert(row_buffer_.end(), bytes.begin(), bytes.end());
}

void CFile64::EndRow() {
  if (row_offsets_.empty()) return;
  // The row's values go to the end of the file in one write.
  if (!row_failed_ && !row_buffer_.empty() && row_buffer_.size() <= UINT32_MAX) {
    if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(row_start_), SEEK_SET) != static_cast<off_t>(row_start_) ||
        !WriteAll(fd_, row_buffer_.data(), row_buffer_.size()))
      row_failed_ = true;
    else
      end_offset_ = row_start_ + row_buffer_.size();
    file_size_ = std::max(file_size_, end_offset_);
  }
  const std::size_t buffered = row_buffer_.size();
  row_buffer_.clear();
  if (row_failed_ || buffered > UINT32_MAX) {
    // A row written only in part would shift every later row: drop it.
    if (fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(row_start_)) == 0) file_size_ = row_start_;
    end_offset_ = row_start_;
    row_offsets_.pop_back();
    row_failed_ = false;
    return;
  }
  row_lengths_.push_back(static_cast<std::uint32_t>(end_offset_ - row_start_));
  value_counts_.push_back(static_cast<std::uint32_t>(values_in_row_));
  row_start_ = end_offset_;
}

std::optional<ITEM> CFile64::ReadValue(std::uint32_t row_length, std::uint64_t& consumed) {
  // A row that is used up yields nothing rather than the next row's values.
  if (fd_ < 0 || consumed >= row_length) return std::nullopt;
  std::array<std::uint8_t, kValueHeaderSize> header{};
  const std::size_t got = ReadAll(fd_, header.data(), header.size());
  consumed += got;
  if (got < header.size()) return std::nullopt;
  const std::uint32_t n = U32(header, 0);
  // The length comes from disk: it must fit in the row before anything is allocated.
  if (n > row_length - std::min<std::uint64_t>(consumed, row_length)) return std::nullopt;
  ITEM item;
  item.bytes.assign(static_cast<std::size_t>(n) + 2, 0);
  const std::size_t read = ReadAll(fd_, item.bytes.data(), n);
  consumed += read;
  if (read < n) return std::nullopt;
  item.length = n;
  item.large_object = I32(header, 4);
  item.literal = header[8];
  item.null_value = header[9] != 0;
  if (n == 0) item.bytes.clear();
  return item;
}

// ---------------------------------------------------------------- TableStore

TableStore::TableStore(std::string table_name) : name_(std::move(table_name)) {}

void TableStore::SetColumns(const std::string& table_name, const std::vector<std::uint32_t>& type_codes,
                            const std::vector<std::string>& names, const std::vector<std::uint32_t>& max_lengths,
                            const std::vector<std::uint32_t>& column_ids,
                            const std::vector<std::int16_t>& physical_refs,
                            const std::vector<std::uint8_t>& precisions, const std::vector<std::uint8_t>& scales,
                            const std::vector<std::int32_t>& read_flags) {
  name_ = table_name;
  computed_.reset();
  for (std::size_t k = 0; k < type_codes.size(); ++k) {
    columns_.type_codes.push_back(type_codes[k]);
    columns_.names.push_back(EntryOr(names, k, std::string()));
    columns_.max_lengths.push_back(EntryOr(max_lengths, k, 0u));
    columns_.column_ids.push_back(EntryOr(column_ids, k, 0u));
    columns_.physical_refs.push_back(EntryOr(physical_refs, k, std::int16_t{-1}));
    columns_.precisions.push_back(EntryOr(precisions, k, std::uint8_t{0}));
    columns_.scales.push_back(EntryOr(scales, k, std::uint8_t{0}));
    columns_.read_flags.push_back(EntryOr(read_flags, k, 1));
  }
}

void TableStore::SetPhysicalColumns(const std::vector<std::int16_t>& leaf_offsets,
                                    const std::vector<std::uint8_t>& bit_positions,
                                    const std::vector<std::uint32_t>& ids) {
  physical_ = PhysicalColumns{};
  for (std::size_t k = 0; k < leaf_offsets.size(); ++k) {
    physical_.leaf_offsets.push_back(leaf_offsets[k]);
    physical_.bit_positions.push_back(EntryOr(bit_positions, k, std::uint8_t{0}));
    physical_.ids.push_back(EntryOr(ids, k, 0u));
  }
}

void TableStore::SetIdentityValues(const std::vector<std::int32_t>& seeds,
                                   const std::vector<std::int32_t>& increments) {
  identity_seeds_ = seeds;
  identity_increments_ = increments;
}

void TableStore::StoreRow(std::vector<ITEM>&& row, int scan_mode, const std::string& row_file_folder) {
  if (scan_mode != 1) {
    storage_mode_ = 0;
    rows_.push_back(ROWS{std::move(row)});
    return;
  }
  storage_mode_ = 1;
  if (row_file_folder != row_file_folder_) {
    row_file_folder_ = row_file_folder;
    append_path_ = (std::filesystem::path(row_file_folder) / (name_ + ".Dat")).string();
  }
  if (row_file_path_.empty()) row_file_path_ = append_path_;
  row_cache_valid_ = false;
  if (OpenForAppend(append_path_)) {
    BeginRow();
    for (const ITEM& item : row) AppendValue(item.large_object, item.literal, item.null_value, item.Value());
    EndRow();
  }
  row.clear();
}

std::size_t TableStore::RowCount() const { return storage_mode_ == 1 ? StoredRowCount() : rows_.size(); }

void TableStore::SelectRow(std::size_t k) {
  if (k >= row_offsets_.size() || k >= row_lengths_.size() || k >= value_counts_.size()) {
    current_row_offset_ = 0;
    current_row_length_ = 0;
    current_row_value_count_ = 0;
    return;
  }
  current_row_offset_ = row_offsets_[k];
  current_row_length_ = row_lengths_[k];
  current_row_value_count_ = value_counts_[k];
  row_cache_valid_ = false;
}

std::optional<std::size_t> TableStore::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.names.size(); ++i)
    if (columns_.names[i] == name) return i;
  return std::nullopt;
}

std::optional<ITEM> TableStore::GetColumnItem(const ROWS* row, std::string_view name) {
  const std::optional<std::size_t> index = ColumnIndex(name);
  if (!index) return std::nullopt;
  if (storage_mode_ != 1) {
    if (row == nullptr || *index >= row->items.size()) return std::nullopt;
    return row->items[*index];
  }
  if (*index >= current_row_value_count_ || row_file_path_.empty()) return std::nullopt;
  if (!row_cache_valid_) {
    // One read serves every column of the row. A value header may reach
    // past the row's end, so the header size is read beyond it as well.
    // The file is opened afresh for the row, as a removed or replaced row
    // file must be noticed; the appending side keeps its own descriptor.
    row_cache_.clear();
    const int fd = ::open(row_file_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    row_cache_.resize(static_cast<std::size_t>(current_row_length_) + kValueHeaderSize);
    const std::size_t got = ::lseek(fd, static_cast<off_t>(current_row_offset_), SEEK_SET) < 0
                                ? 0
                                : ReadAll(fd, row_cache_.data(), row_cache_.size());
    ::close(fd);
    row_cache_.resize(got);
    row_cache_valid_ = true;
  }
  // The value records of the row, walked as the row file lays them out.
  const ByteSpan bytes(row_cache_);
  const std::uint64_t row_length = current_row_length_;
  std::uint64_t consumed = 0;
  std::optional<ITEM> value;
  for (std::size_t k = 0; k <= *index; ++k) {
    value.reset();
    if (consumed >= row_length || bytes.size() - consumed < kValueHeaderSize) break;
    const std::size_t at = static_cast<std::size_t>(consumed);
    consumed += kValueHeaderSize;
    const std::uint32_t n = U32(bytes, at);
    if (n > row_length - std::min<std::uint64_t>(consumed, row_length) || bytes.size() - consumed < n) break;
    ITEM item;
    item.bytes.assign(static_cast<std::size_t>(n) + 2, 0);
    std::copy_n(bytes.data() + consumed, n, item.bytes.data());
    consumed += n;
    item.length = n;
    item.large_object = I32(bytes, at + 4);
    item.literal = bytes[at + 8];
    item.null_value = bytes[at + 9] != 0;
    if (n == 0) item.bytes.clear();
    value = std::move(item);
  }
  return value;
}

const ITEM* TableStore::PeekColumnItem(const ROWS& row, std::string_view name) const {
  const std::optional<std::size_t> index = ColumnIndex(name);
  if (!index || *index >= row.items.size()) return nullptr;
  return &row.items[*index];
}

void TableStore::ResetStore() {
  computed_.reset();
  Close();
  row_cache_.clear();
  row_cache_valid_ = false;
  read_pages_.clear();
  columns_ = ColumnDescriptorSet{};
  physical_ = PhysicalColumns{};
  identity_seeds_.clear();
  identity_increments_.clear();
  in_row_allocation_unit_ = 0;
  rows_.clear();
  row_offsets_.clear();
  row_lengths_.clear();
  value_counts_.clear();
  values_in_row_ = 0;
  row_start_ = 0;
  end_offset_ = 0;
  storage_mode_ = 0;
  current_row_offset_ = 0;
  current_row_length_ = 0;
  current_row_value_count_ = 0;
}

}  // namespace vx
