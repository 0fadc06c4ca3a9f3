// What a save leaves and says when it ends: the summary of files, tables
// and rows with its Open Folder button, and a save stopped half-way marked
// partial as the command line marks it.
#include <QDir>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/app_test_support.h"
#include "app/frame_driver.h"
#include "app/main_frame.h"
#include "app/save_summary_dialog.h"
#include "app/small_dialogs.h"
#include "app/synthetic_backups.h"

using namespace vx::app;
using namespace vx::app::testing;

namespace {

// The one folder the save created inside `parent`.
QString OnlyOutputFolder(const QString& parent) {
  const QStringList made = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  return made.size() == 1 ? parent + QLatin1Char('/') + made[0] : QString();
}

QStringList FilesUnder(const QString& folder) {
  namespace fs = std::filesystem;
  QStringList out;
  std::error_code ec;
  const fs::path root = folder.toStdString();
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec)) out << QString::fromStdString(it->path().lexically_relative(root).string());
  out.sort();
  return out;
}

}  // namespace

class SaveOutcomeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    settings_ = std::make_unique<SettingsSandbox>();
    dir_ = std::make_unique<TempDir>("save-outcome");
    generated_ = WriteGeneratedBackup(*dir_);
    QVERIFY(!generated_.path.isEmpty());
  }
  void cleanupTestCase() { dir_.reset(); }

  // Every table saved: the summary counts the files in the folder and the
  // rows of every table.
  void summaryCountsWhatWasWritten() {
    TempDir out("save-summary");
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, generated_.path, dir_->QPath());
    QVERIFY(ClickCheckBox(frame, FindFolder(frame, QStringLiteral("Tables"))));
    SaveAnswer answer;
    answer.folder = out.QPath();
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnSave();

    QVERIFY(answer.summary);
    const QString folder = OnlyOutputFolder(out.QPath());
    const QStringList files = FilesUnder(folder);
    QCOMPARE(answer.summary_files, files);
    QVERIFY(!files.contains(QStringLiteral("INCOMPLETE")));
    std::uint64_t rows = 0;
    for (const auto& [label, count] : generated_.rows) rows += count;
    const QString expected = QStringLiteral("Saved into %1/\nFiles written: %2\nTables: %3, rows: %4\nEvery table saved whole.")
                                 .arg(folder)
                                 .arg(files.size())
                                 .arg(generated_.rows.size())
                                 .arg(QLocale::c().toString(static_cast<qulonglong>(rows)));
    QCOMPARE(*answer.summary, expected);
    QCOMPARE(*answer.completed, QStringLiteral("Saving done successfully..."));
  }

  // Stop asked at a known row of the save (from the progress callback,
  // not a timer): the folder is marked INCOMPLETE and the user is told.
  void stopMarksTheFolderPartial() {
    TempDir out("save-stop");
    PromptRecorder prompts(true);
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, generated_.path, dir_->QPath());
    QVERIFY(ClickCheckBox(frame, FindFolder(frame, QStringLiteral("Tables"))));

    int checks = 0;
    const std::function<bool()> pump = frame.Session().progress;
    frame.Session().progress = [&] {
      if (frame.SaveProgress()->isVisible() && ++checks == 300) frame.OnStopRequest();
      return pump();
    };
    SaveAnswer answer;
    answer.folder = out.QPath();
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnSave();

    QVERIFY(checks >= 300);
    const QString folder = OnlyOutputFolder(out.QPath());
    QFile mark(folder + QStringLiteral("/INCOMPLETE"));
    QVERIFY(mark.open(QIODevice::ReadOnly));
    QVERIFY2(mark.readAll().contains("stopped by the Stop button"), qPrintable(folder));
    QVERIFY(answer.summary);
    QVERIFY2(answer.summary->startsWith(QStringLiteral("Stopped: %1/ holds part of the objects").arg(folder)),
             qPrintable(*answer.summary));
    QVERIFY(answer.summary->contains(QStringLiteral("INCOMPLETE")));
    QVERIFY(answer.completed->contains(QStringLiteral("Process aborted.")));
    // Fewer rows than the tables hold were saved.
    std::uint64_t all_rows = 0;
    for (const auto& [label, count] : generated_.rows) all_rows += count;
    QVERIFY(!answer.summary->contains(QLocale::c().toString(static_cast<qulonglong>(all_rows))));
    QVERIFY(!frame.IsBusy());
  }

  // Open Folder opens the output folder; a save into a server has none.
  void openFolderButton_data() {
    QTest::addColumn<bool>("live");
    QTest::newRow("batch files") << false;
    QTest::newRow("live server") << true;
  }

  void openFolderButton() {
    QFETCH(bool, live);
    SaveSummary summary;
    summary.live = live;
    summary.destination = live ? QStringLiteral("database Shop on 127.0.0.1") : dir_->QPath();
    CDlgSaveSummary dialog(summary);
    dialog.show();
    QList<QUrl> opened;
    dialog.open_url = [&opened](const QUrl& url) {
      opened << url;
      return true;
    };
    QCOMPARE(dialog.OpenFolderButton()->isVisible(), !live);
    if (!live) {
      dialog.OpenFolderButton()->click();
      QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir_->QPath())});
    }
  }

 private:
  std::unique_ptr<SettingsSandbox> settings_;
  std::unique_ptr<TempDir> dir_;
  GeneratedBackup generated_;
};

QTEST_MAIN(SaveOutcomeTest)
#include "save_outcome_test.moc"
