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
  grid_actions_ = new GridActions(*right_view_, session_, this);
  grid_actions_->run_modal = [this](QDialog& dialog) { return RunModal(dialog); };
  grid_actions_->show_status = [this](const QString& text) { statusBar()->showMessage(text); };

  session_.progress = [this] { return PumpAndCheckStop(); };
  session_.phase_start = [this](std::int64_t low, std::int64_t high) { StartPhase(low, high); };
  session_.phase_step = [this] { StepPhase(); };
}

CMainFrame::~CMainFrame() = default;

QString CMainFrame::WithTrailingSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void CMainFrame::BuildMenusAndToolbar() {
  QStyle* s = style();
  auto* open = new QAction(s->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Open"), this);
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
  connect(file->addAction(Text(texts::kCmdOpen)), &QAction::triggered, this, &CMainFrame::OnOpen);
  recent_menu_ = file->addMenu(Text(texts::kCmdOpenRecent));
  RebuildRecentMenu();
  connect(file->addAction(Text(texts::kCmdSave)), &QAction::triggered, this, &CMainFrame::OnSave);
  close_backup_ = file->addAction(Text(texts::kCmdCloseBackup));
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
  if (close_backup_) close_backup_->setEnabled(folders_.tables != nullptr);
  const QString title = Text(texts::kAppTitle);
  setWindowTitle(folders_.tables && !backup_path_.isEmpty()
                     ? QStringLiteral("%1 \u2014 %2").arg(QFileInfo(backup_path_).fileName(), title)
                     : title);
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

void CMainFrame::ClearViews() {
  tree_view_->Tree()->clear();
  folders_ = TreeFolders{};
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
  // One backup is open at a time: opening another closes it.
  if (folders_.tables && !Prompts::AskYesNo(this, Text(texts::kReplaceQuestion).arg(source_label_))) return;
  CWSBKPRecovery wizard(this);
  if (!wizard_backup_.isEmpty()) wizard.SourcePage()->BackupEdit()->setText(wizard_backup_);
  if (RunModal(wizard) != QDialog::Accepted) return;

  QCoreApplication::processEvents();
  stop_ = false;
  ClearViews();
  QCoreApplication::processEvents();
  tree_view_->setEnabled(false);
  SetBusy(true);

  backup_path_ = wizard.BackupPath();
  QString scratch = wizard.TempFolder();
  if (scratch.isEmpty()) {
    // An empty temporary-folder field still needs a scratch folder: use one
    // under the system's temporary folder.
    scratch = FromStd(ScratchFolder::BaseFor(ToStd(QDir::tempPath())));
    const CFileManager files;
    files.DeleteFolderTree(ToStd(scratch));
    files.CreateFolderPath(ToStd(scratch));
  }
  version_family_ = wizard.VersionFamily();
  statusBar()->showMessage(Text(texts::kReading).arg(QFileInfo(backup_path_).fileName()));
  scan_file_sets_ = wizard.Sets();
  scan_paths_.clear();
  for (const QString& path : wizard.BackupPaths()) scan_paths_.push_back(ToStd(path));
  scan_lone_stripes_ = wizard.ReadLoneStripes();
  scan_files_ = wizard.SharedFiles();
  for (std::size_t k = 0; k < wizard.Sets().size(); ++k) {
    const api::BackupSet& set = wizard.Sets()[k];
    if (set.selected != 1) continue;
    scan_set_number_ = k + 1;
    ScanSet(backup_path_, scratch, set, wizard.AdvancedScan());
    if (stop_) break;
  }

  tree_view_->setEnabled(true);
  right_view_->Grid()->setEnabled(true);
  // Nothing is shown until the user picks an object in the tree.
  right_view_->ShowGrid();
  right_view_->ResetPaging();
  SetBusy(false);
  if (stop_) {
    ClearViews();
    session_.CloseSource();
    statusBar()->clearMessage();
    Prompts::Inform(this, Text(texts::kUserAborted));
  } else if (folders_.tables) {
    RememberRecent(backup_path_);
    const int tables = folders_.tables->childCount();
    int others = 0;
    for (QTreeWidgetItem* folder : {folders_.views, folders_.procedures, folders_.defaults, folders_.rules,
                                    folders_.triggers, folders_.functions})
      others += folder ? folder->childCount() : 0;
    statusBar()->showMessage(Text(texts::kOpened).arg(source_label_).arg(tables).arg(others));
  } else {
    statusBar()->clearMessage();
  }
  UpdateTitle();
  if (reopen_wizard_) {
    reopen_wizard_ = false;
    QTimer::singleShot(0, this, &CMainFrame::OnOpen);
  }
}

void CMainFrame::ScanSet(const QString& backup_path, const QString& scratch, const api::BackupSet& set,
                         std::int32_t scan_mode) {
  source_label_ = SourceLabelOf(set);
  scan_progress_->SetText(Text(texts::kPhaseObjects));
  scan_progress_->Bar()->setValue(0);
  scan_progress_->show();
  QCoreApplication::processEvents();

  const CFileManager files;
  // A stopped scan has already dropped its database, but its scratch files
  // are still there.
  if (session_.HasDatabase() || !scratch_path_.isEmpty()) {
    session_.Reset();
    if (!scratch_path_.isEmpty()) {
      files.DeleteFolderTree(ToStd(scratch_path_));
      files.CreateFolderPath(ToStd(scratch_path_));
    }
  }
  scratch_path_ = scratch;
  ScratchFolder::Set(ToStd(scratch_path_));
  phase_count_ = 0;

  ScanRequest request;
  request.backup_path = ToStd(backup_path);
  request.scratch_folder = ToStd(scratch);
  request.set = set;
  request.file_sets = scan_file_sets_;
  request.set_number = scan_set_number_;
  request.backup_paths = scan_paths_;
  request.allow_missing_stripes = scan_lone_stripes_;
  request.files = scan_files_;
  request.display_name = ToStd(source_label_);
  request.scan_mode = scan_mode != 0 ? api::ScanMode::kAdvanced : api::ScanMode::kStandard;
  request.all_pages_corrupted = all_pages_corrupted_;
  request.version_family = version_family_;
  const api::Status status = session_.RunScan(request);

  if (!status.ok()) {
    // A user stop is told once Open ends.
    if (!status.IsStopped() && !status.message().empty()) Prompts::Inform(this, FromStd(status.message()));
  } else if (!stop_) {
    if (!session_.HasObjects()) {
      Prompts::Inform(this, Text(texts::kNoObjects));
    } else {
      std::string system_schema;
      folders_ = tree_view_->Fill(session_.Catalog(), source_label_, [this] { return PumpAndCheckStop(); },
                                  &system_schema);
      session_.SetSystemTableSchema(system_schema);
      if (!stop_) ReportCompleteness();
    }
  }
  QCoreApplication::processEvents();
  scan_progress_->hide();
  QCoreApplication::processEvents();
  // The wizard opens again once this Open has finished (it would be refused
  // while busy).
  if (status.code() == api::StatusCode::kVersionUnknown) reopen_wizard_ = true;
}

void CMainFrame::ReportCompleteness() {
  const std::vector<api::TableCompleteness> tables = session_.CheckTables();
  const int marked = CQuorvelLeftTreeView::MarkIncompleteTables(folders_, tables);
  const std::vector<std::string> missing = session_.MissingParts();
  if (marked == 0 && missing.empty()) return;
  // The same lines the command line prints for these facts.
  QStringList lines{Text(texts::kIncompleteReport).arg(source_label_)};
  for (const std::string& part : missing) lines << FromStd(part);
  constexpr int kListed = 20;
  int listed = 0;
  for (const api::TableCompleteness& t : tables) {
    if (t.Complete()) continue;
    if (listed++ < kListed) lines << FromStd(api::IncompleteTableLine(t));
  }
  if (listed > kListed) lines << Text(texts::kIncompleteMore).arg(listed - kListed);
  // Counted as the tree shows them (the server's own tables sit apart).
  if (marked != 0) lines << Text(texts::kIncompleteTables).arg(marked).arg(folders_.tables->childCount());
  Prompts::Inform(this, lines.join(QLatin1Char('\n')), Prompts::Icon::Warning);
}

void CMainFrame::StartPhase(qint64 low, qint64 high) {
  const QString phase = Text(phase_count_ % 2 == 0 ? texts::kPhaseObjects : texts::kPhaseColumns);
  scan_progress_->SetText(phase);
  statusBar()->showMessage(QStringLiteral("%1: %2...").arg(QFileInfo(backup_path_).fileName(), phase));
  ++phase_count_;
  scan_progress_->SetRange(low, high);
}

void CMainFrame::StepPhase() { scan_progress_->Step(); }

// ---------------------------------------------------------------- object display

void CMainFrame::ShowObject(QTreeWidgetItem* item, bool select) {
  if (!item || busy_) return;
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

  QString table;
  const api::TreeKind kind = CQuorvelLeftTreeView::KindOf(item, &table);
  session_.ShowObject(api::TreeEntry{ToStd(item->text(0)), kind, ToStd(table)}, *right_view_);
  if (kind == api::TreeKind::kTable && !session_.ShownTable().empty())
    statusBar()->showMessage(Text(texts::kShowingTable).arg(FromStd(session_.ShownTable()), right_view_->CountLabelText()));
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
  if (busy_) return;
  SetBusy(true);
  displaying_ = true;
  tree_view_->setEnabled(false);
  stop_ = false;
  right_view_->ClearRows();
  command(*right_view_);
  tree_view_->setEnabled(true);
  SetBusy(false);
  displaying_ = false;
  // A page of an unsorted table is no longer in the order its arrow shows.
  if (!session_.GridSorted()) right_view_->SetSortIndicator(-1, Qt::AscendingOrder);
  const QString table = FromStd(session_.ShownTable());
  if (!table.isEmpty()) statusBar()->showMessage(Text(texts::kShowingTable).arg(table, right_view_->CountLabelText()));
}

void CMainFrame::OnSortRequest(int column, Qt::SortOrder order) {
  if (busy_ || column < 0 || column >= right_view_->Grid()->columnCount()) return;
  const QTableWidgetItem* heading = right_view_->Grid()->horizontalHeaderItem(column);
  const QString table = FromStd(session_.ShownTable());
  statusBar()->showMessage(Text(texts::kSorting).arg(table, heading ? heading->text() : QString()));
  bool whole = false;
  RunPaging([&](DisplayTarget& t) { whole = session_.SortGrid(column, order == Qt::AscendingOrder, t); });
  if (!whole) {
    // The page's rows were cleared for the read: show the page again and
    // sort what it holds.
    if (right_view_->RowCount() == 0) RunPaging([this](DisplayTarget& t) { session_.RefreshGridPage(t); });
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
  TablePager* pager = session_.ShownPager();
  bool whole = false;
  if (pager) RunPaging([&](DisplayTarget& t) { whole = pager->Filter(filter, t); });
  if (!whole) {
    // Too large to read whole: the page's own rows are filtered.
    if (pager && right_view_->RowCount() == 0) RunPaging([this](DisplayTarget& t) { session_.RefreshGridPage(t); });
    right_view_->FilterPage(filter);
  }
}

void CMainFrame::OnNextPage() {
  RunPaging([this](DisplayTarget& t) { session_.NextGridPage(t); });
}
void CMainFrame::OnPreviousPage() {
  RunPaging([this](DisplayTarget& t) { session_.PreviousGridPage(t); });
}
void CMainFrame::OnRefreshPage() {
  RunPaging([this](DisplayTarget& t) { session_.RefreshGridPage(t); });
}

void CMainFrame::OnStopRequest() {
  stop_ = true;
  if (!scratch_path_.isEmpty()) CLogManager().AppendLine(CLogManager::ErrorLogPath(), texts::kProcessAborted);
}

// ---------------------------------------------------------------- Save

bool CMainFrame::ConnectRequest() {
  if (!session_.HasDatabase()) return false;
  const SavingFields& f = saving_dialog_->Fields();
  ConnectionFields fields{ToStd(f.server), ToStd(f.database), ToStd(f.user), ToStd(f.password),
                          f.authentication == 1};
  std::string error;
  const bool open = session_.Connect(fields, error);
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
  if (!folders_.tables) {
    Prompts::Inform(this, Text(texts::kNoDatabase));
    return;
  }
  const std::vector<api::TreeEntry> entries = CQuorvelLeftTreeView::CollectChecked(folders_);
  if (entries.empty()) {
    Prompts::Inform(this, Text(texts::kSelectObjects));
    return;
  }
  if (session_.HasDatabase()) session_.BeginSave(without_identity_);

  saving_dialog_->LoadFields();
  if (RunModal(*saving_dialog_) == QDialog::Accepted) {
    const bool batch = saving_dialog_->Fields().mode == CDlgSavingMode::kModeBatchFile;
    tree_view_->setEnabled(false);
    save_progress_->show();
    SetBusy(true);
    saving_ = true;
    stop_ = false;
    // No pumping before the save starts: it deletes the previous error log
    // first, and a Stop pressed before that would lose its line.
    const EngineSession::SaveOutcome outcome =
        batch ? session_.SaveBatch(entries, ToStd(saving_dialog_->Fields().folder)) : session_.SaveLive(entries);
    const QString log_path = scratch_path_.isEmpty() ? QString() : FromStd(CLogManager::ErrorLogPath());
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
  session_.EndSave();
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
  if (busy_ || (!folders_.tables && !session_.HasDatabase())) return;
  // The database keeps the backup and its row files open: close them first.
  session_.EndSave();
  session_.Reset();
  ClearViews();
  if (!scratch_path_.isEmpty()) CFileManager().DeleteFolderTree(ToStd(scratch_path_));
  scratch_path_.clear();
  source_label_.clear();
  backup_path_.clear();
  statusBar()->clearMessage();
  UpdateTitle();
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
  // The database keeps the backup and its row files open: close them first.
  session_.EndSave();
  session_.Reset();
  if (!scratch_path_.isEmpty()) {
    const CFileManager files;
    files.DeleteFolderTree(ToStd(scratch_path_ + QStringLiteral("SQLFile/")));
    files.DeleteFolderTree(ToStd(scratch_path_));
  }
  temp_clean_->hide();
  event->accept();
}

}  // namespace vx::app
