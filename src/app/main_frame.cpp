#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/app_texts.h"
#include "app/connection_fields.h"
#include "app/grid_actions.h"
#include "app/help_window.h"
#include "app/prompts.h"
#include "app/qt_text.h"
#include "app/record_view.h"
#include "app/recovery_wizard.h"
#include "app/save_summary_dialog.h"
#include "app/saving_mode_dialog.h"
#include "app/table_pager.h"
#include "app/small_dialogs.h"
#include "support/file_manager.h"
#include "support/log_manager.h"
#include "support/scratch_folder.h"
#include "writers/incomplete_mark.h"

namespace vx::app {

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(Text(texts::kAppTitle));
  setMinimumSize(640, 400);
  startup_folder_ = WithTrailingSlash(QDir::currentPath());

  tree_view_ = new CQuorvelLeftTreeView(this);
  right_view_ = new CQuorvelRightListView(this);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->addWidget(tree_view_);
  splitter_->addWidget(right_view_);
  splitter_->setObjectName(QStringLiteral("mainSplitter"));
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setChildrenCollapsible(false);
  splitter_->setSizes({320, 900});
  setCentralWidget(splitter_);

  BuildMenusAndToolbar();
  statusBar()->showMessage(QString());
  RestoreLayout();

  saving_dialog_ = std::make_unique<CDlgSavingMode>(this);
  saving_dialog_->connect_request = [this] { return ConnectRequest(); };
  saving_dialog_->open_help_topic = [this](int id) { OpenHelpTopic(id); };

  scan_progress_ = new CDlgProgress(this);
  save_progress_ = new CDlgListFillProgress(this);
  temp_clean_ = new CDlgTempClean(this);
  scan_progress_->should_hide = [this] {
    const bool hidden_window = !isVisible() || isMinimized();
    return !saving_ && !displaying_ && (hidden_window || !busy_);
  };
  save_progress_->should_hide = [this] { return saving_ && (!isVisible() || isMinimized()); };
  connect(scan_progress_, &ProgressDialogBase::stopRequested, this, &CMainFrame::OnStopRequest);
  connect(save_progress_, &ProgressDialogBase::stopRequested, this, &CMainFrame::OnStopRequest);

  connect(tree_view_->Tree(), &CTreeCtrlCustom::showObject, this,
          [this](QTreeWidgetItem* item) { ShowObject(item, false); });
  connect(right_view_, &CQuorvelRightListView::nextPageRequested, this, &CMainFrame::OnNextPage);
  connect(right_view_, &CQuorvelRightListView::previousPageRequested, this, &CMainFrame::OnPreviousPage);
  connect(right_view_, &CQuorvelRightListView::refreshRequested, this, &CMainFrame::OnRefreshPage);
  connect(right_view_, &CQuorvelRightListView::stopRequested, this, &CMainFrame::OnStopRequest);
  connect(right_view_, &CQuorvelRightListView::sortRequested, this, &CMainFrame::OnSortRequest);
  connect(right_view_, &CQuorvelRightListView::filterRequested, this, &CMainFrame::OnFilterRequest);
  connect(tree_view_->Tree(), &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (BackupSession* backup = BackupOf(item)) Select(backup);
  });
  grid_actions_ = new GridActions(*right_view_, [this] { return shown_ ? &shown_->engine() : nullptr; }, this);
  grid_actions_->run_modal = [this](QDialog& dialog) { return RunModal(dialog); };
  grid_actions_->show_status = [this](const QString& text) { statusBar()->showMessage(text); };

}

CMainFrame::~CMainFrame() {
  // The tree outlives this object's members: its signals must not reach
  // the backup list once it is gone.
  tree_view_->Tree()->disconnect(this);
  shown_ = selected_ = active_ = nullptr;
  backups_.clear();
  attempt_.reset();
}

BackupSession* CMainFrame::BackupOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  while (item->parent()) item = item->parent();
  for (const auto& backup : backups_)
    if (backup->root == item) return backup.get();
  return nullptr;
}

void CMainFrame::Select(BackupSession* backup) {
  selected_ = backup;
  UpdateTitle();
}

QString CMainFrame::ScratchFolderPath() const { return selected_ ? selected_->scratch() : QString(); }

QString CMainFrame::OpeningScratchPath() const { return attempt_ ? attempt_->scratch() : QString(); }

const TreeFolders& CMainFrame::Folders() const {
  static const TreeFolders kNone;
  return selected_ ? selected_->folders : kNone;
}

QString CMainFrame::SourceLabel() const { return selected_ ? selected_->source_label : QString(); }

QString CMainFrame::BackupPath() const { return selected_ ? selected_->backup_path : QString(); }

QString CMainFrame::WithTrailingSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void CMainFrame::BuildMenusAndToolbar() {
  QStyle* s = style();
  auto* open = new QAction(s->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Open"), this);
  open->setStatusTip(Text(texts::kTipOpen));
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  auto* save = new QAction(s->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"), this);
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  auto* help = new QAction(s->standardIcon(QStyle::SP_DialogHelpButton), QStringLiteral("Help"), this);
  help->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_H), QKeySequence(Qt::Key_F1)});
  for (QAction* a : {open, save, help}) a->setShortcutContext(Qt::ApplicationShortcut);
  connect(open, &QAction::triggered, this, &CMainFrame::OnOpen);
  connect(save, &QAction::triggered, this, &CMainFrame::OnSave);
  connect(help, &QAction::triggered, this, &CMainFrame::OnHelp);

  toolbar_ = addToolBar(QStringLiteral("Standard"));
  toolbar_->setMovable(false);
  toolbar_->addAction(open);
  toolbar_->addAction(save);
  toolbar_->addSeparator();
  toolbar_->addAction(help);

  QMenu* file = menuBar()->addMenu(Text(texts::kMenuFile));
  QAction* open_more = file->addAction(Text(texts::kCmdOpen));
  open_more->setStatusTip(Text(texts::kTipOpen));
  connect(open_more, &QAction::triggered, this, &CMainFrame::OnOpen);
  recent_menu_ = file->addMenu(Text(texts::kCmdOpenRecent));
  RebuildRecentMenu();
  connect(file->addAction(Text(texts::kCmdSave)), &QAction::triggered, this, &CMainFrame::OnSave);
  close_backup_ = file->addAction(Text(texts::kCmdCloseBackup));
  close_backup_->setStatusTip(Text(texts::kTipCloseBackup));
  close_backup_->setEnabled(false);
  connect(close_backup_, &QAction::triggered, this, &CMainFrame::OnCloseBackup);
  file->addSeparator();
  connect(file->addAction(Text(texts::kCmdExit)), &QAction::triggered, this, &QWidget::close);
  QMenu* tools = menuBar()->addMenu(Text(texts::kMenuTools));
  connect(tools->addAction(Text(texts::kCmdOptions)), &QAction::triggered, this, &CMainFrame::OnOptions);
  QMenu* help_menu = menuBar()->addMenu(Text(texts::kMenuHelp));
  connect(help_menu->addAction(Text(texts::kCmdHelp)), &QAction::triggered, this, &CMainFrame::OnHelp);
  QAction* homepage = help_menu->addAction(Text(texts::kCmdHomepage));
  homepage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  homepage->setShortcutContext(Qt::ApplicationShortcut);
  connect(homepage, &QAction::triggered, this, &CMainFrame::OnHomepage);
  help_menu->addSeparator();
  connect(help_menu->addAction(Text(texts::kCmdAbout)), &QAction::triggered, this, &CMainFrame::OnAbout);

  // Clicks on the menu bar and toolbar are dropped while a long operation
  // pumps events, so no second operation can start.
  menuBar()->installEventFilter(this);
  toolbar_->installEventFilter(this);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (busy_ && (watched == menuBar() || watched == toolbar_)) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: return true;
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- layout and recent files

namespace {
constexpr int kRecentFiles = 8;
const QString kRecentKey = QStringLiteral("RecentFiles");
const QString kGeometryKey = QStringLiteral("MainWindow/Geometry");
const QString kSplitterKey = QStringLiteral("MainWindow/Splitter");
}  // namespace

void CMainFrame::RestoreLayout() {
  const QSettings settings;
  const QByteArray splitter = settings.value(kSplitterKey).toByteArray();
  if (!splitter.isEmpty()) splitter_->restoreState(splitter);
  const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void CMainFrame::SaveLayout() {
  QSettings settings;
  settings.setValue(kSplitterKey, splitter_->saveState());
  settings.setValue(kGeometryKey, saveGeometry());
}

QStringList CMainFrame::RecentFiles() const { return QSettings().value(kRecentKey).toStringList(); }

void CMainFrame::RememberRecent(const QString& path) {
  QStringList files = RecentFiles();
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kRecentFiles) files.removeLast();
  QSettings().setValue(kRecentKey, files);
  RebuildRecentMenu();
}

void CMainFrame::RebuildRecentMenu() {
  if (!recent_menu_) return;
  recent_menu_->clear();
  const QStringList files = RecentFiles();
  int number = 1;
  for (const QString& path : files) {
    QAction* a = recent_menu_->addAction(QStringLiteral("&%1 %2").arg(number++).arg(path));
    connect(a, &QAction::triggered, this, [this, path] { OpenFile(path); });
  }
  if (!files.isEmpty()) recent_menu_->addSeparator();
  QAction* clear = recent_menu_->addAction(Text(texts::kCmdClearRecent));
  clear->setEnabled(!files.isEmpty());
  connect(clear, &QAction::triggered, this, [this] {
    QSettings().remove(kRecentKey);
    RebuildRecentMenu();
  });
}

void CMainFrame::UpdateTitle() {
  if (close_backup_) close_backup_->setEnabled(selected_ != nullptr);
  const QString title = Text(texts::kAppTitle);
  if (!selected_ || selected_->backup_path.isEmpty()) {
    setWindowTitle(title);
    return;
  }
  // With several open, the set's label tells two sets of one file apart.
  const QString name = QFileInfo(selected_->backup_path).fileName();
  setWindowTitle(backups_.size() > 1 ? QStringLiteral("%1 [%2] \u2014 %3").arg(name, selected_->source_label, title)
                                     : QStringLiteral("%1 \u2014 %2").arg(name, title));
}

int CMainFrame::RunModal(QDialog& dialog) { return run_modal ? run_modal(dialog) : dialog.exec(); }

bool CMainFrame::PumpAndCheckStop() {
  // The engine asks before every page and row; pumping a few times per
  // frame keeps the window painted and Stop answered without slowing the
  // loops down to the event loop's pace.
  if (!pump_clock_.isValid() || pump_clock_.elapsed() >= kPumpIntervalMs) {
    pump_clock_.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return stop_;
}

QString CMainFrame::SourceLabelOf(const api::BackupSet& set) {
  return FromStd(set.set_name) + FromStd(api::DatabaseVersionLabel(set.version)) + QLatin1Char('(') +
         FromStd(set.date_text) + QLatin1Char(')');
}

void CMainFrame::ClearRightView() {
  right_view_->ClearAll();
  right_view_->ResetPaging();
}

// ---------------------------------------------------------------- Open

void CMainFrame::OpenFile(const QString& backup_path) {
  wizard_backup_ = backup_path;
  OnOpen();
  wizard_backup_.clear();
}

void CMainFrame::OnOpen() {
  if (busy_) return;  // a second operation never starts while one runs
  // The backups already open stay: this one is added beside them.
  CWSBKPRecovery wizard(this);
  if (!wizard_backup_.isEmpty()) wizard.SourcePage()->BackupEdit()->setText(wizard_backup_);
  if (RunModal(wizard) != QDialog::Accepted) return;

  QCoreApplication::processEvents();
  stop_ = false;
  tree_view_->setEnabled(false);
  SetBusy(true);

  const QString backup_path = wizard.BackupPath();
  QString base = wizard.TempFolder();
  if (base.isEmpty()) {
    // An empty temporary-folder field still needs a scratch folder: use one
    // under the system's temporary folder.
    base = FromStd(ScratchFolder::BaseFor(ToStd(QDir::tempPath())));
    CFileManager().CreateFolderPath(ToStd(base));
  }
  // The last failed Open's folder goes, and whatever an earlier run left
  // in the base; the open backups' folders stay.
  attempt_.reset();
  QStringList in_use;
  for (const auto& backup : backups_) in_use << backup->scratch();
  BackupSession::RemoveLeftovers(base, in_use);

  version_family_ = wizard.VersionFamily();
  statusBar()->showMessage(Text(texts::kReading).arg(QFileInfo(backup_path).fileName()));
  scan_file_sets_ = wizard.Sets();
  scan_paths_.clear();
  for (const QString& path : wizard.BackupPaths()) scan_paths_.push_back(ToStd(path));
  scan_lone_stripes_ = wizard.ReadLoneStripes();
  scan_files_ = wizard.SharedFiles();
  const std::size_t open_before = backups_.size();
  for (std::size_t k = 0; k < wizard.Sets().size(); ++k) {
    const api::BackupSet& set = wizard.Sets()[k];
    if (set.selected != 1) continue;
    scan_set_number_ = k + 1;
    ScanSet(backup_path, base, set, wizard.AdvancedScan());
    if (stop_) break;
  }
  active_ = nullptr;

  tree_view_->setEnabled(true);
  right_view_->Grid()->setEnabled(true);
  SetBusy(false);
  if (stop_) {
    if (attempt_) attempt_->engine().CloseSource();
    statusBar()->clearMessage();
    Prompts::Inform(this, Text(texts::kUserAborted));
  } else if (backups_.size() > open_before) {
    RememberRecent(backup_path);
    const BackupSession& opened = *backups_.back();
    const int tables = opened.folders.tables->childCount();
    int others = 0;
    for (QTreeWidgetItem* folder : {opened.folders.views, opened.folders.procedures, opened.folders.defaults,
                                    opened.folders.rules, opened.folders.triggers, opened.folders.functions})
      others += folder ? folder->childCount() : 0;
    statusBar()->showMessage(Text(texts::kOpened).arg(opened.source_label).arg(tables).arg(others));
  } else {
    statusBar()->clearMessage();
  }
  UpdateTitle();
  if (reopen_wizard_) {
    reopen_wizard_ = false;
    QTimer::singleShot(0, this, &CMainFrame::OnOpen);
  }
}

void CMainFrame::ScanSet(const QString& backup_path, const QString& base, const api::BackupSet& set,
                         std::int32_t scan_mode) {
  // A set before this one that did not open leaves its folder to this one.
  attempt_.reset();
  attempt_ = std::make_unique<BackupSession>(base, BackupSession::NewScratchFolder(base));
  BackupSession& backup = *attempt_;
  active_ = &backup;
  backup.backup_path = backup_path;
  backup.source_label = SourceLabelOf(set);
  EngineSession& session = backup.engine();
  session.progress = [this] { return PumpAndCheckStop(); };
  session.phase_start = [this](std::int64_t low, std::int64_t high) { StartPhase(low, high); };
  session.phase_step = [this] { StepPhase(); };

  scan_progress_->SetText(Text(texts::kPhaseObjects));
  scan_progress_->Bar()->setValue(0);
  scan_progress_->show();
  QCoreApplication::processEvents();
  phase_count_ = 0;

  ScanRequest request;
  request.backup_path = ToStd(backup_path);
  request.scratch_folder = ToStd(backup.scratch());
  request.set = set;
  request.file_sets = scan_file_sets_;
  request.set_number = scan_set_number_;
  request.backup_paths = scan_paths_;
  request.allow_missing_stripes = scan_lone_stripes_;
  request.files = scan_files_;
  request.display_name = ToStd(backup.source_label);
  request.scan_mode = scan_mode != 0 ? api::ScanMode::kAdvanced : api::ScanMode::kStandard;
  request.all_pages_corrupted = all_pages_corrupted_;
  request.version_family = version_family_;
  const api::Status status = session.RunScan(request);

  if (!status.ok()) {
    // A user stop is told once Open ends.
    if (!status.IsStopped() && !status.message().empty()) Prompts::Inform(this, FromStd(status.message()));
  } else if (!stop_) {
    if (!session.HasObjects()) {
      Prompts::Inform(this, Text(texts::kNoObjects));
    } else {
      std::string system_schema;
      const auto scope = session.EnterScratch();
      backup.folders = tree_view_->Fill(session.Catalog(), backup.source_label,
                                        [this] { return PumpAndCheckStop(); }, &system_schema);
      // Folders hang under the source's second-level item, under its root.
      backup.root = backup.folders.tables ? backup.folders.tables->parent()->parent() : nullptr;
      session.SetSystemTableSchema(system_schema);
      if (!stop_) ReportCompleteness(backup);
    }
  }
  if (stop_ || !backup.folders.tables) {
    // A tree filled in part is no way to browse a backup.
    delete backup.root;
    backup.root = nullptr;
    backup.folders = TreeFolders{};
  } else {
    backups_.push_back(std::move(attempt_));
    Select(backups_.back().get());
  }
  QCoreApplication::processEvents();
  scan_progress_->hide();
  QCoreApplication::processEvents();
  // The wizard opens again once this Open has finished (it would be refused
  // while busy).
  if (status.code() == api::StatusCode::kVersionUnknown) reopen_wizard_ = true;
}

void CMainFrame::ReportCompleteness(BackupSession& backup) {
  const std::vector<api::TableCompleteness> tables = backup.engine().CheckTables();
  const int marked = CQuorvelLeftTreeView::MarkIncompleteTables(backup.folders, tables);
  const std::vector<std::string> missing = backup.engine().MissingParts();
  if (marked == 0 && missing.empty()) return;
  // The same lines the command line prints for these facts.
  QStringList lines{Text(texts::kIncompleteReport).arg(backup.source_label)};
  for (const std::string& part : missing) lines << FromStd(part);
  constexpr int kListed = 20;
  int listed = 0;
  for (const api::TableCompleteness& t : tables) {
    if (t.Complete()) continue;
    if (listed++ < kListed) lines << FromStd(api::IncompleteTableLine(t));
  }
  if (listed > kListed) lines << Text(texts::kIncompleteMore).arg(listed - kListed);
  // Counted as the tree shows them (the server's own tables sit apart).
  if (marked != 0) lines << Text(texts::kIncompleteTables).arg(marked).arg(backup.folders.tables->childCount());
  Prompts::Inform(this, lines.join(QLatin1Char('\n')), Prompts::Icon::Warning);
}

void CMainFrame::StartPhase(qint64 low, qint64 high) {
  const QString phase = Text(phase_count_ % 2 == 0 ? texts::kPhaseObjects : texts::kPhaseColumns);
  scan_progress_->SetText(phase);
  const QString file = active_ ? QFileInfo(active_->backup_path).fileName() : QString();
  statusBar()->showMessage(QStringLiteral("%1: %2...").arg(file, phase));
  ++phase_count_;
  scan_progress_->SetRange(low, high);
}

void CMainFrame::StepPhase() { scan_progress_->Step(); }

// ---------------------------------------------------------------- object display

void CMainFrame::ShowObject(QTreeWidgetItem* item, bool select) {
  BackupSession* backup = BackupOf(item);
  if (!item || !backup || busy_) return;
  right_view_->ResetPaging();
  SetBusy(true);
  displaying_ = true;
  CTreeCtrlCustom* tree = tree_view_->Tree();
  if (select) {
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    tree->setCurrentItem(item);
    tree->viewport()->update();
  }
  right_view_->ScriptView()->clear();
  tree_view_->setEnabled(false);
  stop_ = false;
  right_view_->ClearAll();

  // The other backup's table, shown until now, lets its rows go.
  if (shown_ && shown_ != backup) shown_->engine().ForgetShown();
  shown_ = backup;
  active_ = backup;
  Select(backup);
  EngineSession& session = backup->engine();
  QString table;
  const api::TreeKind kind = CQuorvelLeftTreeView::KindOf(item, &table);
  session.ShowObject(api::TreeEntry{ToStd(item->text(0)), kind, ToStd(table)}, *right_view_);
  active_ = nullptr;
  if (kind == api::TreeKind::kTable && !session.ShownTable().empty())
    statusBar()->showMessage(Text(texts::kShowingTable).arg(FromStd(session.ShownTable()), right_view_->CountLabelText()));
  else
    statusBar()->showMessage(item->text(0));

  tree_view_->setEnabled(true);
  tree_view_->Tree()->setFocus();
  right_view_->Grid()->setEnabled(true);
  SetBusy(false);
  displaying_ = false;
}

template <typename Command>
void CMainFrame::RunPaging(Command command) {
  if (busy_ || !shown_) return;
  EngineSession& session = shown_->engine();
  // The pager is reached past the session too (filters): its scratch folder.
  const auto scope = session.EnterScratch();
  active_ = shown_;
  SetBusy(true);
  displaying_ = true;
  tree_view_->setEnabled(false);
  stop_ = false;
  right_view_->ClearRows();
  command(session, *right_view_);
  tree_view_->setEnabled(true);
  SetBusy(false);
  displaying_ = false;
  active_ = nullptr;
  // A page of an unsorted table is no longer in the order its arrow shows.
  if (!session.GridSorted()) right_view_->SetSortIndicator(-1, Qt::AscendingOrder);
  const QString table = FromStd(session.ShownTable());
  if (!table.isEmpty()) statusBar()->showMessage(Text(texts::kShowingTable).arg(table, right_view_->CountLabelText()));
}

void CMainFrame::OnSortRequest(int column, Qt::SortOrder order) {
  if (busy_ || !shown_ || column < 0 || column >= right_view_->Grid()->columnCount()) return;
  const QTableWidgetItem* heading = right_view_->Grid()->horizontalHeaderItem(column);
  const QString table = FromStd(shown_->engine().ShownTable());
  statusBar()->showMessage(Text(texts::kSorting).arg(table, heading ? heading->text() : QString()));
  bool whole = false;
  RunPaging([&](EngineSession& s, DisplayTarget& t) { whole = s.SortGrid(column, order == Qt::AscendingOrder, t); });
  if (!whole) {
    // The page's rows were cleared for the read: show the page again and
    // sort what it holds.
    if (right_view_->RowCount() == 0) RunPaging([](EngineSession& s, DisplayTarget& t) { s.RefreshGridPage(t); });
    right_view_->SortByColumn(column, order);
    statusBar()->showMessage(Text(texts::kPageSortOnly).arg(table));
  } else {
    statusBar()->showMessage(Text(texts::kShowingTable).arg(table, right_view_->CountLabelText()));
  }
  right_view_->SetSortIndicator(column, order);
}

void CMainFrame::OnFilterRequest() {
  if (busy_) return;
  const RowFilter filter = right_view_->CurrentFilter();
  TablePager* pager = shown_ ? shown_->engine().ShownPager() : nullptr;
  bool whole = false;
  if (pager) RunPaging([&](EngineSession&, DisplayTarget& t) { whole = pager->Filter(filter, t); });
  if (!whole) {
    // Too large to read whole: the page's own rows are filtered.
    if (pager && right_view_->RowCount() == 0) RunPaging([](EngineSession& s, DisplayTarget& t) { s.RefreshGridPage(t); });
    right_view_->FilterPage(filter);
  }
}

void CMainFrame::OnNextPage() {
  RunPaging([](EngineSession& s, DisplayTarget& t) { s.NextGridPage(t); });
}
void CMainFrame::OnPreviousPage() {
  RunPaging([](EngineSession& s, DisplayTarget& t) { s.PreviousGridPage(t); });
}
void CMainFrame::OnRefreshPage() {
  RunPaging([](EngineSession& s, DisplayTarget& t) { s.RefreshGridPage(t); });
}

void CMainFrame::OnStopRequest() {
  stop_ = true;
  // The log of the backup the stopped operation works on.
  if (!active_ || active_->scratch().isEmpty()) return;
  const auto scope = active_->engine().EnterScratch();
  CLogManager().AppendLine(CLogManager::ErrorLogPath(), texts::kProcessAborted);
}

// ---------------------------------------------------------------- Save

bool CMainFrame::ConnectRequest() {
  if (!selected_ || !selected_->engine().HasDatabase()) return false;
  const SavingFields& f = saving_dialog_->Fields();
  ConnectionFields fields{ToStd(f.server), ToStd(f.database), ToStd(f.user), ToStd(f.password),
                          f.authentication == 1};
  std::string error;
  const bool open = selected_->engine().Connect(fields, error);
  std::fill(fields.password.begin(), fields.password.end(), '\0');
  if (open) return true;
  const ST_ConnectionParams params = ConnectionParamsOf({ToStd(f.server), {}, {}, {}, false});
  QString text = Text(texts::kConnectFailed)
                     .arg(FromStd(params.server))
                     .arg(params.port ? QString::number(*params.port) : QStringLiteral("1433"));
  // The driver's own words come last, for whoever runs the server.
  if (!error.empty()) text += Text(texts::kConnectDetail).arg(FromStd(error));
  Prompts::Inform(this, text);
  return false;
}

void CMainFrame::OnSave() {
  if (busy_) return;
  // The selected item's backup is saved: the ticks under its root.
  BackupSession* backup = selected_;
  if (!backup || !backup->folders.tables) {
    Prompts::Inform(this, Text(texts::kNoDatabase));
    return;
  }
  const std::vector<api::TreeEntry> entries = CQuorvelLeftTreeView::CollectChecked(backup->folders);
  if (entries.empty()) {
    Prompts::Inform(this, Text(texts::kSelectObjects));
    return;
  }
  EngineSession& session = backup->engine();
  if (session.HasDatabase()) session.BeginSave(without_identity_);

  saving_dialog_->LoadFields();
  if (RunModal(*saving_dialog_) == QDialog::Accepted) {
    const bool batch = saving_dialog_->Fields().mode == CDlgSavingMode::kModeBatchFile;
    tree_view_->setEnabled(false);
    save_progress_->show();
    SetBusy(true);
    saving_ = true;
    stop_ = false;
    active_ = backup;
    const auto scope = session.EnterScratch();
    // No pumping before the save starts: it deletes the previous error log
    // first, and a Stop pressed before that would lose its line.
    const EngineSession::SaveOutcome outcome =
        batch ? session.SaveBatch(entries, ToStd(saving_dialog_->Fields().folder)) : session.SaveLive(entries);
    active_ = nullptr;
    const QString log_path = backup->scratch().isEmpty() ? QString() : FromStd(CLogManager::ErrorLogPath());
    if (!outcome.started && !log_path.isEmpty()) {
      // Nothing was written: the log says why instead of a success text.
      CLogManager().AppendLine(ToStd(log_path), ToStd(batch ? saving_dialog_->Fields().folder
                                                            : saving_dialog_->Fields().server) +
                                                    ":  " + texts::kNothingSaved);
    }
    const bool stopped = stop_ && outcome.started;
    // A stopped batch save is marked partial as the command line marks it.
    if (stopped && batch && !MarkIncomplete(outcome.output_folder, texts::kStoppedBy) && !log_path.isEmpty())
      CLogManager().AppendLine(ToStd(log_path), outcome.output_folder + ":  the " + kIncompleteFile +
                                                    " mark could not be written");
    tree_view_->setEnabled(true);
    save_progress_->hide();
    SetBusy(false);
    saving_ = false;

    if (!outcome.started) {
      CDlgErrorLog log(log_path, this);
      RunModal(log);
    } else {
      CDlgSaveSummary summary(SummaryOf(outcome, batch, stopped, log_path), this);
      RunModal(summary);
    }
  }
  session.EndSave();
}

SaveSummary CMainFrame::SummaryOf(const EngineSession::SaveOutcome& outcome, bool batch, bool stopped,
                                  const QString& log_path) const {
  SaveSummary s;
  s.live = !batch;
  s.stopped = stopped;
  const SavingFields& f = saving_dialog_->Fields();
  s.destination = batch ? FromStd(outcome.output_folder) : Text(texts::kLiveDestination).arg(f.database, f.server);
  if (batch) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = outcome.output_folder;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (!it->is_directory(ec)) s.files << FromStd(it->path().lexically_relative(root).string());
    s.files.sort();
  }
  s.tables = static_cast<int>(outcome.tables);
  s.rows = outcome.rows;
  for (const std::string& line : outcome.incomplete) s.failures << FromStd(line);
  // The log as the save left it, with the lines written after it (the mark).
  s.log_text = log_path.isEmpty() ? FromStd(outcome.log_text) : FromStd(CLogManager::ReadForDisplay(ToStd(log_path)));
  return s;
}

void CMainFrame::OnCloseBackup() {
  if (busy_ || !selected_) return;
  const auto at = std::find_if(backups_.begin(), backups_.end(),
                               [this](const auto& backup) { return backup.get() == selected_; });
  if (at == backups_.end()) return;
  // Out of the list first: the tree's new current item must not lead back to it.
  std::unique_ptr<BackupSession> closing = std::move(*at);
  backups_.erase(at);
  selected_ = nullptr;
  if (shown_ == closing.get()) {
    shown_ = nullptr;
    ClearRightView();
  }
  delete closing->root;
  closing->root = nullptr;
  // Its database closes and its scratch folder goes; the others' stay.
  closing.reset();
  BackupSession* next = BackupOf(tree_view_->Tree()->currentItem());
  if (!next && !backups_.empty()) next = backups_.back().get();
  Select(next);
  statusBar()->clearMessage();
}

// ---------------------------------------------------------------- options, help

void CMainFrame::OnOptions() {
  CDialogOptions dialog(all_pages_corrupted_, without_identity_, this);
  if (RunModal(dialog) != QDialog::Accepted) return;
  all_pages_corrupted_ = dialog.AllPagesCorrupted();
  without_identity_ = dialog.WithoutIdentity();
}

void CMainFrame::ShowHelp(const QString& anchor) {
  if (!help_window_) help_window_ = new CHelpWindow(this);
  help_window_->ShowTopic(anchor);
  help_window_->show();
  help_window_->raise();
  help_window_->activateWindow();
}

void CMainFrame::OnHelp() { ShowHelp(QString()); }

void CMainFrame::OpenHelpTopic(int map_id) {
  ShowHelp(map_id == CDlgSavingMode::kHelpTopic ? QString::fromLatin1(CHelpWindow::kTopicSaving) : QString());
}

void CMainFrame::OnHomepage() { QDesktopServices::openUrl(QUrl(Text(texts::kHomepage))); }

void CMainFrame::OnAbout() {
  QMessageBox::about(this, Text(texts::kCmdAbout).remove(QLatin1Char('&')).remove(QStringLiteral("...")),
                     QStringLiteral("<b>%1</b><p>Version %2</p><p>Reads SQL Server backup files without a server.</p>")
                         .arg(Text(texts::kAppTitle).toHtmlEscaped(),
                              QCoreApplication::applicationVersion().toHtmlEscaped()));
}

// ---------------------------------------------------------------- window life

QDialog* CMainFrame::OperationDialog() const {
  if (saving_) return save_progress_;
  if (displaying_) return nullptr;
  return scan_progress_;
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !busy_) return;
  QDialog* dialog = OperationDialog();
  if (!dialog) return;
  if (isMinimized()) {
    dialog->hide();
  } else if (isVisible() && !stop_) {
    dialog->show();
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (busy_) {
    Prompts::Inform(this, Text(texts::kStopFirst));
    event->ignore();
    return;
  }
  if (!Prompts::AskYesNo(this, Text(texts::kCloseQuestion))) {
    event->ignore();
    return;
  }
  SaveLayout();
  temp_clean_->show();
  QCoreApplication::processEvents();
  // Every backup closes its database and removes its scratch folder.
  shown_ = selected_ = nullptr;
  ClearRightView();
  for (const auto& backup : backups_) {
    delete backup->root;
    backup->root = nullptr;
  }
  backups_.clear();
  attempt_.reset();
  UpdateTitle();
  temp_clean_->hide();
  event->accept();
}

}  // namespace vx::app
