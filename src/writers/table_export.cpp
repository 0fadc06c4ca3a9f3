#include "writers/table_export.h"

#include <array>
#include <memory>
#include <set>

#include "api/value_format.h"
#include "records/hierarchyid_path.h"
#include "records/variant_base_type.h"
#include "support/code_page.h"
#include "support/hex_text.h"
#include "support/random_access_file.h"
#include "support/text.h"

namespace vx {

namespace {

constexpr std::size_t kChunk = 64 * 1024;  // even: UTF-16 units stay whole

enum class StreamKind { kNone, kBinary, kUtf16, kSingleByte };

StreamKind StreamKindOf(std::uint32_t type) {
  switch (type) {
    case 34: case 165: case 173: case 189: case 257: case 128: case 129: case 130:
      return StreamKind::kBinary;
    case 99: case 231: case 239: case 256:
      return StreamKind::kUtf16;
    case 35: case 167: case 175:
      // A character of a multi-byte code page could straddle two chunks.
      return IsMultiByteCodePage(AnsiCodePage()) ? StreamKind::kNone : StreamKind::kSingleByte;
    default:
      return StreamKind::kNone;
  }
}

// Single-byte text through the code page, zero bytes kept as U+0000.
std::string SingleByteText(ByteSpan bytes) {
  std::string out;
  AppendSingleByteText(out, bytes);
  return out;
}

bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

constexpr std::uint32_t kSqlVariant = 98;
constexpr std::int32_t kHierarchyId = 128;
constexpr std::int32_t kGeometry = 129;
constexpr std::int32_t kGeography = 130;

// The key of the member beside a sql_variant column that names each value's
// base type: "<column>.base_type", made unique against every other key.
std::string BaseTypeKey(const api::TableSchema& schema, std::size_t column, const std::set<std::string>& taken) {
  std::string key = schema.columns[column].name + ".base_type";
  for (int n = 2; taken.contains(key); ++n) key = schema.columns[column].name + ".base_type" + std::to_string(n);
  return key;
}

}  // namespace

CTableExporter::CTableExporter(std::FILE* out, ExportFormat format) : out_(out), format_(format) {}

CTableExporter::~CTableExporter() { Flush(); }

void CTableExporter::Put(std::string_view text) {
  if (!ok_ || text.empty()) return;
  pending_.append(text);
}

void CTableExporter::PutHex(ByteSpan bytes) {
  if (!ok_ || bytes.empty()) return;
  AppendLowerHex(pending_, bytes);
}

void CTableExporter::PutCsvText(std::string_view text) {
  if (!ok_) return;
  AppendCsvEscaped(pending_, text);
}

bool CTableExporter::Finish() {
  Flush();
  return ok_;
}

void CTableExporter::Flush() {
  if (ok_ && !pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), out_) != pending_.size())
    ok_ = false;
  written_ += pending_.size();
  pending_.clear();
  if (ok_ && pacer_ && written_ >= next_pace_) {
    constexpr std::uint64_t kPaceEvery = std::uint64_t{8} << 20;
    if (std::fflush(out_) != 0 || !pacer_->Wrote(written_)) ok_ = false;
    next_pace_ = written_ + kPaceEvery;
  }
}

void CTableExporter::Begin(const api::TableSchema& schema, bool header_line) {
  columns_.clear();
  paths_.clear();
  json_keys_.clear();
  base_type_keys_.clear();
  std::set<std::string> taken;
  for (const api::Column& column : schema.columns) {
    columns_.push_back(api::ExportColumnOf(column));
    // Spatial values, hierarchyid paths and sql_variant base types take
    // the general way; the other types' texts go straight to the output.
    const std::int32_t type = columns_.back().type_code;
    const bool general = type == kSqlVariant || type == kHierarchyId || type == kGeometry || type == kGeography;
    paths_.push_back(general ? Path::kGeneral : NeverEscaped(type) ? Path::kStoredPlain : Path::kStored);
    json_keys_.push_back(JsonString(column.name));
    taken.insert(column.name);
  }
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    if (schema.columns[i].type_code != kSqlVariant) {
      base_type_keys_.emplace_back();
      continue;
    }
    const std::string key = BaseTypeKey(schema, i, taken);
    taken.insert(key);
    base_type_keys_.push_back(JsonString(key));
  }
  if (format_ != ExportFormat::kCsv || !header_line) return;
  std::string header;
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    if (i) header += ',';
    header += CsvEscape(schema.columns[i].name);
  }
  header += "\r\n";
  Put(header);
  Flush();
}

bool CTableExporter::StreamLargeValue(const api::Value& value, std::uint32_t type) {
  const StreamKind kind = StreamKindOf(type);
  if (kind == StreamKind::kNone) return false;
  RandomAccessFile in;
  if (!in.Open(api::LargeValueLocation(value))) return false;

  const bool csv = format_ == ExportFormat::kCsv;
  // Hex needs no quoting in CSV; an empty one is still an empty value, not NULL.
  const bool quoted = !csv || kind != StreamKind::kBinary;
  auto escaped = [&](std::string_view text) {
    if (text.empty()) return;
    if (csv) {
      if (kind == StreamKind::kBinary) return Put(text);
      std::string out;
      out.reserve(text.size());
      for (char c : text) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
      }
      return Put(out);
    }
    const std::string json = JsonString(text);
    Put(std::string_view(json).substr(1, json.size() - 2));
  };

  if (quoted) Put("\"");
  std::vector<std::uint8_t>& buffer = stream_buffer_;
  buffer.resize(kChunk + 2);
  std::size_t carried = 0;  // bytes of a split UTF-16 pair kept for the next chunk
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = in.ReadAt(total, buffer.data() + carried, kChunk - carried);
    std::size_t have = carried + got;
    carried = 0;
    total += got;
    if (have == 0) break;
    ByteSpan chunk(buffer.data(), have);
    switch (kind) {
      case StreamKind::kBinary:
        PutHex(chunk);  // hex digits need no escaping in either format
        break;
      case StreamKind::kSingleByte:
        escaped(SingleByteText(chunk));
        break;
      case StreamKind::kUtf16: {
        const bool at_end = got == 0 || total >= in.Size();
        if (have % 2 != 0) {
          if (at_end) {
            buffer[have++] = 0;  // an odd length reads its last unit with a zero high byte
          } else {
            carried = 1;
          }
        }
        std::size_t use = have - carried;
        if (!at_end && use >= 2 && IsHighSurrogate(U16(ByteSpan(buffer.data(), use), use - 2))) {
          use -= 2;
          carried += 2;
        }
        escaped(Utf16ToUtf8(ByteSpan(buffer.data(), use), false));
        for (std::size_t i = 0; i < carried; ++i) buffer[i] = buffer[use + i];
        break;
      }
      case StreamKind::kNone:
        break;
    }
    // A large value goes out piece by piece: memory stays bounded.
    if (pending_.size() >= kChunk) Flush();
    if (got == 0) break;
  }
  if (quoted) {
    Put("\"");
  } else if (total == 0) {
    Put("\"\"");
  }
  return true;
}

void CTableExporter::WriteStoredValue(const ITEM& item, const ExportColumn& column, bool plain) {
  const bool csv = format_ == ExportFormat::kCsv;
  if (!csv) pending_.push_back('"');
  const std::size_t start = pending_.size();
  const ExportKind kind = AppendStoredValueText(pending_, item, column);
  const std::string_view text(pending_.data() + start, pending_.size() - start);
  if (kind == ExportKind::kNull) {
    // Nothing was added: the opening quote gives way to null.
    if (!csv) {
      pending_.pop_back();
      pending_.append("null");
    }
    return;
  }
  if (csv) {
    // An empty text is quoted, as one that holds a comma, quote or line end.
    if (text.empty() || (!plain && HasCsvSpecial(text))) {
      escaped_.assign(text);
      pending_.resize(start);
      AppendCsvEscaped(pending_, escaped_);
    }
    return;
  }
  if (!plain && HasJsonEscape(text)) {
    escaped_.assign(text);
    pending_.resize(start - 1);
    AppendJsonString(pending_, escaped_);
    return;
  }
  pending_.push_back('"');
}

void CTableExporter::WriteValue(const api::Value& value, std::size_t column) {
  const ExportColumn c = column < columns_.size() ? columns_[column] : ExportColumn{};
  const Path path = column < paths_.size() ? paths_[column] : Path::kGeneral;
  if (path != Path::kGeneral && value.has_item() && !value.IsLargeValue()) {
    if (ok_) WriteStoredValue(value.item(), c, path == Path::kStoredPlain);
    return;
  }
  // geography and geometry as their WKT; bytes that form none keep their hex.
  if (auto spatial = api::SpatialValueText(value, static_cast<std::uint32_t>(c.type_code))) {
    text_.kind = ExportKind::kText;
    text_.text = std::move(*spatial);
  } else if (value.IsLargeValue() && !value.IsMarker() && !value.Bytes().empty() && !value.IsNull() &&
             StreamLargeValue(value, static_cast<std::uint32_t>(c.type_code))) {
    return;
  } else if (!value.has_item()) {
    text_.kind = ExportKind::kNull;
    text_.text.clear();
  } else {
    FormatExportValueInto(value.item(), c, text_);
    // hierarchyid as its path; bits that form no path keep their hex.
    if (c.type_code == kHierarchyId && text_.kind == ExportKind::kBinary && !value.IsLargeValue()) {
      if (auto path = HierarchyIdPath(value.Bytes())) {
        text_.kind = ExportKind::kText;
        text_.text = std::move(*path);
      }
    }
  }
  if (format_ == ExportFormat::kCsv) {
    // Digits, signs, points and hex never need quoting; an empty text does.
    const bool plain = (text_.kind == ExportKind::kNumber || text_.kind == ExportKind::kBoolean ||
                        text_.kind == ExportKind::kBinary) &&
                       !text_.text.empty();
    if (plain) {
      Put(text_.text);
    } else if (!text_.IsNull()) {
      PutCsvText(text_.text);
    }
  } else {
    if (ok_) AppendJsonValue(pending_, text_);
    if (column < base_type_keys_.size() && !base_type_keys_[column].empty()) {
      // Readers that know only the columns skip the extra member.
      Put(",");
      Put(base_type_keys_[column]);
      Put(":");
      const bool stored = !text_.IsNull() && !value.IsLargeValue();
      const std::string base = stored ? VariantBaseTypeName(value.Bytes()) : std::string();
      Put(base.empty() ? "null" : JsonString(base));
    }
  }
}

void CTableExporter::WriteRow(const api::Row& row) {
  if (format_ == ExportFormat::kJsonLines) Put("{");
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (format_ == ExportFormat::kCsv) {
      if (i) Put(",");
    } else {
      if (i) Put(",");
      Put(i < json_keys_.size() ? json_keys_[i] : JsonString("column" + std::to_string(i + 1)));
      Put(":");
    }
    WriteValue(row[i], i);
  }
  Put(format_ == ExportFormat::kCsv ? "\r\n" : "}\n");
  // Rows are handed over whole, many at a time: one write per row cost more
  // than the rows' own texts.
  if (pending_.size() >= kChunk) Flush();
  ++rows_;
}

std::string SafeFileName(const std::string& label) {
  constexpr std::size_t kMaxBytes = 200;
  std::string out;
  for (char ch : label) {
    const auto c = static_cast<unsigned char>(ch);
    const bool reserved = c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
                          ch == '"' || ch == '<' || ch == '>' || ch == '|';
    out.push_back(reserved ? '_' : ch);
  }
  if (out.empty() || out[0] == '.' || out[0] == ' ') out.insert(out.begin(), '_');
  if (out.size() > kMaxBytes) {
    out.resize(kMaxBytes);
    // Do not leave half of a UTF-8 sequence at the cut.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80) != 0) out.pop_back();
  }
  return out;
}

}  // namespace vx
