#include "app/synthetic_backups.h"

#include "app/app_test_support.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/sql2000_catalog.h"
#include "synthetic_database.h"

namespace vx::app::testing {

QString WriteShopBackup(const TempDir& dir) {
  const QString path = dir.File("shop.bak");
  return fixtures::WriteBackup(path.toStdString(), fixtures::Sql2000CatalogBackup()) ? path : QString();
}

GeneratedBackup WriteGeneratedBackup(const TempDir& dir) {
  bench::DatabaseOptions options;
  options.family = 2;
  options.target_bytes = 3u << 20;
  options.small_tables = 4;
  options.other_objects = 16;
  fixtures::StreamSpec stream;
  bench::DatabaseSummary summary;
  const bool generated = bench::GenerateDatabase(
      options,
      [&stream](const std::uint8_t* page) {
        stream.pages.emplace_back(page, page + 8192);
        return true;
      },
      summary);
  GeneratedBackup out;
  if (!generated) return out;

  fixtures::SetSpec set;
  set.name = "Generated-Full Database Backup";
  set.database = "Generated";
  set.version = 661;
  set.streams.push_back(std::move(stream));
  fixtures::BackupSpec spec;
  spec.sets.push_back(std::move(set));
  const QString path = dir.File("generated.bak");
  if (!fixtures::WriteBackup(path.toStdString(), spec)) return out;
  out.path = path;
  for (const bench::TableSummary& t : summary.tables)
    out.rows[QString::fromStdString(t.schema + "." + t.name)] = t.rows;
  return out;
}

}  // namespace vx::app::testing
