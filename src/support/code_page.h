// The code page of single-byte database text (char, varchar, text) and its
// conversion to UTF-8.
//
// Windows-1252 stands in for the system ANSI code page unless another one is
// chosen by number. Conversion goes through glibc iconv.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/byte_reader.h"

namespace vx {

inline constexpr std::uint32_t kDefaultCodePage = 1252;

// The iconv name of a Windows code page number ("CP1252", "CP936", ...), or
// nothing when the number is not one this system knows.
std::optional<std::string> IconvNameOfCodePage(std::uint32_t number);

// True for the double-byte Asian code pages and UTF-8, where one character
// may take more than one byte.
bool IsMultiByteCodePage(std::uint32_t number);

struct CodePageText {
  std::string text;             // UTF-8, up to the first zero byte
  bool stopped_at_zero = false;  // a zero byte ended the text early
  bool failed = false;           // an invalid or cut-off sequence was met
};

// One open converter from a code page to UTF-8. Decode keeps no state
// between calls, but a converter must not be shared between threads.
class CodePage {
 public:
  explicit CodePage(std::uint32_t number = kDefaultCodePage);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  CodePage(CodePage&& other) noexcept;
  CodePage& operator=(CodePage&& other) noexcept;

  // False when the code page is unknown or iconv could not open it.
  bool IsValid() const { return handle_ != nullptr; }
  std::uint32_t Number() const { return number_; }

  // Converts the bytes up to the first zero byte. In a single-byte code
  // page a byte without a character keeps its own value as code point (as
  // Windows does for the holes of 1252); in a multi-byte code page an
  // invalid or cut-off sequence becomes U+FFFD and sets `failed`.
  CodePageText Decode(ByteSpan bytes);
  // Appends Decode(bytes).text to `out`.
  void AppendText(std::string& out, ByteSpan bytes);

 private:
  struct ByteTable;
  void Release();
  void BuildByteTable();

  std::uint32_t number_ = 0;
  bool multi_byte_ = false;
  void* handle_ = nullptr;  // iconv_t
  // The UTF-8 of every byte, for code pages where a byte is always one
  // character on its own: no iconv call per text.
  std::unique_ptr<const ByteTable> table_;
};

// The process-wide code page used for single-byte database text. Setting an
// unknown number returns false and leaves the setting unchanged.
bool SetAnsiCodePage(std::uint32_t number);
std::uint32_t AnsiCodePage();

// Converts with the process-wide code page (one converter per thread).
CodePageText DecodeAnsi(ByteSpan bytes);
void AppendAnsi(std::string& out, ByteSpan bytes);

}  // namespace vx
