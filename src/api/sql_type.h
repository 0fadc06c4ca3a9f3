// The SQL Server column types by name, from the type codes the catalogue
// stores, and the few questions every layer asks of a type.
#pragma once

#include <cstdint>
#include <string_view>

namespace vx::api {

enum class SqlType : std::uint8_t {
  kUnknown,
  kImage, kText, kUniqueIdentifier, kDate, kTime, kDateTime2, kDateTimeOffset,
  kTinyInt, kSmallInt, kInt, kSmallDateTime, kReal, kMoney, kDateTime, kFloat,
  kSqlVariant, kNText, kBit, kDecimal, kNumeric, kSmallMoney, kBigInt,
  kVarBinary, kVarChar, kBinary, kChar, kTimestamp, kNVarChar, kNChar, kXml,
  kClr,  // hierarchyid, geometry, geography and user CLR types
};

// The type of a stored type code (xtype / system_type_id).
SqlType SqlTypeOf(std::uint32_t type_code);
// The type's T-SQL name ("nvarchar"); "unknown" for kUnknown.
std::string_view SqlTypeName(SqlType type);

// Character data whose values may live off the row (text, ntext,
// varchar(max), nvarchar(max), xml): shown and written as text, where
// other large values are binary.
bool IsLargeTextType(std::uint32_t type_code);
// Character data stored as UTF-16.
bool IsUnicodeType(std::uint32_t type_code);

}  // namespace vx::api
