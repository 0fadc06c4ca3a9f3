// Opening a backup kept in several files: the wizard's list of other files,
// how each set fits with them, the refusal when a piece is missing, and the
// main window reading the planned pieces (the corpus stripe pair and a full
// backup with its differential).
#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "app/app_test_support.h"
#include "app/app_texts.h"
#include "app/frame_driver.h"
#include "app/main_frame.h"
#include "app/object_tree.h"
#include "app/qt_text.h"
#include "app/recovery_wizard.h"

using namespace vx::app;
using namespace vx::app::testing;

namespace {

QString Corpus(const QString& dir, const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); }

void Next(CWSBKPRecovery& wizard) { wizard.button(QWizard::NextButton)->click(); }

// The wizard on `first` with `more` added, taken to the summary page.
void ToSummary(CWSBKPRecovery& wizard, const QString& first, const QStringList& more, bool lone, const QString& temp) {
  wizard.show();
  wizard.SourcePage()->BackupEdit()->setText(first);
  wizard.SourcePage()->TempEdit()->setText(temp);
  wizard.SourcePage()->AddFiles(more);
  wizard.SourcePage()->LoneStripe()->setChecked(lone);
  Next(wizard);
  Next(wizard);
}

}  // namespace

class SeveralFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { settings_ = std::make_unique<SettingsSandbox>(); }

  // Add lists each file once; Remove takes the selected ones away.
  void addAndRemoveFiles() {
    CWSBKPRecovery wizard;
    CWPSelectBKPSource* page = wizard.SourcePage();
    QVERIFY(!page->RemoveFilesButton()->isEnabled());
    page->AddFiles({QStringLiteral("/b/two.bak"), QStringLiteral("/b/three.bak"), QStringLiteral("/b/two.bak")});
    QCOMPARE(page->MoreFiles()->count(), 2);
    page->MoreFiles()->item(0)->setSelected(true);
    QVERIFY(page->RemoveFilesButton()->isEnabled());
    page->RemoveFilesButton()->click();
    QCOMPARE(page->MoreFiles()->count(), 1);
    QCOMPARE(page->MoreFiles()->item(0)->text(), QStringLiteral("/b/three.bak"));
    QVERIFY(!page->RemoveFilesButton()->isEnabled());
  }

  // An added file that cannot be read stops Next with its name.
  void unreadableAddedFileIsNamed() {
    VX_QT_REQUIRE_CORPUS(corpus);
    TempDir dir("several-bad");
    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    wizard.SourcePage()->BackupEdit()->setText(Corpus(corpus, "dbatools2008r2_stripe1of2.bak"));
    wizard.SourcePage()->TempEdit()->setText(dir.QPath());
    wizard.SourcePage()->AddFiles({dir.File("absent.bak")});
    Next(wizard);
    QCOMPARE(wizard.currentPage(), wizard.SourcePage());
    QCOMPARE(prompts.informs.size(), 1);
    QVERIFY2(prompts.Last().contains(dir.File("absent.bak")), qPrintable(prompts.Last()));
  }

  // What the summary says of each combination, and whether Finish is
  // allowed: the refusals are the command line's lines.
  void summaryTellsWhatIsRead_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<bool>("lone");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("finish");
    QTest::newRow("stripe alone") << "dbatools2008r2_stripe2of2.bak" << QStringList{} << false
                                  << "Cannot be read: " << false;
    QTest::newRow("stripe alone, read for what it holds")
        << "dbatools2008r2_stripe2of2.bak" << QStringList{} << true << "Warning: " << true;
    QTest::newRow("both stripes") << "dbatools2008r2_stripe1of2.bak"
                                  << QStringList{"dbatools2008r2_stripe2of2.bak"} << false
                                  << "Reads: dbatools2008r2_stripe1of2.bak set 1 (2 stripes)" << true;
    QTest::newRow("differential alone") << "dbatools2016_restoretimeclean_diff.bak" << QStringList{} << false
                                        << "Cannot be read: " << false;
    QTest::newRow("differential with its full")
        << "dbatools2016_restoretimeclean_diff.bak" << QStringList{"dbatools2016_restoretimeclean_full.bak"}
        << false << "with the differential dbatools2016_restoretimeclean_diff.bak set 1" << true;
  }

  void summaryTellsWhatIsRead() {
    VX_QT_REQUIRE_CORPUS(corpus);
    QFETCH(QString, first);
    QFETCH(QStringList, more);
    QFETCH(bool, lone);
    QFETCH(QString, expected);
    QFETCH(bool, finish);
    QStringList more_paths;
    for (const QString& m : more) more_paths << corpus + QLatin1Char('/') + m;
    TempDir dir("several-summary");
    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    ToSummary(wizard, corpus + QLatin1Char('/') + first, more_paths, lone, dir.QPath());
    QCOMPARE(wizard.currentPage(), wizard.SummaryPage());
    QCOMPARE(wizard.BackupPaths().size(), 1 + more.size());
    // Every set of every file has a line on how it fits.
    const QString fits = wizard.SetPage()->FitText()->toPlainText();
    QCOMPARE(fits.split(QLatin1Char('\n')).size(), 1 + more.size());
    QVERIFY2(fits.contains(first + QStringLiteral(" set 1: ")), qPrintable(fits));

    const QString summary = wizard.SummaryPage()->SummaryText();
    QVERIFY2(summary.contains(expected), qPrintable(summary));
    QVERIFY(prompts.informs.isEmpty());
    QCOMPARE(wizard.SummaryPage()->validatePage(), finish);
    if (!finish) {
      QCOMPARE(prompts.informs.size(), 1);
      // One line naming what is missing, and how to give it here.
      QVERIFY2(prompts.Last().contains(QStringLiteral("Add...")), qPrintable(prompts.Last()));
      QVERIFY2(summary.contains(prompts.Last()), qPrintable(prompts.Last()));
    }
  }

  // Both stripes opened through the main window: every table, no report.
  void bothStripesOpenAsOneBackup() {
    VX_QT_REQUIRE_CORPUS(corpus);
    TempDir dir("several-stripes");
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    WizardAnswer answer(Corpus(corpus, "dbatools2008r2_stripe1of2.bak"), dir.QPath());
    answer.more_files = {Corpus(corpus, "dbatools2008r2_stripe2of2.bak")};
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    QCOMPARE(prompts.informs, QStringList{});
    QVERIFY(frame.Folders().tables);
    QVERIFY(FindItem(frame, {frame.Folders().tables->text(0), QStringLiteral("dbo.steps")}));
    for (int i = 0; i < frame.Folders().tables->childCount(); ++i)
      QVERIFY(!frame.Folders().tables->child(i)->data(0, kIncompleteRole).toBool());
  }

  // A differential given without its full backup is refused in the
  // command line's words; nothing is opened.
  void differentialAloneIsRefused() {
    VX_QT_REQUIRE_CORPUS(corpus);
    TempDir dir("several-diff");
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    WizardAnswer answer(Corpus(corpus, "dbatools2016_restoretimeclean_diff.bak"), dir.QPath());
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    QCOMPARE(prompts.informs.size(), 1);
    QVERIFY2(prompts.Last().contains(QStringLiteral("full backup")), qPrintable(prompts.Last()));
    QVERIFY(!frame.Folders().tables);
    QCOMPARE(frame.TreeView()->Tree()->topLevelItemCount(), 0);
  }

 private:
  std::unique_ptr<SettingsSandbox> settings_;
};

QTEST_MAIN(SeveralFilesTest)
#include "several_files_test.moc"
