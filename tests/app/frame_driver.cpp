#include "app/frame_driver.h"

#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "app/main_frame.h"
#include "app/object_tree.h"
#include "app/recovery_wizard.h"
#include "app/save_summary_dialog.h"
#include "app/saving_mode_dialog.h"
#include "app/small_dialogs.h"

namespace vx::app::testing {

int WizardAnswer::operator()(QDialog& dialog) {
  auto* wizard = qobject_cast<CWSBKPRecovery*>(&dialog);
  if (!wizard) return QDialog::Rejected;
  ++wizards;
  wizard->show();
  wizard->SourcePage()->BackupEdit()->setText(backup);
  wizard->SourcePage()->TempEdit()->setText(temp);
  wizard->SourcePage()->AddFiles(more_files);
  wizard->SourcePage()->LoneStripe()->setChecked(lone_stripe);
  if (version_radio >= 0) {
    wizard->SourcePage()->AutoDetect()->setChecked(false);
    wizard->SourcePage()->VersionRadio(version_radio)->setChecked(true);
  }
  wizard->next();
  if (wizard->currentPage() != wizard->SetPage()) return QDialog::Rejected;
  QTableWidget* list = wizard->SetPage()->SetList();
  listed.clear();
  for (int r = 0; r < list->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < list->columnCount(); ++c) cells << (list->item(r, c) ? list->item(r, c)->text() : QString());
    listed << cells;
  }
  list->selectRow(row);
  wizard->next();
  if (wizard->currentPage() != wizard->SummaryPage()) return QDialog::Rejected;
  wizard->hide();
  if (after_finish) after_finish();
  return QDialog::Accepted;
}

void WhenScanning(CMainFrame& frame, std::function<void()> act) {
  auto* poll = new QTimer(&frame);
  poll->setInterval(0);
  QObject::connect(poll, &QTimer::timeout, &frame, [poll, &frame, act] {
    if (!frame.IsBusy() || !frame.ScanProgress()->isVisible() || frame.OpeningScratchPath().isEmpty()) return;
    poll->stop();
    poll->deleteLater();
    act();
  });
  poll->start();
}

void OpenThroughWizard(CMainFrame& frame, const QString& backup, const QString& temp) {
  WizardAnswer answer(backup, temp);
  frame.run_modal = [&answer](QDialog& d) { return answer(d); };
  frame.OnOpen();
  frame.run_modal = {};
}

QTreeWidgetItem* FindItem(CMainFrame& frame, const QStringList& path, int root) {
  QTreeWidget* tree = frame.TreeView()->Tree();
  if (tree->topLevelItemCount() <= root || tree->topLevelItem(root)->childCount() == 0) return nullptr;
  QTreeWidgetItem* item = tree->topLevelItem(root)->child(0);
  for (const QString& label : path) {
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < item->childCount() && !found; ++i)
      if (item->child(i)->text(0) == label) found = item->child(i);
    if (!found) return nullptr;
    item = found;
  }
  return item;
}

QTreeWidgetItem* FindFolder(CMainFrame& frame, const QString& name, int root) {
  QTreeWidget* tree = frame.TreeView()->Tree();
  if (tree->topLevelItemCount() <= root || tree->topLevelItem(root)->childCount() == 0) return nullptr;
  QTreeWidgetItem* second = tree->topLevelItem(root)->child(0);
  for (int i = 0; i < second->childCount(); ++i) {
    const QString label = second->child(i)->text(0);
    if (label == name || label.startsWith(name + QLatin1Char('('))) return second->child(i);
  }
  return nullptr;
}

QStringList ChildLabels(const QTreeWidgetItem* item) {
  QStringList out;
  if (!item) return out;
  for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
  return out;
}

namespace {

QPoint Reveal(CMainFrame& frame, QTreeWidgetItem* item, bool check_box) {
  CTreeCtrlCustom* tree = frame.TreeView()->Tree();
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
  tree->scrollToItem(item);
  QCoreApplication::processEvents();
  const QRect box = tree->CheckBoxRect(item);
  // The label starts after the box and the icon.
  return check_box ? box.center() : QPoint(box.right() + 30, box.center().y());
}

}  // namespace

bool ClickLabel(CMainFrame& frame, QTreeWidgetItem* item) {
  if (!item) return false;
  QTest::mouseClick(frame.TreeView()->Tree()->viewport(), Qt::LeftButton, {}, Reveal(frame, item, false));
  return true;
}

bool ClickCheckBox(CMainFrame& frame, QTreeWidgetItem* item) {
  if (!item) return false;
  QTest::mouseClick(frame.TreeView()->Tree()->viewport(), Qt::LeftButton, {}, Reveal(frame, item, true));
  return true;
}

int SaveAnswer::operator()(QDialog& dialog) {
  if (auto* log = qobject_cast<CDlgErrorLog*>(&dialog)) {
    completed = log->LogText();
    return QDialog::Accepted;
  }
  if (auto* done = qobject_cast<CDlgSaveSummary*>(&dialog)) {
    completed = done->LogText();
    summary = done->SummaryText();
    summary_files = done->Summary().files;
    return QDialog::Accepted;
  }
  auto* saving = qobject_cast<CDlgSavingMode*>(&dialog);
  if (!saving) return QDialog::Rejected;
  ++saving_dialogs;
  (batch ? saving->BatchFileRadio() : saving->SqlServerRadio())->click();
  if (batch) {
    saving->FolderEdit()->setText(folder);
  } else {
    saving->ServerEdit()->setText(server);
    saving->DatabaseEdit()->setText(database);
    (windows_auth ? saving->WindowsAuthRadio() : saving->ServerAuthRadio())->click();
    if (!windows_auth) {
      saving->UserEdit()->setText(user);
      saving->PasswordEdit()->setText(password);
    }
  }
  saving->setResult(QDialog::Rejected);
  for (int i = 0; i < ok_presses && saving->result() != QDialog::Accepted; ++i) {
    if (before_press) before_press(i + 1);
    saving->OkButton()->click();
  }
  return saving->result();
}

std::optional<QString> CorpusFolder() {
  const QString dir = qEnvironmentVariable("VEXMORA_CORPUS");
  if (dir.isEmpty() || !QDir(dir).exists()) return std::nullopt;
  return dir;
}

}  // namespace vx::app::testing
