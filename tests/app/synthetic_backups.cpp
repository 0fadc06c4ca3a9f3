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
  bench::DatabaseSummary summary;
  GeneratedBackup out;
  const QString path = dir.File("generated.bak");
  if (!bench::WriteSmallBackup(path.toStdString(), options, summary)) return out;
  out.path = path;
  for (const bench::TableSummary& t : summary.tables)
    out.rows[QString::fromStdString(t.schema + "." + t.name)] = t.rows;
  return out;
}

}  // namespace vx::app::testing
