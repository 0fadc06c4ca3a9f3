#include "support/code_page.h"

#include <cstring>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <utility>

#include "support/text.h"

namespace vx {
namespace {

std::atomic<std::uint32_t> g_ansi_code_page{kDefaultCodePage};

iconv_t AsIconv(void* h) { return static_cast<iconv_t>(h); }

}  // namespace

std::optional<std::string> IconvNameOfCodePage(std::uint32_t number) {
  switch (number) {
    case 437: case 850: case 852: case 855: case 857: case 860: case 861: case 862:
    case 863: case 865: case 866: case 869: case 874:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256:
    case 1257: case 1258:
    case 932: case 949: case 950:
      return "CP" + std::to_string(number);
    case 936:
      return std::string("GBK");
    case 28591:
      return std::string("ISO-8859-1");
    case 65001:
      return std::string("UTF-8");
    default:
      return std::nullopt;
  }
}

bool IsMultiByteCodePage(std::uint32_t number) {
  return number == 932 || number == 936 || number == 949 || number == 950 || number == 65001;
}

struct CodePage::ByteTable {
  std::array<std::array<char, 4>, 256> utf8{};
  std::array<std::uint8_t, 256> length{};
};

CodePage::CodePage(std::uint32_t number) : number_(number), multi_byte_(IsMultiByteCodePage(number)) {
  const auto name = IconvNameOfCodePage(number);
  if (!name) return;
  iconv_t h = iconv_open("UTF-8", name->c_str());
  if (h == reinterpret_cast<iconv_t>(-1)) return;
  handle_ = h;
  // 1255 and 1258 combine a letter with the accent that follows it, so a
  // byte is not a character on its own there.
  if (!multi_byte_ && number != 1255 && number != 1258) BuildByteTable();
}

void CodePage::BuildByteTable() {
  auto table = std::make_unique<ByteTable>();
  for (unsigned b = 1; b < 256; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    const CodePageText one = Decode(ByteSpan(&byte, 1));
    if (one.failed || one.text.empty() || one.text.size() > 4) return;  // iconv stays in use
    std::copy(one.text.begin(), one.text.end(), table->utf8[b].begin());
    table->length[b] = static_cast<std::uint8_t>(one.text.size());
  }
  table_ = std::move(table);
}

CodePage::~CodePage() { Release(); }

CodePage::CodePage(CodePage&& other) noexcept
    : number_(other.number_),
      multi_byte_(other.multi_byte_),
      handle_(std::exchange(other.handle_, nullptr)),
      table_(std::move(other.table_)) {}

CodePage& CodePage::operator=(CodePage&& other) noexcept {
  if (this != &other) {
    Release();
    number_ = other.number_;
    multi_byte_ = other.multi_byte_;
    handle_ = std::exchange(other.handle_, nullptr);
    table_ = std::move(other.table_);
  }
  return *this;
}

void CodePage::AppendText(std::string& out, ByteSpan bytes) {
  if (!table_) {
    out += Decode(bytes).text;
    return;
  }
  // Written through a pointer into room made once: every byte is at most
  // four bytes of UTF-8.
  const ByteTable& table = *table_;
  const std::size_t start = out.size();
  out.resize(start + bytes.size() * 4);
  char* const first = out.data() + start;
  char* p = first;
  for (const std::uint8_t b : bytes) {
    if (b == 0) break;
    // All four bytes are copied (each byte has room for four); only the
    // character's own are kept.
    std::memcpy(p, table.utf8[b].data(), 4);
    p += table.length[b];
  }
  out.resize(start + static_cast<std::size_t>(p - first));
}

void CodePage::Release() {
  if (handle_ != nullptr) iconv_close(AsIconv(handle_));
  handle_ = nullptr;
}

CodePageText CodePage::Decode(ByteSpan bytes) {
  CodePageText result;
  const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  result.stopped_at_zero = zero != bytes.end();
  const std::size_t n = static_cast<std::size_t>(zero - bytes.begin());
  if (n == 0) return result;
  if (handle_ == nullptr) {
    result.failed = true;
    return result;
  }
  if (table_) {
    result.text.reserve(n);
    AppendText(result.text, bytes.first(n));
    return result;
  }
  iconv_t h = AsIconv(handle_);
  iconv(h, nullptr, nullptr, nullptr, nullptr);  // fresh shift state

  // iconv wants a non-const input pointer; it never writes through it.
  std::string input(reinterpret_cast<const char*>(bytes.data()), n);
  char* in = input.data();
  std::size_t in_left = n;
  char buffer[1024];
  while (in_left > 0) {
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t rc = iconv(h, &in, &in_left, &out, &out_left);
    const int err = errno;
    result.text.append(buffer, static_cast<std::size_t>(out - buffer));
    if (rc != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) continue;
    if (err == EILSEQ && !multi_byte_) {
      AppendUtf8(result.text, static_cast<unsigned char>(*in));
    } else {
      result.failed = true;
      AppendUtf8(result.text, 0xFFFD);
      if (err != EILSEQ) break;  // cut-off sequence at the end
    }
    ++in;
    --in_left;
    iconv(h, nullptr, nullptr, nullptr, nullptr);
  }
  return result;
}

bool SetAnsiCodePage(std::uint32_t number) {
  if (!CodePage(number).IsValid()) return false;
  g_ansi_code_page.store(number);
  return true;
}

std::uint32_t AnsiCodePage() { return g_ansi_code_page.load(); }

namespace {

CodePage& AnsiConverter() {
  thread_local std::optional<CodePage> converter;
  const std::uint32_t number = AnsiCodePage();
  if (!converter || converter->Number() != number) converter.emplace(number);
  return *converter;
}

}  // namespace

CodePageText DecodeAnsi(ByteSpan bytes) { return AnsiConverter().Decode(bytes); }

void AppendAnsi(std::string& out, ByteSpan bytes) { AnsiConverter().AppendText(out, bytes); }

}  // namespace vx
