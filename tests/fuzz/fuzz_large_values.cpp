// Fuzzes the assembly of large values (text, image, max and row-overflow
// values) from their LOB records. Input: one option byte (in memory or in
// scratch files; which reading), whole 8192-byte pages that form the pages
// of the scanned data (found by the page id and file id of their headers),
// and then the in-row bytes of one value. Without in-row bytes every slot of
// every text page is followed as a text pointer, so whole pages from real
// backups are inputs as they are.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "records/large_object.h"
#include "storage/page_format.h"
#include "support/scratch_folder.h"
#include "support/scratch_values.h"

namespace {

std::string g_folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

// A 16-byte text pointer to (file, page, slot).
std::vector<std::uint8_t> Pointer(std::uint16_t file, std::uint32_t page, std::uint16_t slot) {
  std::vector<std::uint8_t> block(16, 0);
  std::memcpy(block.data() + 8, &page, 4);
  std::memcpy(block.data() + 12, &file, 2);
  std::memcpy(block.data() + 14, &slot, 2);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/vexmora-fuzz-lob-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 0;
  g_folder = folder;
  vx::ScratchFolder::Set(vx::ScratchFolder::BaseFor(g_folder));
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  std::map<std::uint64_t, const std::uint8_t*> pages;  // (file << 32 | page) -> bytes
  std::size_t at = 1;
  for (; at + vx::kPageSize <= size; at += vx::kPageSize) {
    const vx::PageHeader h = vx::ReadPageHeader(vx::ByteSpan(data + at, vx::kPageSize));
    pages.emplace((std::uint64_t{h.own_file} << 32) | h.own_page, data + at);
  }
  vx::CLargeObjectReader reader([&pages](std::uint16_t file, std::uint32_t page, std::span<std::uint8_t> out) {
    const auto it = pages.find((std::uint64_t{file} << 32) | page);
    if (it == pages.end() || out.size() < vx::kPageSize) return false;
    std::memcpy(out.data(), it->second, vx::kPageSize);
    return true;
  });
  reader.KeepInMemory((options & 1) != 0);

  std::vector<std::string> made;
  const vx::ByteSpan in_row(data + at, size - at);
  if (!in_row.empty()) {
    switch ((options >> 1) % 4) {
      case 0: made.push_back(reader.Assemble(in_row)); break;
      case 1: made.push_back(reader.AssembleTextPointer(in_row)); break;
      case 2: made.push_back(reader.AssembleRootEntries(in_row)); break;
      default: (void)reader.ReadLargeValue(in_row); break;
    }
  } else {
    for (const auto& [key, bytes] : pages) {
      const vx::ByteSpan page(bytes, vx::kPageSize);
      const vx::PageHeader h = vx::ReadPageHeader(page);
      if (h.type != 3 && h.type != 4) continue;
      for (std::uint16_t slot = 0; slot < h.slot_count && slot < 64; ++slot)
        made.push_back(reader.AssembleTextPointer(Pointer(h.own_file, h.own_page, slot)));
    }
  }
  for (const std::string& path : made)
    if (!path.empty()) std::remove(path.c_str());
  vx::ScratchValues::ReleaseAll();
  return 0;
}
