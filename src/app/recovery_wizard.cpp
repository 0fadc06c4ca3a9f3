#include "app/recovery_wizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QGuiApplication>
#include <QSet>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_texts.h"
#include "app/path_checks.h"
#include "app/prompts.h"
#include "app/qt_text.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"

namespace vx::app {

namespace {
void PaintWhite(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::white);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

QToolButton* BrowseButton(const char* tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(QStringLiteral("..."));
  b->setToolTip(Text(tip));
  return b;
}
}  // namespace

// The set's database version as a person knows it, with its number.
QString VersionText(std::uint16_t version) {
  QString label = FromStd(api::DatabaseVersionLabel(version));
  label.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
  label = label.trimmed();
  return label.isEmpty() ? QStringLiteral("database version %1").arg(version)
                         : QStringLiteral("%1 (database version %2)").arg(label).arg(version);
}

std::uint64_t SetSize(const api::BackupSet& set) {
  std::uint64_t size = 0;
  for (const auto& stream : set.streams) size += stream.length;
  return size != 0 ? size : set.data_length;
}

QString ChosenLayoutText(int choice) {
  switch (choice) {
    case 0: return QStringLiteral("SQL Server 2000 layout (chosen)");
    case 1: return QStringLiteral("SQL Server 2005 layout (chosen)");
    default: return QStringLiteral("SQL Server 2008 and later layout (chosen)");
  }
}

// ---------------------------------------------------------------- page 1

CWPSelectBKPSource::CWPSelectBKPSource(CWSBKPRecovery* wizard) : QWizardPage(wizard), wizard_(wizard) {
  PaintWhite(this);
  auto* layout = new QVBoxLayout(this);

  auto* files = new QGridLayout();
  bak_edit_ = new QLineEdit(this);
  bak_edit_->setObjectName(QStringLiteral("bakPath"));
  auto* bak_button = BrowseButton(texts::kBakTip, this);
  bak_button->setObjectName(QStringLiteral("bakBrowse"));
  temp_edit_ = new QLineEdit(this);
  temp_edit_->setObjectName(QStringLiteral("tempPath"));
  auto* temp_button = BrowseButton(texts::kTempTip, this);
  temp_button->setObjectName(QStringLiteral("tempBrowse"));
  files->addWidget(new QLabel(Text(texts::kBakLabel), this), 0, 0);
  files->addWidget(bak_edit_, 0, 1);
  files->addWidget(bak_button, 0, 2);
  files->addWidget(new QLabel(Text(texts::kTempLabel), this), 1, 0);
  files->addWidget(temp_edit_, 1, 1);
  files->addWidget(temp_button, 1, 2);
  layout->addLayout(files);

  // The other files of the same backup; which is what comes from their
  // headers, not from the order they are listed in.
  layout->addWidget(new QLabel(Text(texts::kMoreFilesLabel), this));
  auto* more = new QHBoxLayout();
  more_files_ = new QListWidget(this);
  more_files_->setObjectName(QStringLiteral("moreFiles"));
  more_files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  more_files_->setMaximumHeight(more_files_->fontMetrics().height() * 5);
  auto* more_buttons = new QVBoxLayout();
  add_files_ = new QPushButton(Text(texts::kAddFiles), this);
  add_files_->setObjectName(QStringLiteral("addFiles"));
  remove_files_ = new QPushButton(Text(texts::kRemoveFiles), this);
  remove_files_->setObjectName(QStringLiteral("removeFiles"));
  remove_files_->setEnabled(false);
  more_buttons->addWidget(add_files_);
  more_buttons->addWidget(remove_files_);
  more_buttons->addStretch(1);
  more->addWidget(more_files_, 1);
  more->addLayout(more_buttons);
  layout->addLayout(more);
  lone_stripe_ = new QCheckBox(Text(texts::kReadLoneStripe), this);
  lone_stripe_->setObjectName(QStringLiteral("loneStripe"));
  layout->addWidget(lone_stripe_);

  auto* mode_box = new QGroupBox(Text(texts::kModeGroup), this);
  auto* mode_layout = new QVBoxLayout(mode_box);
  standard_ = new QRadioButton(Text(texts::kStandardScan), mode_box);
  advanced_ = new QRadioButton(Text(texts::kAdvancedScan), mode_box);
  mode_layout->addWidget(standard_);
  mode_layout->addWidget(advanced_);
  layout->addWidget(mode_box);

  auto* version_box = new QGroupBox(Text(texts::kVersionGroup), this);
  auto* version_layout = new QGridLayout(version_box);
  auto_detect_ = new QCheckBox(Text(texts::kAutoDetect), version_box);
  manual_label_ = new QLabel(Text(texts::kManualVersion), version_box);
  manual_label_->setWordWrap(true);
  version_layout->addWidget(auto_detect_, 0, 0, 1, 2);
  version_layout->addWidget(manual_label_, 1, 0, 1, 2);
  version_group_ = new QButtonGroup(this);
  const char* version_texts[kVersionChoices] = {texts::kVersion2000, texts::kVersion2005, texts::kVersion2008,
                                                texts::kVersion2012, texts::kVersion2022, texts::kVersion2025};
  for (int i = 0; i < kVersionChoices; ++i) {
    versions_[i] = new QRadioButton(Text(version_texts[i]), version_box);
    version_group_->addButton(versions_[i], i);
    // Two columns, oldest first down each.
    version_layout->addWidget(versions_[i], 2 + i % 3, i / 3);
  }
  version_layout->setColumnStretch(0, 1);
  version_layout->setColumnStretch(1, 1);
  layout->addWidget(version_box);

  layout->addWidget(new QLabel(Text(texts::kBrowseInstruction), this));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  layout->addWidget(status_);
  layout->addStretch(1);

  // Start values: the system's temporary folder, the standard scan, and
  // automatic version detection.
  temp_edit_->setText(QDir::tempPath());
  standard_->setChecked(true);
  auto_detect_->setChecked(true);
  AutoDetectToggled(true);

  connect(bak_button, &QToolButton::clicked, this, &CWPSelectBKPSource::BrowseBackup);
  connect(temp_button, &QToolButton::clicked, this, &CWPSelectBKPSource::BrowseTemp);
  connect(auto_detect_, &QCheckBox::toggled, this, &CWPSelectBKPSource::AutoDetectToggled);
  connect(add_files_, &QPushButton::clicked, this, &CWPSelectBKPSource::BrowseMoreFiles);
  connect(remove_files_, &QPushButton::clicked, this, &CWPSelectBKPSource::RemoveSelectedFiles);
  connect(more_files_, &QListWidget::itemSelectionChanged, this,
          [this] { remove_files_->setEnabled(!more_files_->selectedItems().isEmpty()); });
}

void CWPSelectBKPSource::AddFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    if (path.isEmpty() || !more_files_->findItems(path, Qt::MatchExactly).isEmpty()) continue;
    more_files_->addItem(path);
  }
}

void CWPSelectBKPSource::RemoveSelectedFiles() {
  for (QListWidgetItem* item : more_files_->selectedItems()) delete item;
  remove_files_->setEnabled(!more_files_->selectedItems().isEmpty());
}

void CWPSelectBKPSource::BrowseMoreFiles() {
  QFileDialog dialog(this, Text(texts::kAddFilesTitle));
  dialog.setNameFilter(Text(texts::kAddFilesFilter));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  if (dialog.exec() == QDialog::Accepted) AddFiles(dialog.selectedFiles());
}

QRadioButton* CWPSelectBKPSource::VersionRadio(int choice) const {
  return choice >= 0 && choice < kVersionChoices ? versions_[choice] : nullptr;
}

void CWPSelectBKPSource::AutoDetectToggled(bool checked) {
  for (QRadioButton* r : versions_) r->setEnabled(!checked);
  manual_label_->setEnabled(!checked);
}

void CWPSelectBKPSource::BrowseBackup() {
  QFileDialog dialog(this, Text(texts::kBakDialogTitle));
  dialog.setNameFilter(Text(texts::kBakFilter));
  dialog.setDefaultSuffix(QStringLiteral("bak"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    bak_edit_->setText(dialog.selectedFiles().constFirst());
}

void CWPSelectBKPSource::BrowseTemp() {
  const QString folder = QFileDialog::getExistingDirectory(this, Text(texts::kTempDialogTitle));
  if (folder.isEmpty()) return;
  if (IsOpticalMediaPath(folder)) {
    Prompts::Inform(this, Text(texts::kTempOnCdRom));
    temp_edit_->clear();
    return;
  }
  temp_edit_->setText(folder);
}

bool CWPSelectBKPSource::PrepareTempFolder(const QString& chosen, QString& base) {
  if (IsNetworkPath(chosen)) {
    Prompts::Inform(this, Text(texts::kTempNetwork));
    return false;
  }
  const QString folder = WithTrailingSeparator(chosen);
  if (!QFileInfo(folder).isDir()) {
    Prompts::Inform(this, Text(texts::kTempInvalid));
    return false;
  }
  base = folder + Text(ScratchFolder::kBaseName) + QLatin1Char('/');
  if (base.size() > texts::kMaxScratchPath) {
    Prompts::Inform(this, Text(texts::kTempTooLong));
    return false;
  }
  // What it holds is cleared by the main window, which knows the folders
  // of the backups still open there.
  CFileManager().CreateFolderPath(ToStd(base));
  return true;
}

bool CWPSelectBKPSource::ReadSets(const QStringList& paths) {
  std::vector<std::string> native;
  for (const QString& path : paths) native.push_back(ToStd(path));
  api::Result<api::BackupFiles> files = api::BackupFiles::Open(native);
  if (!files.ok()) {
    std::string reason = files.status().message();
    // With one file, a problem of the sets is told without the path in
    // front; the file's own problems name it. With several, the path says
    // which file it is.
    const std::string prefix = native.front() + ": ";
    if (native.size() == 1 && files.status().code() == api::StatusCode::kUnsupported && reason.starts_with(prefix))
      reason.erase(0, prefix.size());
    Prompts::Inform(this, FromStd(reason));
    return false;
  }
  wizard_->sets_ = files->first().sets();
  wizard_->files_ = std::make_shared<const api::BackupFiles>(std::move(files).value());
  return true;
}

bool CWPSelectBKPSource::validatePage() {
  const QString bak = bak_edit_->text();
  const QString temp = temp_edit_->text();

  if (bak.right(3).toLower() != QLatin1String("bak")) {
    Prompts::Inform(this, Text(texts::kNotBak));
    return false;
  }
  {
    QFile file(bak);
    if (QFileInfo(bak).isDir() || !file.open(QIODevice::ReadOnly)) {
      Prompts::Inform(this, Text(texts::kCannotOpen));
      return false;
    }
  }

  QString base;
  if (!temp.isEmpty() && !PrepareTempFolder(temp, base)) return false;

  const std::uint8_t advanced = advanced_->isChecked() ? 1 : 0;

  int version = -1;
  if (!auto_detect_->isChecked()) {
    switch (version_group_->checkedId()) {
      case 0: version = 0; break;
      case 1: version = 1; break;
      case 2:
      case 3:
      case 4:
      case 5: version = 2; break;
      default:
        Prompts::Inform(this, Text(texts::kSelectVersion));
        return false;
    }
  }

  QStringList paths{bak};
  for (int i = 0; i < more_files_->count(); ++i) {
    const QString path = more_files_->item(i)->text();
    if (path == bak) continue;  // the first file is read once
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
      Prompts::Inform(this, QStringLiteral("%1: %2").arg(path, Text(texts::kCannotOpen)));
      return false;
    }
    paths << path;
  }

  status_->setText(Text(texts::kRetrieving));
  QAbstractButton* cancel = wizard_->button(QWizard::CancelButton);
  if (cancel) cancel->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents();
  const bool read = ReadSets(paths);
  QApplication::restoreOverrideCursor();
  if (cancel) cancel->setEnabled(true);
  status_->clear();
  if (!read) return false;

  wizard_->backup_path_ = bak;
  wizard_->backup_paths_ = paths;
  wizard_->lone_stripes_ = lone_stripe_->isChecked();
  wizard_->temp_folder_ = base;
  wizard_->advanced_scan_ = advanced;
  wizard_->version_choice_ = version;
  return true;
}

// ---------------------------------------------------------------- page 2

CWPSelectSET::CWPSelectSET(CWSBKPRecovery* wizard) : QWizardPage(wizard), wizard_(wizard) {
  PaintWhite(this);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  path_ = new QLineEdit(this);
  path_->setReadOnly(true);
  path_->setObjectName(QStringLiteral("selectedPath"));
  row->addWidget(new QLabel(Text(texts::kSelectedBak), this));
  row->addWidget(path_);
  layout->addLayout(row);
  layout->addWidget(new QLabel(Text(texts::kSelectAtLeastOne), this));

  list_ = new QTableWidget(0, 3, this);
  list_->setObjectName(QStringLiteral("setList"));
  list_->setHorizontalHeaderLabels({Text(texts::kColumnName), Text(texts::kColumnDate), Text(texts::kColumnType)});
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->verticalHeader()->hide();
  // The name takes what the date and type leave of the page's width.
  list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  list_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  layout->addWidget(list_, 1);
  layout->addWidget(new QLabel(Text(texts::kFitsLabel), this));
  fits_ = new QPlainTextEdit(this);
  fits_->setObjectName(QStringLiteral("fits"));
  fits_->setReadOnly(true);
  fits_->setMaximumHeight(fits_->fontMetrics().height() * 6);
  layout->addWidget(fits_);
}

void CWPSelectSET::initializePage() {
  list_->clearContents();
  list_->setRowCount(0);
  path_->setText(wizard_->BackupPath());
  const auto& sets = wizard_->Sets();
  list_->setRowCount(static_cast<int>(sets.size()));
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const int r = static_cast<int>(i);
    list_->setItem(r, 0, new QTableWidgetItem(FromStd(sets[i].set_name)));
    list_->setItem(r, 1, new QTableWidgetItem(FromStd(sets[i].date_text)));
    list_->setItem(r, 2, new QTableWidgetItem(FromStd(sets[i].kind_text)));
  }
  // A file of one set needs no choice.
  if (sets.size() == 1) list_->selectRow(0);

  QStringList fits;
  if (const api::BackupFiles* files = wizard_->Files()) {
    for (std::size_t f = 0; f < files->files().size(); ++f) {
      const QString name = QFileInfo(FromStd(files->files()[f].path())).fileName();
      for (std::size_t k = 0; k < files->files()[f].sets().size(); ++k)
        fits << QStringLiteral("%1 set %2: %3").arg(name).arg(k + 1).arg(FromStd(files->DescribeFit({f, k})));
    }
  }
  fits_->setPlainText(fits.join(QLatin1Char('\n')));
}

bool CWPSelectSET::validatePage() {
  QSet<int> rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.insert(index.row());
  if (rows.isEmpty()) {
    Prompts::Inform(this, Text(texts::kSelectAtLeastOne));
    return false;
  }
  // Sets are told apart by their date text: every set with a chosen date is
  // marked. Marks are only ever set here.
  for (int r : rows) {
    const QTableWidgetItem* item = list_->item(r, 1);
    if (!item) continue;
    const std::string date = ToStd(item->text());
    for (api::BackupSet& set : wizard_->Sets())
      if (set.date_text == date) set.selected = 1;
  }
  return true;
}

// ---------------------------------------------------------------- page 3

CWPSETSummary::CWPSETSummary(CWSBKPRecovery* wizard) : QWizardPage(wizard), wizard_(wizard) {
  PaintWhite(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Text(texts::kSourceSummary), this));
  summary_ = new QPlainTextEdit(this);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setReadOnly(true);
  layout->addWidget(summary_);
}

void CWPSETSummary::initializePage() {
  summary_text_.clear();
  for (const api::BackupSet& set : wizard_->Sets()) {
    if (set.selected != 1) continue;
    summary_text_ += QStringLiteral("SET Name: ") + FromStd(set.set_name) + QStringLiteral("\r\n");
    summary_text_ += QStringLiteral("SET Date: ") + FromStd(set.date_text) + QStringLiteral("\r\n");
    if (!set.database_name.empty())
      summary_text_ += QStringLiteral("Database: ") + FromStd(set.database_name) + QStringLiteral("\r\n");
    if (!set.kind_text.empty())
      summary_text_ += QStringLiteral("Backup Type: ") + FromStd(set.kind_text) + QStringLiteral("\r\n");
    summary_text_ += QStringLiteral("Version: ") + VersionText(set.version) + QStringLiteral("\r\n");
    summary_text_ += QStringLiteral("Size: ") + QLocale::c().formattedDataSize(static_cast<qint64>(SetSize(set))) +
                     QStringLiteral("\r\n");
    if (wizard_->VersionChoice() >= 0)
      summary_text_ += QStringLiteral("Read as: ") + ChosenLayoutText(wizard_->VersionChoice()) + QStringLiteral("\r\n");
    const std::size_t number = static_cast<std::size_t>(&set - wizard_->Sets().data()) + 1;
    for (const QString& line : wizard_->PlanLines(number, nullptr)) summary_text_ += line + QStringLiteral("\r\n");
    summary_text_ += QStringLiteral("\r\n\r\n\r\n");
  }
  summary_->setPlainText(ForDisplay(summary_text_));
}

bool CWPSETSummary::validatePage() {
  const auto& sets = wizard_->Sets();
  for (std::size_t k = 0; k < sets.size(); ++k) {
    if (sets[k].selected != 1) continue;
    bool refused = false;
    const QStringList lines = wizard_->PlanLines(k + 1, &refused);
    if (refused) {
      Prompts::Inform(this, lines.join(QLatin1Char('\n')));
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- wizard

QStringList CWSBKPRecovery::PlanLines(std::size_t number, bool* refused) const {
  if (refused) *refused = false;
  QStringList lines;
  // Only the sets the files' headers list have a plan.
  if (!files_ || number < 1 || number > files_->first().sets().size()) return lines;
  const api::Result<api::BackupPlan> plan = files_->Plan(number, lone_stripes_);
  if (!plan.ok()) {
    if (refused) *refused = true;
    // The command line's words, with the hint said as this program does it.
    QString line = FromStd(plan.status().message());
    if (plan.status().code() == api::StatusCode::kIncomplete)
      line += Text(line.contains(QStringLiteral("stripe")) ? texts::kStripeHint : texts::kMissingPieceHint);
    return {Text(texts::kPlanRefused).arg(line)};
  }
  const auto& files = files_->files();
  auto name = [&](const api::SetRef& r) {
    return QStringLiteral("%1 set %2").arg(QFileInfo(FromStd(files[r.file].path())).fileName()).arg(r.set + 1);
  };
  const std::size_t stripes = files_->fits()[plan->base.file][plan->base.set].stripe_files.size();
  if (plan->differential || stripes > 1) {
    QString reads = name(plan->base);
    if (stripes > 1) reads += QStringLiteral(" (%1 stripes)").arg(stripes);
    if (plan->differential) reads += QStringLiteral(" with the differential ") + name(*plan->differential);
    lines << Text(texts::kPlanReads).arg(reads);
  }
  for (const std::string& line : plan->missing) lines << Text(texts::kPlanWarning).arg(FromStd(line));
  for (const std::string& line : plan->unused) lines << Text(texts::kPlanWarning).arg(FromStd(line));
  std::vector<api::SetRef> pieces{plan->base};
  if (plan->differential) pieces.push_back(*plan->differential);
  for (const api::SetRef& r : pieces) {
    const std::string cut = files[r.file].TruncationWarning(r.set + 1);
    if (!cut.empty()) lines << Text(texts::kPlanWarning).arg(FromStd(cut));
  }
  return lines;
}

api::VersionFamily CWSBKPRecovery::VersionFamily() const {
  switch (version_choice_) {
    case 0: return api::VersionFamily::k2000;
    case 1: return api::VersionFamily::k2005;
    case 2: return api::VersionFamily::k2008;
    default: return api::VersionFamily::kDetect;
  }
}

CWSBKPRecovery::CWSBKPRecovery(QWidget* parent) : QWizard(parent) {
  setWindowTitle(Text(texts::kWizardTitle));
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage, true);
  source_page_ = new CWPSelectBKPSource(this);
  set_page_ = new CWPSelectSET(this);
  summary_page_ = new CWPSETSummary(this);
  addPage(source_page_);
  addPage(set_page_);
  addPage(summary_page_);
  // Room for the longest option texts; never more than the screen offers.
  QSize size = sizeHint().expandedTo(QSize(760, 560));
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableSize());
  resize(size);
}

}  // namespace vx::app
