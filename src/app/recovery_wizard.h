// The recovery wizard: backup file (with the other files of the same backup:
// stripes, differentials), temporary folder, scan mode and version choice on
// the first page, the backup sets to recover on the second, a summary with
// what each set takes on the third. It reads headers but scans nothing.
#pragma once

#include <QWizard>
#include <QWizardPage>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/backup_file.h"
#include "api/backup_files.h"
#include "api/options.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace vx::app {

class CWSBKPRecovery;

// Page 1: where the backup and the temporary files are, and how to scan.
class CWPSelectBKPSource : public QWizardPage {
  Q_OBJECT
 public:
  explicit CWPSelectBKPSource(CWSBKPRecovery* wizard);
  bool validatePage() override;

  QLineEdit* BackupEdit() const { return bak_edit_; }
  QLineEdit* TempEdit() const { return temp_edit_; }
  QRadioButton* StandardRadio() const { return standard_; }
  QRadioButton* AdvancedRadio() const { return advanced_; }
  QCheckBox* AutoDetect() const { return auto_detect_; }
  // 0 2000, 1 2005, 2 2008, 3 2012-2019, 4 2022, 5 2025
  QRadioButton* VersionRadio(int choice) const;
  static constexpr int kVersionChoices = 6;
  QLabel* StatusLine() const { return status_; }
  // The other files of the backup, after the first one.
  QListWidget* MoreFiles() const { return more_files_; }
  QPushButton* AddFilesButton() const { return add_files_; }
  QPushButton* RemoveFilesButton() const { return remove_files_; }
  QCheckBox* LoneStripe() const { return lone_stripe_; }
  // Adds files to the list (Add... does after its file dialog); a file
  // already listed is not added twice.
  void AddFiles(const QStringList& paths);
  void RemoveSelectedFiles();

 private:
  void BrowseBackup();
  void BrowseMoreFiles();
  void BrowseTemp();
  void AutoDetectToggled(bool checked);
  // Checks the temporary folder and prepares the scratch folder inside it;
  // false after showing the reason.
  bool PrepareTempFolder(const QString& folder, QString& base);
  bool ReadSets(const QStringList& paths);

  CWSBKPRecovery* wizard_;
  QLineEdit* bak_edit_;
  QListWidget* more_files_;
  QPushButton* add_files_;
  QPushButton* remove_files_;
  QCheckBox* lone_stripe_;
  QLineEdit* temp_edit_;
  QRadioButton* standard_;
  QRadioButton* advanced_;
  QCheckBox* auto_detect_;
  QLabel* manual_label_;
  QRadioButton* versions_[kVersionChoices];
  QButtonGroup* version_group_;
  QLabel* status_;
};

// Page 2: the backup sets of the file.
class CWPSelectSET : public QWizardPage {
  Q_OBJECT
 public:
  explicit CWPSelectSET(CWSBKPRecovery* wizard);
  void initializePage() override;
  bool validatePage() override;

  QTableWidget* SetList() const { return list_; }
  QLineEdit* PathEdit() const { return path_; }
  // One line per set of every file: how it fits with the others.
  QPlainTextEdit* FitText() const { return fits_; }

 private:
  CWSBKPRecovery* wizard_;
  QLineEdit* path_;
  QTableWidget* list_;
  QPlainTextEdit* fits_;
};

// Page 3: what will be recovered.
class CWPSETSummary : public QWizardPage {
  Q_OBJECT
 public:
  explicit CWPSETSummary(CWSBKPRecovery* wizard);
  void initializePage() override;
  // Finish is refused while a chosen set cannot be read with the files given.
  bool validatePage() override;

  // The summary with its CR LF line ends, as built.
  const QString& SummaryText() const { return summary_text_; }

 private:
  CWSBKPRecovery* wizard_;
  QPlainTextEdit* summary_;
  QString summary_text_;
};

class CWSBKPRecovery : public QWizard {
  Q_OBJECT
 public:
  explicit CWSBKPRecovery(QWidget* parent = nullptr);

  // Results, read after Finish.
  const QString& BackupPath() const { return backup_path_; }
  // Every file of the backup: the first one, then the added ones.
  const QStringList& BackupPaths() const { return backup_paths_; }
  // A stripe may be read without its companions, for what it holds.
  bool ReadLoneStripes() const { return lone_stripes_; }
  // The headers of every file, read by Next on the first page (null before).
  const api::BackupFiles* Files() const { return files_.get(); }
  std::shared_ptr<const api::BackupFiles> SharedFiles() const { return files_; }
  // What reading set `number` (1 = first) takes: one line on the pieces
  // read, warnings, or the refusal (then `refused` is set).
  QStringList PlanLines(std::size_t number, bool* refused) const;
  // The scratch folder: chosen folder + "QuorvelTempBKFData/" (empty when
  // the field was left empty).
  const QString& TempFolder() const { return temp_folder_; }
  std::vector<api::BackupSet>& Sets() { return sets_; }
  const std::vector<api::BackupSet>& Sets() const { return sets_; }
  std::uint8_t AdvancedScan() const { return advanced_scan_; }
  // -1 auto detect, 0 2000, 1 2005, 2 2008 and later.
  int VersionChoice() const { return version_choice_; }
  // The catalogue layout to open the sets with.
  api::VersionFamily VersionFamily() const;

  CWPSelectBKPSource* SourcePage() const { return source_page_; }
  CWPSelectSET* SetPage() const { return set_page_; }
  CWPSETSummary* SummaryPage() const { return summary_page_; }

 private:
  friend class CWPSelectBKPSource;

  CWPSelectBKPSource* source_page_;
  CWPSelectSET* set_page_;
  CWPSETSummary* summary_page_;
  QString backup_path_;
  QStringList backup_paths_;
  bool lone_stripes_ = false;
  std::shared_ptr<const api::BackupFiles> files_;
  QString temp_folder_;
  std::vector<api::BackupSet> sets_;
  std::uint8_t advanced_scan_ = 0;
  int version_choice_ = -1;
};

}  // namespace vx::app
