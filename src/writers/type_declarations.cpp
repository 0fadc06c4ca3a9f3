#include "writers/type_declarations.h"

#include "api/value_format.h"
#include "writers/sql_quote.h"

namespace vx {
namespace {

bool IsMaxLength(std::int16_t length) { return length < 0; }  // -1 or bit 15 set

std::string Num(int v) { return std::to_string(v); }

std::string Sized(const char* name, int size, bool bracketed) {
  const std::string n = bracketed ? std::string("[") + name + "]" : std::string(name);
  return n + "(" + Num(size) + ") ";
}

std::string MaxForm(const char* name, bool bracketed) {
  return bracketed ? std::string("[") + name + "](max) " : std::string(name) + "(max) ";
}

std::string Declaration(std::uint8_t type, std::int16_t length, std::uint8_t precision, std::uint8_t scale,
                        bool bracketed, bool widen = true) {
  auto plain = [&](const char* name) { return bracketed ? std::string("[") + name + "] " : std::string(name) + " "; };
  // The bracketed form is a column definition; the plain form is the base
  // of a user data type, where the newer types read as int.
  auto newer = [&](const char* name) { return bracketed ? std::string("[") + name + "] " : std::string("int "); };
  switch (type) {
    case 34: return plain("image");
    case 35: return plain("text");
    case 36: return plain("uniqueidentifier");
    case 40: return newer("date");
    case 41: return bracketed ? Sized("time", scale, true) : "int ";
    case 42: return bracketed ? Sized("datetime2", scale, true) : "int ";
    case 43: return bracketed ? Sized("datetimeoffset", scale, true) : "int ";
    case 48: return plain("tinyint");
    case 52: return plain("smallint");
    case 56: return plain("int");
    case 58: return plain("smalldatetime");
    case 59: return plain("real");
    case 60: return plain("money");
    case 61: return plain("datetime");
    case 62: return plain("float");
    case 98: return plain("sql_variant");
    case 99: return plain("ntext");
    case 104: return plain("bit");
    case 106:
    case 108: {
      const char* name = type == 106 ? "decimal" : "numeric";
      const std::string n = bracketed ? std::string("[") + name + "]" : std::string(name);
      return n + "(" + Num(precision) + ", " + Num(scale) + ") ";
    }
    case 122: return plain("smallmoney");
    case 127: return plain("bigint");
    case 128: return newer("hierarchyid");
    case 129: return newer("geometry");
    case 130: return newer("geography");
    case 165:
      return IsMaxLength(length) ? MaxForm("varbinary", bracketed) : Sized("varbinary", length, bracketed);
    case 167:
      if (IsMaxLength(length)) return MaxForm("varchar", bracketed);
      return Sized("varchar", widen && bracketed && length < 10 ? 10 : length, bracketed);
    case 173: return Sized("binary", length, bracketed);
    case 175: return Sized("char", length, bracketed);
    case 189: return plain("timestamp");
    case 231:
      if (IsMaxLength(length)) return MaxForm("nvarchar", bracketed);
      return Sized("nvarchar", (widen && bracketed && length < 20 ? 20 : length) / 2, bracketed);
    case 239: return Sized("nchar", length / 2, bracketed);
    case 241: return plain("xml");
    default: return plain("int");
  }
}

// Codes above 255 stand for the type they are handled like.
std::int32_t BaseCode(std::int32_t type_code) {
  if (type_code == 256) return 231;
  if (type_code == 257) return 165;
  return type_code & 0xFF;
}

enum class LiteralKind { kBinary, kQuoted, kUnicode, kBare };

LiteralKind KindOf(std::int32_t code) {
  switch (code) {
    case 34: case 165: case 173:
      return LiteralKind::kBinary;
    case 35: case 36: case 40: case 41: case 42: case 43: case 58: case 61: case 98: case 167: case 175: case 241:
      return LiteralKind::kQuoted;
    case 99: case 231: case 239:
      return LiteralKind::kUnicode;
    default:
      return LiteralKind::kBare;
  }
}

std::string Literal(LiteralKind kind, std::string_view text) {
  switch (kind) {
    case LiteralKind::kBinary: return "0x" + std::string(text);
    case LiteralKind::kQuoted: return QuoteLiteral(text);
    case LiteralKind::kUnicode: return QuoteLiteral(text, true);
    case LiteralKind::kBare: break;
  }
  return std::string(text);
}

}  // namespace

std::string GetColumnTypeDecl(std::uint8_t type_code, std::int16_t length, std::uint8_t precision,
                              std::uint8_t scale) {
  return Declaration(type_code, length, precision, scale, true);
}

std::string GetExactTypeDecl(std::uint8_t type_code, std::int16_t length, std::uint8_t precision,
                             std::uint8_t scale) {
  return Declaration(type_code, length, precision, scale, true, false);
}

std::string GetPlainTypeDecl(std::uint8_t type_code, std::int16_t length, std::uint8_t precision,
                             std::uint8_t scale) {
  return Declaration(type_code, length, precision, scale, false);
}

std::string GetValueLiteral(std::int32_t type_code, std::string_view text) {
  if (text.empty() || text == "NULL" || text == "<Binary data>") return "NULL";
  return Literal(KindOf(BaseCode(type_code)), text);
}

std::string GetItemLiteral(const api::Value& value, std::int32_t type_code, std::uint8_t scale) {
  api::Column column;
  column.type_code = static_cast<std::uint32_t>(type_code);
  column.scale = scale;
  const auto text = api::ScriptText(value, column);
  if (!text) return "NULL";
  const LiteralKind kind = KindOf(BaseCode(type_code));
  // A binary value that could not be read has no hex digits to write.
  if (kind == LiteralKind::kBinary && text->empty() && !value.IsEmpty()) return "NULL";
  return Literal(kind, *text);
}

}  // namespace vx
