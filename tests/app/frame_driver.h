// Drives the main window as a person would: answers the recovery wizard,
// acts once a scan is under way, finds tree items by their labels, and
// answers the saving-mode and "Process Completed" dialogs.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QTreeWidgetItem;

namespace vx::app {
class CMainFrame;
}

namespace vx::app::testing {

// Answers the wizard: backup, temporary folder, one set row, Finish.
// Anything else is cancelled.
struct WizardAnswer {
  WizardAnswer(QString backup_path, QString temp_folder)
      : backup(std::move(backup_path)), temp(std::move(temp_folder)) {}

  QString backup;
  QString temp;
  std::function<void()> after_finish;  // runs just before Finish returns
  int row = 0;
  // Other files of the same backup, added on the first page.
  QStringList more_files;
  bool lone_stripe = false;
  // A version radio to choose instead of detecting the version (-1: detect).
  int version_radio = -1;
  int wizards = 0;
  // The rows page 2 listed (name, date, type per row), from the last wizard.
  QList<QStringList> listed;

  int operator()(QDialog& dialog);
};

// Runs `act` once the scan is under way (busy, scan progress shown).
void WhenScanning(CMainFrame& frame, std::function<void()> act);

// Opens `backup` in the frame through the wizard (first set).
void OpenThroughWizard(CMainFrame& frame, const QString& backup, const QString& temp);

// The item reached from a source's second-level item by the labels of each
// level below it ("Tables(2)", "dbo.Customers", ...); null when one is
// missing. `root` counts the open backups' roots from 0.
QTreeWidgetItem* FindItem(CMainFrame& frame, const QStringList& path, int root = 0);
// The folder of a root's second level whose label starts with `name`
// followed by "(" or the end ("Tables" finds "Tables(13)").
QTreeWidgetItem* FindFolder(CMainFrame& frame, const QString& name, int root = 0);
QStringList ChildLabels(const QTreeWidgetItem* item);

// Clicks the item's label (its folders opened and scrolled to first): the
// object is shown when the item was not selected. False without an item.
[[nodiscard]] bool ClickLabel(CMainFrame& frame, QTreeWidgetItem* item);
// Clicks the item's check box. False without an item.
[[nodiscard]] bool ClickCheckBox(CMainFrame& frame, QTreeWidgetItem* item);

// How a save is answered: the saving-mode dialog is filled and its OK
// pressed (its own checks run); what "Process Completed" shows is recorded.
struct SaveAnswer {
  bool batch = true;
  QString folder;
  QString server, database, user, password;
  bool windows_auth = false;
  int ok_presses = 1;  // OK pressed this many times before giving up (Cancel)
  std::function<void(int press)> before_press;  // press counts from 1

  int saving_dialogs = 0;
  std::optional<QString> completed;  // the error log "Process Completed" shows, when shown
  std::optional<QString> summary;    // the after-save summary's lines, when shown
  QStringList summary_files;         // the files it listed

  int operator()(QDialog& dialog);
};

// The corpus folder named by VEXMORA_CORPUS, or nothing.
std::optional<QString> CorpusFolder();

}  // namespace vx::app::testing

// Skips the current Qt test function when the corpus is absent, saying so.
#define VX_QT_REQUIRE_CORPUS(var)                                                   \
  const std::optional<QString> var##_opt = ::vx::app::testing::CorpusFolder();     \
  if (!var##_opt) QSKIP("skipped: VEXMORA_CORPUS is not set to the corpus folder"); \
  const QString var = *var##_opt
