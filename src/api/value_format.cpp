#include "api/value_format.h"

#include "records/hierarchyid_path.h"
#include "records/spatial_text.h"

namespace vx::api {

namespace {
constexpr std::uint32_t kCharType = 175;
constexpr std::uint32_t kTimestampType = 189;
constexpr std::uint32_t kXmlType = 241;
constexpr std::uint32_t kHierarchyIdType = 128;
constexpr std::uint32_t kGeometryType = 129;
constexpr std::uint32_t kGeographyType = 130;
}  // namespace

std::optional<std::string> SpatialValueText(const Value& value, std::uint32_t type_code) {
  if ((type_code != kGeometryType && type_code != kGeographyType) || value.IsNull() || value.IsMarker())
    return std::nullopt;
  std::optional<std::vector<std::uint8_t>> whole;
  ByteSpan bytes = value.Bytes();
  if (value.IsLargeValue()) {
    whole = ReadWholeFile(LargeValueLocation(value));
    if (!whole) return std::nullopt;
    bytes = ByteSpan(whole->data(), whole->size());
  }
  vx::SpatialText text = ReadSpatialValue(bytes, type_code == kGeographyType);
  if (!text.ok()) return std::nullopt;
  return std::move(text.text);
}

std::string DisplayText(const Value& value, const Column& column) {
  if (!value.has_item()) return "NULL";
  const ITEM& item = value.item();
  std::uint32_t type = column.type_code;
  if (item.literal) {
    type = kCharType;
  } else if (auto spatial = SpatialValueText(value, type)) {
    return *spatial;
  } else if ((item.large_object && !IsLargeTextType(type)) || type == kTimestampType) {
    return "<BINARY_DATA>";
  } else if (type == kXmlType) {
    // xml is shown as its text, as exports write it.
    const ExportValue text = FormatExportValue(item, ExportColumnOf(column));
    return text.IsNull() ? "NULL" : text.text;
  } else if (type == kHierarchyIdType && !value.IsNull() && !item.large_object) {
    // hierarchyid is shown as its path; bits that form no path as their hex.
    if (auto path = HierarchyIdPath(value.Bytes())) return *path;
  }
  return CDataConversion::GetValueText(item, static_cast<std::int32_t>(type), column.scale, true);
}

ExportColumn ExportColumnOf(const Column& column) {
  return ExportColumn{static_cast<std::int32_t>(column.type_code), static_cast<std::int16_t>(column.max_length),
                      column.precision, column.scale};
}

void FormatExportText(const Value& value, const Column& column, ExportValue& out) {
  if (!value.has_item()) {
    out.kind = ExportKind::kNull;
    out.text.clear();
    return;
  }
  FormatExportValueInto(value.item(), ExportColumnOf(column), out);
}

std::optional<std::string> ScriptText(const Value& value, const Column& column) {
  if (!value.has_item()) return std::nullopt;
  return CDataConversion::GetScriptValue(value.item(), static_cast<std::int32_t>(column.type_code), column.scale);
}

std::string LargeValueLocation(const Value& value) { return value.has_item() ? LargeValuePath(value.item()) : ""; }

}  // namespace vx::api
