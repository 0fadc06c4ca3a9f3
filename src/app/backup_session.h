// One backup open in the main window: its engine session (database, shown
// table, save connection), its own scratch folder inside the chosen base,
// and its root in the object tree. Several live side by side so that two
// backups can be compared; closing one drops its database and removes its
// scratch folder alone.
#pragma once

#include <QString>
#include <QStringList>

#include "app/engine_session.h"
#include "app/object_tree.h"

class QTreeWidgetItem;

namespace vx::app {

class BackupSession {
 public:
  // Uses `scratch_folder` (made already, ends with '/') inside `base`.
  BackupSession(QString base, QString scratch_folder);
  // Drops the database first (it keeps files open there), then removes the
  // scratch folder, and the base too once nothing else is in it.
  ~BackupSession();
  BackupSession(const BackupSession&) = delete;
  BackupSession& operator=(const BackupSession&) = delete;

  // A new, empty scratch folder for one backup inside `base` (created).
  static QString NewScratchFolder(const QString& base);
  // Removes what `base` holds except the folders in `in_use`: the leftovers
  // of a run that ended without cleaning up.
  static void RemoveLeftovers(const QString& base, const QStringList& in_use);

  EngineSession& engine() { return engine_; }
  const EngineSession& engine() const { return engine_; }
  const QString& scratch() const { return scratch_; }
  const QString& base() const { return base_; }

  QString source_label;
  QString backup_path;
  TreeFolders folders;
  // The backup's top-level item (null until the tree is filled).
  QTreeWidgetItem* root = nullptr;

 private:
  QString base_;
  QString scratch_;
  EngineSession engine_;
};

}  // namespace vx::app
