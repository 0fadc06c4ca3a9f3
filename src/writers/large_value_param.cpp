#include "writers/large_value_param.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "api/value_format.h"
#include "support/code_page.h"
#include "support/text.h"

namespace vx {
namespace {

constexpr std::size_t kPiece = 0x100000;

using Type = ST_StatementParam::Type;

bool IsCodePageTextType(std::uint32_t type) { return type == 35 || type == 167; }
bool IsUtf16TextType(std::uint32_t type) { return type == 99 || type == 231; }
constexpr std::uint32_t kXmlType = 241;

// UTF-16LE of code-page bytes; a zero byte stays one U+0000.
std::string CodePageToUtf16(ByteSpan bytes) {
  std::string utf8;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    utf8 += DecodeAnsi(bytes.subspan(start, end - start)).text;
    if (end == bytes.size()) break;
    utf8.push_back('\0');
    start = end + 1;
  }
  return Utf8ToUtf16Bytes(utf8);
}

// How much of a piece ends on a whole character. A piece always starts on
// a character, so walking it character by character finds the last one
// that is complete; the rest waits for the next piece.
std::size_t CompleteEnd(const std::vector<char>& piece, std::size_t have) {
  const std::uint32_t code_page = AnsiCodePage();
  if (!IsMultiByteCodePage(code_page)) return have;
  auto length_at = [&](unsigned char c) -> std::size_t {
    if (code_page == 65001) return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Shift-JIS keeps its half-width katakana (0xA1 to 0xDF) in one byte.
    if (code_page == 932) return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
    return c >= 0x81 && c <= 0xFE ? 2 : 1;
  };
  std::size_t at = 0;
  while (at < have) {
    const std::size_t next = at + length_at(static_cast<unsigned char>(piece[at]));
    if (next > have) break;
    at = next;
  }
  return at;
}

bool WriteBytes(std::ofstream& out, const std::string& bytes) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool ConvertCodePageFileToUtf16(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::vector<char> piece(kPiece);
  std::size_t have = 0;
  for (;;) {
    in.read(piece.data() + have, static_cast<std::streamsize>(piece.size() - have));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return false;
    have += got;
    const bool last = got == 0 || in.eof();
    const std::size_t end = last ? have : CompleteEnd(piece, have);
    const ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(piece.data()), end);
    if (!WriteBytes(out, CodePageToUtf16(bytes))) return false;
    std::copy(piece.begin() + static_cast<std::ptrdiff_t>(end), piece.begin() + static_cast<std::ptrdiff_t>(have),
              piece.begin());
    have -= end;
    if (last) break;
  }
  out.close();
  return static_cast<bool>(out);
}

std::optional<ST_StatementParam> LargeValueParam(const std::string& scratch_path, std::uint32_t type_code) {
  if (!std::ifstream(scratch_path, std::ios::binary)) return std::nullopt;
  if (IsUtf16TextType(type_code)) return ST_StatementParam::FromFile(Type::NVarCharMax, scratch_path);
  const std::string text_path = scratch_path + "_Text";
  if (IsCodePageTextType(type_code)) {
    if (!ConvertCodePageFileToUtf16(scratch_path, text_path)) {
      std::remove(text_path.c_str());
      return std::nullopt;
    }
    return ST_StatementParam::FromFile(Type::NVarCharMax, text_path);
  }
  if (type_code == kXmlType) {
    // The tokenised form has to be read whole to be turned into text.
    const auto stored = ReadWholeFile(scratch_path);
    if (!stored) return std::nullopt;
    std::optional<std::string> text = BinaryXmlToText(ByteSpan(stored->data(), stored->size()));
    if (!text) return ST_StatementParam::FromFile(Type::VarBinaryMax, scratch_path);
    std::ofstream out(text_path, std::ios::binary | std::ios::trunc);
    if (!out || !WriteBytes(out, Utf8ToUtf16Bytes(*text))) return std::nullopt;
    return ST_StatementParam::FromFile(Type::NVarCharMax, text_path);
  }
  return ST_StatementParam::FromFile(Type::VarBinaryMax, scratch_path);
}

}  // namespace vx
