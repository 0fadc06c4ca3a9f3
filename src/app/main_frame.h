// The main window: the object tree on the left, the record grid and script
// view on the right, the menu, toolbar and status bar, and the two long
// operations of the program — opening a backup (wizard, scan, tree fill)
// and saving the ticked objects. It owns the open backups, each with its
// own engine session, scratch folder and tree root.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/backup_file.h"
#include "app/backup_session.h"
#include "app/engine_session.h"
#include "app/object_tree.h"
#include "app/save_summary_dialog.h"

class QAction;
class QMenu;
class QDialog;
class QSplitter;
class QToolBar;
class QTreeWidgetItem;

namespace vx::app {

class CDlgListFillProgress;
class CHelpWindow;
class CDlgProgress;
class CDlgSavingMode;
class CDlgTempClean;
class GridActions;
class CQuorvelLeftTreeView;
class CQuorvelRightListView;
class CWSBKPRecovery;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // --- Commands ---
  void OnOpen();  // the recover driver; adds a backup to those open
  // Open with the wizard's backup field filled in (recent files).
  void OpenFile(const QString& backup_path);
  void OnSave();  // the save driver
  // Closes the backup of the selected tree item: its root, the views when
  // they show it, and its scratch folder go; the other backups stay.
  void OnCloseBackup();
  QAction* CloseBackupAction() const { return close_backup_; }
  void OnOptions();
  void OnHelp();
  void OpenHelpTopic(int map_id);
  // Shows the help at an anchor (empty: the start).
  void ShowHelp(const QString& anchor);
  void OnHomepage();
  void OnAbout();

  // --- Requests from the views, dialogs and engine ---
  // Shows one object (select: expand its ancestors and select it first).
  void ShowObject(QTreeWidgetItem* item, bool select);
  // Stop: set the stop flag and log the abort.
  void OnStopRequest();
  // Opens the live connection with the saving-mode fields.
  bool ConnectRequest();
  void OnNextPage();
  void OnPreviousPage();
  void OnRefreshPage();
  // A heading was clicked: the whole table is sorted when it fits, else the page.
  void OnSortRequest(int column, Qt::SortOrder order);
  // The grid's filter bar changed: the whole table is filtered when it fits, else the page.
  void OnFilterRequest();
  void StartPhase(qint64 low, qint64 high);
  void StepPhase();
  // The progress callback: pumps pending events and returns the stop flag.
  bool PumpAndCheckStop();

  // --- State ---
  // The open backups, in the order they were opened.
  const std::vector<std::unique_ptr<BackupSession>>& Backups() const { return backups_; }
  // The backup a tree item belongs to (null: none).
  BackupSession* BackupOf(const QTreeWidgetItem* item) const;
  // The selected tree item's backup (the last one opened before any is
  // selected); null when none is open. The title names it; Close Backup
  // and Save act on it.
  BackupSession* Current() const { return selected_; }
  // The backup whose object the grid and script view show (null: none).
  BackupSession* Shown() const { return shown_; }
  // The selected backup's scratch folder, label and file (empty: none open).
  QString ScratchFolderPath() const;
  // The scratch folder of the backup being opened, or of the last Open
  // that failed or was stopped (kept until the next Open for its log).
  QString OpeningScratchPath() const;
  const BackupSession* Opening() const { return attempt_.get(); }
  bool IsBusy() const { return busy_; }
  bool StopFlag() const { return stop_; }
  bool AllPagesCorrupted() const { return all_pages_corrupted_; }
  bool WithoutIdentity() const { return without_identity_; }
  const TreeFolders& Folders() const;
  QString SourceLabel() const;
  const QString& StartupFolder() const { return startup_folder_; }
  QString BackupPath() const;
  // The files opened last, newest first.
  QStringList RecentFiles() const;
  CHelpWindow* HelpWindow() const { return help_window_; }

  CQuorvelLeftTreeView* TreeView() const { return tree_view_; }
  CQuorvelRightListView* RightView() const { return right_view_; }
  CDlgSavingMode* SavingDialog() const { return saving_dialog_.get(); }
  CDlgProgress* ScanProgress() const { return scan_progress_; }
  CDlgListFillProgress* SaveProgress() const { return save_progress_; }
  // The selected backup's engine session (an empty one when none is open).
  EngineSession& Session() { return selected_ ? selected_->engine() : idle_session_; }
  GridActions* Grid() const { return grid_actions_; }

  // How modal dialogs and the wizard are run; tests replace it to answer
  // them without a modal loop. Returns the dialog's result code.
  std::function<int(QDialog&)> run_modal;

  // The source label of a set: name + version label + "(" + date + ")".
  static QString SourceLabelOf(const api::BackupSet& set);
  static QString WithTrailingSlash(const QString& folder);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenusAndToolbar();
  void RebuildRecentMenu();
  void RememberRecent(const QString& path);
  void RestoreLayout();
  void SaveLayout();
  void UpdateTitle();
  // Scans one set into a new backup session; it joins the open backups when
  // its tree was filled whole.
  void ScanSet(const QString& backup_path, const QString& base, const api::BackupSet& set, std::int32_t scan_mode);
  void Select(BackupSession* backup);
  // The sets of the file being opened and the number of the one scanned.
  std::vector<api::BackupSet> scan_file_sets_;
  std::size_t scan_set_number_ = 0;
  // Every file of the backup being opened, and whether a lone stripe may be read.
  std::vector<std::string> scan_paths_;
  bool scan_lone_stripes_ = false;
  // The wizard's reading of those files' headers, reused by the scan.
  std::shared_ptr<const api::BackupFiles> scan_files_;
  // Marks the tables that lost data and tells the user what the backup
  // lacks (nothing when it is complete).
  void ReportCompleteness(BackupSession& backup);
  void ClearRightView();
  // What the after-save summary shows of a save that started.
  SaveSummary SummaryOf(const EngineSession::SaveOutcome& outcome, bool batch, bool stopped,
                        const QString& log_path) const;
  void SetBusy(bool busy) { busy_ = busy; }
  QDialog* OperationDialog() const;
  int RunModal(QDialog& dialog);
  template <typename Command>
  void RunPaging(Command command);

  std::vector<std::unique_ptr<BackupSession>> backups_;
  // The backup being opened, or the last one that failed to open.
  std::unique_ptr<BackupSession> attempt_;
  BackupSession* selected_ = nullptr;
  BackupSession* shown_ = nullptr;
  // The backup the running operation works on (its log takes a Stop).
  BackupSession* active_ = nullptr;
  EngineSession idle_session_;
  CQuorvelLeftTreeView* tree_view_ = nullptr;
  CQuorvelRightListView* right_view_ = nullptr;
  GridActions* grid_actions_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QMenu* recent_menu_ = nullptr;
  QAction* close_backup_ = nullptr;
  CHelpWindow* help_window_ = nullptr;
  QString wizard_backup_;  // filled into the next wizard
  std::unique_ptr<CDlgSavingMode> saving_dialog_;
  CDlgProgress* scan_progress_ = nullptr;
  CDlgListFillProgress* save_progress_ = nullptr;
  CDlgTempClean* temp_clean_ = nullptr;

  QString startup_folder_;
  bool stop_ = false;
  bool busy_ = false;
  bool saving_ = false;
  bool displaying_ = false;
  bool all_pages_corrupted_ = true;
  bool without_identity_ = false;
  int phase_count_ = 0;
  bool reopen_wizard_ = false;
  api::VersionFamily version_family_ = api::VersionFamily::kDetect;
  QElapsedTimer pump_clock_;
  static constexpr qint64 kPumpIntervalMs = 15;
};

}  // namespace vx::app
