// vexmora_bench_generate: writes a synthetic backup of a chosen size for
// the benchmark, streaming its pages to disk.
//
//   vexmora_bench_generate OUT.bak [--family 2000|2005|2008] [--size 4G]
//                          [--small-tables N] [--objects N]
//
// Prints one line per user table (schema, name, object id, rows, pages) so
// an export can be checked against it.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "streamed_backup.h"
#include "synthetic_database.h"

namespace {

bool ParseSize(std::string_view text, std::uint64_t& out) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return false;
  std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  std::uint64_t scale = 1;
  if (unit == "K" || unit == "KiB") scale = 1ull << 10;
  else if (unit == "M" || unit == "MiB") scale = 1ull << 20;
  else if (unit == "G" || unit == "GiB") scale = 1ull << 30;
  else if (!unit.empty()) return false;
  out = value * scale;
  return true;
}

bool ParseCount(std::string_view text, std::uint32_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

int Usage() {
  std::fprintf(stderr,
               "usage: vexmora_bench_generate OUT.bak [--family 2000|2005|2008] [--size 4G] "
               "[--small-tables N] [--objects N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  vx::bench::DatabaseOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--family" && has_value) {
      const std::string_view f = argv[++i];
      if (f == "2000") options.family = 0;
      else if (f == "2005") options.family = 1;
      else if (f == "2008") options.family = 2;
      else return Usage();
    } else if (arg == "--size" && has_value) {
      if (!ParseSize(argv[++i], options.target_bytes)) return Usage();
    } else if (arg == "--small-tables" && has_value) {
      if (!ParseCount(argv[++i], options.small_tables)) return Usage();
    } else if (arg == "--objects" && has_value) {
      if (!ParseCount(argv[++i], options.other_objects)) return Usage();
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      out = arg;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();

  vx::fixtures::BackupSpec spec;
  spec.block_size = 1024;
  vx::fixtures::SetSpec set;
  set.name = "Bench-Full Database Backup";
  set.database = "Bench";
  set.server = "BENCH";
  set.version = options.family == 0 ? 539 : options.family == 1 ? 611 : 904;
  set.scin_records = 2;
  set.streams.resize(options.family == 2 ? 2 : 1);
  spec.sets.push_back(set);

  vx::bench::StreamedBackup file(out, spec);
  if (!file.IsOpen()) {
    std::fprintf(stderr, "vexmora_bench_generate: cannot write %s\n", out.c_str());
    return 1;
  }
  vx::bench::DatabaseSummary summary;
  const auto sink = [&](const std::uint8_t* page) { return file.PutPage(page); };
  bool ok = file.BeginStream(0) && vx::bench::GenerateDatabase(options, sink, summary) && file.EndStream();
  if (ok && options.family == 2)
    ok = file.BeginStream(1) && vx::bench::GenerateHeaderPages(options, sink) && file.EndStream();
  ok = ok && file.Finish();
  if (!ok) {
    std::fprintf(stderr, "vexmora_bench_generate: writing %s failed: %s\n", out.c_str(),
                 summary.error.empty() ? std::strerror(errno) : summary.error.c_str());
    return 1;
  }
  std::printf("# %s: %llu bytes, %llu pages, %llu catalogued objects\n", out.c_str(),
              static_cast<unsigned long long>(file.BytesWritten()), static_cast<unsigned long long>(summary.pages),
              static_cast<unsigned long long>(summary.catalogued_objects));
  std::printf("# schema\ttable\tobject_id\trows\tdata_pages\tlob_pages\n");
  for (const auto& t : summary.tables)
    std::printf("%s\t%s\t%u\t%llu\t%llu\t%llu\n", t.schema.c_str(), t.name.c_str(), t.object_id,
                static_cast<unsigned long long>(t.rows), static_cast<unsigned long long>(t.data_pages),
                static_cast<unsigned long long>(t.lob_pages));
  return 0;
}
