#include "support/text.h"

#include <bit>
#include <cstring>

namespace vx {

namespace {

// Writes the UTF-8 of one code point at p (room for four bytes) and returns
// the byte after it. Surrogates and values past U+10FFFF become U+FFFD.
char* PutUtf8(char* p, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  char buffer[4];
  out.append(buffer, PutUtf8(buffer, cp));
}

void AppendUtf16AsUtf8(std::string& out, ByteSpan bytes, bool stop_at_nul) {
  // Every value of an export passes here: the text is written through a
  // pointer into room made once, not a character at a time. One UTF-16 unit
  // is at most three bytes of UTF-8 (a surrogate pair, two units, is four).
  const std::size_t units = bytes.size() / 2;
  const std::size_t start = out.size();
  out.resize(start + units * 3);
  char* const first = out.data() + start;
  char* p = first;
  const std::uint8_t* b = bytes.data();
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = static_cast<char32_t>(b[2 * i] | (b[2 * i + 1] << 8));
    if (u < 0x80 && u != 0) {  // the common case: ASCII
      *p++ = static_cast<char>(u);
      continue;
    }
    if (u == 0 && stop_at_nul) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t lo = static_cast<char32_t>(b[2 * i + 2] | (b[2 * i + 3] << 8));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        p = PutUtf8(p, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    p = PutUtf8(p, u);
  }
  out.resize(start + static_cast<std::size_t>(p - first));
}

std::string Utf16ToUtf8(ByteSpan bytes, bool stop_at_nul) {
  std::string out;
  out.reserve(bytes.size() / 2);
  AppendUtf16AsUtf8(out, bytes, stop_at_nul);
  return out;
}

namespace {

// Decodes UTF-8 and hands each UTF-16 code unit to `emit`.
template <typename Emit>
void ForEachUtf16Unit(std::string_view s, Emit&& emit) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes are eight sequences of their own.
    if (i + 8 <= s.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        for (std::size_t k = 0; k < 8; ++k) emit(static_cast<char16_t>(s[i + k]));
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {  // the common case: plain ASCII
      emit(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
           (static_cast<unsigned char>(s[i + 3]) & 0x3F);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      emit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      emit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
    }
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  ForEachUtf16Unit(s, [&](char16_t unit) { out.push_back(unit); });
  return out;
}

namespace {

// Four ASCII bytes (the low half of `word`) as four UTF-16LE units.
std::uint64_t WidenFour(std::uint64_t word) {
  word &= 0xFFFFFFFFULL;
  word = (word | (word << 16)) & 0x0000FFFF0000FFFFULL;
  return (word | (word << 8)) & 0x00FF00FF00FF00FFULL;
}

}  // namespace

void AppendUtf16Bytes(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  // At most two bytes per input byte; the excess is cut off below.
  out.resize(start + 2 * text.size());
  char* p = out.data() + start;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Runs of ASCII, eight bytes at a time, widened without a call per unit.
    while (i + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      const std::uint64_t low = WidenFour(word), high = WidenFour(word >> 32);
      std::memcpy(p, &low, 8);
      std::memcpy(p + 8, &high, 8);
      p += 16;
      i += 8;
    }
  }
  ForEachUtf16Unit(text.substr(i), [&p](char16_t unit) {
    *p++ = static_cast<char>(unit & 0xFF);
    *p++ = static_cast<char>(unit >> 8);
  });
  out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string Utf8ToUtf16Bytes(std::string_view text) {
  std::string out;
  AppendUtf16Bytes(out, text);
  return out;
}

namespace {
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace vx
