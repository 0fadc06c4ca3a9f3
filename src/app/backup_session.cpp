#include "app/backup_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/qt_text.h"
#include "support/file_manager.h"

namespace vx::app {

BackupSession::BackupSession(QString base, QString scratch_folder)
    : base_(std::move(base)), scratch_(std::move(scratch_folder)) {
  engine_.SetScratchFolder(ToStd(scratch_));
}

BackupSession::~BackupSession() {
  engine_.EndSave();
  engine_.Reset();
  if (scratch_.isEmpty()) return;
  CFileManager().DeleteFolderTree(ToStd(scratch_));
  // Fails, as wanted, while another backup still keeps its folder there.
  if (!base_.isEmpty()) QDir().rmdir(base_);
}

QString BackupSession::NewScratchFolder(const QString& base) {
  const CFileManager files;
  const QString folder = base + QStringLiteral("backup-") + FromStd(CFileManager::NewGuidName()) + QLatin1Char('/');
  files.CreateFolderPath(ToStd(folder));
  return folder;
}

void BackupSession::RemoveLeftovers(const QString& base, const QStringList& in_use) {
  const CFileManager files;
  QStringList kept;
  for (const QString& folder : in_use) kept << QDir::cleanPath(folder);
  const QDir dir(base);
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    const QString path = dir.filePath(name);
    if (kept.contains(QDir::cleanPath(path))) continue;
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
      files.DeleteFolderTree(ToStd(path));
    else
      QFile::remove(path);
  }
}

}  // namespace vx::app
