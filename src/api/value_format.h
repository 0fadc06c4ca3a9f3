// The texts of stored values: as a grid shows them, as exports write them
// (lossless), and the exact date, time, number and GUID texts scripts are
// built from; and the readers of assembled large values.
#pragma once

#include <string>

#include "api/table_schema.h"
#include "api/value.h"
#include "records/binary_xml.h"
#include "records/data_conversion.h"
#include "records/export_value.h"
#include "records/value_parts.h"
#include "support/scratch_values.h"

namespace vx::api {

// The grid's text of a value ("True", "01/15/2020  13:45:30", "<BINARY_DATA>",
// a hierarchyid as its path "/1/3/", xml as its text, geography and
// geometry as SpatialValueText).
std::string DisplayText(const Value& value, const Column& column);

// The export and grid text of a geography (type 130) or geometry (129)
// value: its WKT after its spatial reference id, "SRID=4326;POINT (1 2)".
// Nothing for other types, NULL, and bytes that are not a spatial value;
// scripts keep the bytes.
std::optional<std::string> SpatialValueText(const Value& value, std::uint32_t type_code);

// What the lossless formatter needs of a column.
ExportColumn ExportColumnOf(const Column& column);

// The lossless export text of a value into `out`, whose buffer is reused.
void FormatExportText(const Value& value, const Column& column, ExportValue& out);

// Script-mode text that keeps NULL apart from a stored text that reads
// "NULL" or is empty: nothing for NULL and for a value that cannot be read.
std::optional<std::string> ScriptText(const Value& value, const Column& column);

// Where an assembled large value is kept (a scratch file or held in
// memory under that name).
std::string LargeValueLocation(const Value& value);

}  // namespace vx::api
