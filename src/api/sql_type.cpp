#include "api/sql_type.h"

namespace vx::api {

SqlType SqlTypeOf(std::uint32_t type_code) {
  switch (type_code) {
    case 34: return SqlType::kImage;
    case 35: return SqlType::kText;
    case 36: return SqlType::kUniqueIdentifier;
    case 40: return SqlType::kDate;
    case 41: return SqlType::kTime;
    case 42: return SqlType::kDateTime2;
    case 43: return SqlType::kDateTimeOffset;
    case 48: return SqlType::kTinyInt;
    case 52: return SqlType::kSmallInt;
    case 56: return SqlType::kInt;
    case 58: return SqlType::kSmallDateTime;
    case 59: return SqlType::kReal;
    case 60: return SqlType::kMoney;
    case 61: return SqlType::kDateTime;
    case 62: return SqlType::kFloat;
    case 98: return SqlType::kSqlVariant;
    case 99: return SqlType::kNText;
    case 104: return SqlType::kBit;
    case 106: return SqlType::kDecimal;
    case 108: return SqlType::kNumeric;
    case 122: return SqlType::kSmallMoney;
    case 127: return SqlType::kBigInt;
    case 165: return SqlType::kVarBinary;
    case 167: return SqlType::kVarChar;
    case 173: return SqlType::kBinary;
    case 175: return SqlType::kChar;
    case 189: return SqlType::kTimestamp;
    case 231: return SqlType::kNVarChar;
    case 239: return SqlType::kNChar;
    case 241: return SqlType::kXml;
    case 240: return SqlType::kClr;
    default: return SqlType::kUnknown;
  }
}

std::string_view SqlTypeName(SqlType type) {
  switch (type) {
    case SqlType::kImage: return "image";
    case SqlType::kText: return "text";
    case SqlType::kUniqueIdentifier: return "uniqueidentifier";
    case SqlType::kDate: return "date";
    case SqlType::kTime: return "time";
    case SqlType::kDateTime2: return "datetime2";
    case SqlType::kDateTimeOffset: return "datetimeoffset";
    case SqlType::kTinyInt: return "tinyint";
    case SqlType::kSmallInt: return "smallint";
    case SqlType::kInt: return "int";
    case SqlType::kSmallDateTime: return "smalldatetime";
    case SqlType::kReal: return "real";
    case SqlType::kMoney: return "money";
    case SqlType::kDateTime: return "datetime";
    case SqlType::kFloat: return "float";
    case SqlType::kSqlVariant: return "sql_variant";
    case SqlType::kNText: return "ntext";
    case SqlType::kBit: return "bit";
    case SqlType::kDecimal: return "decimal";
    case SqlType::kNumeric: return "numeric";
    case SqlType::kSmallMoney: return "smallmoney";
    case SqlType::kBigInt: return "bigint";
    case SqlType::kVarBinary: return "varbinary";
    case SqlType::kVarChar: return "varchar";
    case SqlType::kBinary: return "binary";
    case SqlType::kChar: return "char";
    case SqlType::kTimestamp: return "timestamp";
    case SqlType::kNVarChar: return "nvarchar";
    case SqlType::kNChar: return "nchar";
    case SqlType::kXml: return "xml";
    case SqlType::kClr: return "clr";
    case SqlType::kUnknown: break;
  }
  return "unknown";
}

bool IsLargeTextType(std::uint32_t type_code) {
  return type_code == 35 || type_code == 99 || type_code == 167 || type_code == 231 || type_code == 241;
}

bool IsUnicodeType(std::uint32_t type_code) {
  return type_code == 99 || type_code == 231 || type_code == 239 || type_code == 256 || type_code == 241;
}

}  // namespace vx::api
