// The main window's commands as a person meets them: the single-instance
// guard, Open through the wizard with Stop and closing during a scan, Save
// without a database, Close Backup, Options, Help and closing.
#include <QCheckBox>
#include <QDialog>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/app_test_support.h"
#include "app/big_backup.h"
#include "app/frame_driver.h"
#include "app/app_texts.h"
#include "app/help_window.h"
#include "app/instance_guard.h"
#include "app/main_frame.h"
#include "app/qt_text.h"
#include "app/recovery_wizard.h"
#include "app/saving_mode_dialog.h"
#include "app/small_dialogs.h"
#include "app/synthetic_backups.h"
#include "fixtures/example_backup.h"
#include "fixtures/mtf_builder.h"

using namespace vx::app;
using vx::app::testing::PromptRecorder;
using vx::app::testing::SettingsSandbox;
using vx::app::testing::TempDir;
using vx::app::testing::WhenScanning;
using vx::app::testing::WizardAnswer;
namespace fx = vx::fixtures;

namespace {

QString WriteExample(const TempDir& dir) {
  const QString path = dir.File("example.bak");
  fx::BackupSpec spec = fx::ExampleBackup();
  // Enough pages for the scan to ask for progress more than once.
  for (std::uint32_t i = 16; i < 64; ++i) spec.sets[0].streams[0].pages.push_back(fx::HeaderPage(1, 1, i, 100));
  return fx::WriteBackup(ToStd(path), spec) ? path : QString();
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { settings_ = std::make_unique<SettingsSandbox>(); }

  // The splitter's place and the window's geometry outlive the window.
  void layoutIsRemembered() {
    {
      PromptRecorder prompts(true);
      CMainFrame frame;
      frame.resize(1200, 800);
      frame.show();
      auto* splitter = frame.findChild<QSplitter*>(QStringLiteral("mainSplitter"));
      QVERIFY(splitter);
      splitter->setSizes({420, 760});
      QVERIFY(frame.close());
    }
    CMainFrame again;
    again.show();
    auto* splitter = again.findChild<QSplitter*>(QStringLiteral("mainSplitter"));
    QCOMPARE(splitter->sizes().value(0), 420);
  }

  void secondInstanceIsRefused() {
    const QString name = QStringLiteral("vexmora-test-guard-%1").arg(QCoreApplication::applicationPid());
    CInstanceGuard first(name);
    QVERIFY(first.Acquire());
    CInstanceGuard second(name);
    QVERIFY(!second.Acquire());
  }

  void sourceLabelCarriesVersionAndDate_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("label");
    QTest::newRow("2000") << 539 << "Db-Full(SQL Server 2000)(17 May 2020)";
    QTest::newRow("2008R2") << 661 << "Db-Full(SQL Server 2008R2)(17 May 2020)";
    QTest::newRow("2019") << 904 << "Db-Full(SQL Server 2019)(17 May 2020)";
    QTest::newRow("2022") << 957 << "Db-Full(SQL Server 2022)(17 May 2020)";
    QTest::newRow("2025") << 998 << "Db-Full(SQL Server 2025)(17 May 2020)";
    QTest::newRow("unknown") << 612 << "Db-Full(17 May 2020)";
  }

  void sourceLabelCarriesVersionAndDate() {
    QFETCH(int, version);
    QFETCH(QString, label);
    vx::api::BackupSet set;
    set.set_name = "Db-Full";
    set.date_text = "17 May 2020";
    set.version = static_cast<std::uint16_t>(version);
    QCOMPARE(CMainFrame::SourceLabelOf(set), label);
  }

  void windowShape() {
    CMainFrame frame;
    QCOMPARE(frame.windowTitle(), Text(texts::kAppTitle));
    // It fits a small screen.
    QVERIFY(frame.minimumSize().width() <= 1024 && frame.minimumSize().height() <= 700);
    QVERIFY(frame.AllPagesCorrupted());
    QVERIFY(!frame.WithoutIdentity());
    QVERIFY(frame.ScanProgress() && !frame.ScanProgress()->isVisible());
    QVERIFY(frame.StartupFolder().endsWith(QLatin1Char('/')));
  }

  void saveBeforeOpen() {
    PromptRecorder prompts;
    CMainFrame frame;
    frame.OnSave();
    QCOMPARE(prompts.informs, QStringList{Text(texts::kNoDatabase)});
  }

  void optionsOkStoresCancelKeeps() {
    CMainFrame frame;
    frame.run_modal = [](QDialog& dialog) {
      auto* options = qobject_cast<CDialogOptions*>(&dialog);
      options->AllPagesBox()->setChecked(false);
      options->IdentityBox()->setChecked(true);
      return int(QDialog::Rejected);
    };
    frame.OnOptions();
    QVERIFY(frame.AllPagesCorrupted());
    QVERIFY(!frame.WithoutIdentity());
    frame.run_modal = [](QDialog& dialog) {
      auto* options = qobject_cast<CDialogOptions*>(&dialog);
      options->AllPagesBox()->setChecked(false);
      options->IdentityBox()->setChecked(true);
      return int(QDialog::Accepted);
    };
    frame.OnOptions();
    QVERIFY(!frame.AllPagesCorrupted());
    QVERIFY(frame.WithoutIdentity());
  }

  // Help is shown inside the program, at the saving topic from the
  // saving-mode dialog; About names the build's version.
  void helpIsShownInTheProgram() {
    PromptRecorder prompts;
    CMainFrame frame;
    frame.OnHelp();
    QVERIFY(frame.HelpWindow());
    QVERIFY(frame.HelpWindow()->isVisible());
    const QString text = frame.HelpWindow()->Browser()->toPlainText();
    for (const char* topic : {"Opening a backup", "The record grid", "Saving", "Keys"})
      QVERIFY2(text.contains(QLatin1String(topic)), topic);
    frame.OpenHelpTopic(CDlgSavingMode::kHelpTopic);
    QVERIFY(frame.HelpWindow()->Browser()->verticalScrollBar()->value() > 0);
    QVERIFY(prompts.informs.isEmpty());
  }

  void cancelledWizardChangesNothing() {
    PromptRecorder prompts;
    CMainFrame frame;
    frame.run_modal = [](QDialog&) { return int(QDialog::Rejected); };
    frame.OnOpen();
    QVERIFY(!frame.IsBusy());
    QVERIFY(frame.ScratchFolderPath().isEmpty());
    QCOMPARE(prompts.informs, QStringList{});
  }

  void openScansTheChosenSet() {
    TempDir dir("open");
    const QString backup = WriteExample(dir);
    QVERIFY(!backup.isEmpty());
    PromptRecorder prompts;
    CMainFrame frame;
    WizardAnswer answer(backup, dir.QPath());
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    QCOMPARE(answer.wizards, 1);
    QVERIFY(!frame.IsBusy());
    // Each Open has a folder of its own inside the chosen one's scratch base.
    QVERIFY(frame.OpeningScratchPath().startsWith(dir.QPath() + QStringLiteral("/QuorvelTempBKFData/backup-")));
    QVERIFY(frame.Opening());
    QVERIFY(frame.Opening()->source_label.startsWith(QStringLiteral("Example-Full Database Backup(SQL Server 2008R2)(")));
    QVERIFY(!frame.ScanProgress()->isVisible());
    // The synthetic pages hold no catalogue: the user is told, or the scan's
    // own error is shown.
    QCOMPARE(prompts.informs.size(), 1);
    QVERIFY(!prompts.informs[0].isEmpty());
  }

  void stopDuringTheScan() {
    TempDir dir("open-stop");
    const QString backup = WriteExample(dir);
    PromptRecorder prompts(true);
    CMainFrame frame;
    frame.show();
    WizardAnswer answer(backup, dir.QPath());
    // Stop is pressed as soon as the scan pumps events.
    answer.after_finish = [&frame] { WhenScanning(frame, [&frame] { frame.ScanProgress()->StopButton()->click(); }); };
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    QCOMPARE(prompts.questions, QStringList{Text(texts::kStopQuestion)});
    QCOMPARE(prompts.Last(), Text(texts::kUserAborted));
    QCOMPARE(frame.TreeView()->Tree()->topLevelItemCount(), 0);
    QVERIFY(!frame.IsBusy());
    // The abort is logged.
    QFile log(frame.OpeningScratchPath() + QStringLiteral("COLUMNINFO/ErrorLog.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Process aborted."));
  }

  // Stop pressed while a backup of several gigabytes is being read: the
  // scan ends where it was and the user is told. The first phase (reading
  // the pages) must not have run on to its end.
  void stopEndsTheScanOfAMultiGigabyteBackup() {
    TempDir dir("open-big");
    const QString backup = dir.File("big.bak");
    constexpr std::uint64_t kHolePages = (std::uint64_t{2} << 30) / 8192;
    if (!vx::app::testing::WriteSparseBackup(ToStd(backup), fx::ExampleBackup(), kHolePages))
      QSKIP("skipped: cannot write a large sparse file here");
    PromptRecorder prompts(true);
    CMainFrame frame;
    frame.show();

    // Progress of the first phase as the bar shows it (0 to 1000).
    int first_phase = 0;
    bool first_phase_over = false;
    bool stop_pressed = false;
    QProgressBar* bar = frame.ScanProgress()->Bar();
    QObject::connect(bar, &QProgressBar::valueChanged, &frame, [&](int value) {
      if (first_phase_over || frame.ScanProgress()->TextShown() != Text(texts::kPhaseObjects)) {
        first_phase_over = true;
        return;
      }
      first_phase = std::max(first_phase, value);
      if (first_phase >= 3 && !stop_pressed) {
        stop_pressed = true;
        // Pressed at a known step of the scan: the engine asks for the stop
        // flag before its next page, so the scan cannot run on to its end.
        QTest::mouseClick(frame.ScanProgress()->StopButton(), Qt::LeftButton);
      }
    });
    WizardAnswer answer(backup, dir.QPath());
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();

    QVERIFY(stop_pressed);
    QCOMPARE(prompts.questions, QStringList{Text(texts::kStopQuestion)});
    QCOMPARE(prompts.informs, QStringList{Text(texts::kUserAborted)});
    QVERIFY(first_phase < 100);
    QCOMPARE(frame.TreeView()->Tree()->topLevelItemCount(), 0);
    QVERIFY(!frame.IsBusy());
    QVERIFY(!frame.ScanProgress()->isVisible());
  }

  void closingWhileScanningIsRefused() {
    TempDir dir("open-close");
    const QString backup = WriteExample(dir);
    PromptRecorder prompts(true);
    CMainFrame frame;
    frame.show();
    WizardAnswer answer(backup, dir.QPath());
    answer.after_finish = [&frame] { WhenScanning(frame, [&frame] { frame.close(); }); };
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    QVERIFY(prompts.informs.contains(Text(texts::kStopFirst)));
    QVERIFY(prompts.questions.isEmpty());
    QVERIFY(frame.isVisible());
  }

  // Close Backup drops the tree, the views and the scratch folder; the
  // window stays, with nothing open.
  void closeBackupLeavesNothingOpen() {
    TempDir dir("close-backup");
    const QString backup = vx::app::testing::WriteShopBackup(dir);
    QVERIFY(!backup.isEmpty());
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    QVERIFY(!frame.CloseBackupAction()->isEnabled());
    vx::app::testing::OpenThroughWizard(frame, backup, dir.QPath());
    QVERIFY(frame.Folders().tables);
    QVERIFY(frame.CloseBackupAction()->isEnabled());
    const QString scratch = frame.ScratchFolderPath();
    QVERIFY(QFileInfo(scratch).isDir());

    frame.CloseBackupAction()->trigger();
    QCOMPARE(frame.TreeView()->Tree()->topLevelItemCount(), 0);
    QVERIFY(!frame.Session().HasDatabase());
    QVERIFY(!QFileInfo::exists(scratch));
    QCOMPARE(frame.windowTitle(), Text(texts::kAppTitle));
    QVERIFY(!frame.CloseBackupAction()->isEnabled());
    frame.OnSave();
    QCOMPARE(prompts.informs, QStringList{Text(texts::kNoDatabase)});
  }

  void closingAsksAndCleansTheScratchFolder() {
    TempDir dir("close");
    const QString backup = WriteExample(dir);
    PromptRecorder prompts(false);
    CMainFrame frame;
    frame.show();
    WizardAnswer answer(backup, dir.QPath());
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    const QString scratch = frame.OpeningScratchPath();
    QVERIFY(QFileInfo(scratch).isDir());

    frame.close();
    QCOMPARE(prompts.questions, QStringList{Text(texts::kCloseQuestion)});
    QVERIFY(frame.isVisible());
    QVERIFY(QFileInfo(scratch).isDir());

    prompts.answer = true;
    frame.close();
    QVERIFY(!frame.isVisible());
    QVERIFY(!QFileInfo::exists(scratch));
  }

 private:
  std::unique_ptr<SettingsSandbox> settings_;
};

QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
