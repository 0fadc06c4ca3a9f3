// The recovery wizard as a person uses it: typing paths, pressing Next,
// choosing backup sets, reading the summary.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include "app/app_test_support.h"
#include "app/app_texts.h"
#include "app/qt_text.h"
#include "app/recovery_wizard.h"
#include "fixtures/example_backup.h"
#include "fixtures/mtf_builder.h"

using namespace vx::app;
using vx::app::testing::FolderOfLength;
using vx::app::testing::PromptRecorder;
using vx::app::testing::TempDir;
namespace fx = vx::fixtures;

namespace {

fx::SetSpec SetOn(int day, const std::string& name, std::uint16_t kind = 4) {
  fx::SetSpec set;
  set.name = name;
  set.kind = kind;
  set.date.day = day;
  fx::StreamSpec stream;
  for (std::uint32_t i = 0; i < 8; ++i) stream.pages.push_back(fx::HeaderPage(i == 0 ? 15 : 1, 1, i, 100));
  set.streams.push_back(stream);
  return set;
}

// Three sets on three days.
QString WriteThreeSets(const TempDir& dir) {
  fx::BackupSpec spec;
  spec.sets = {SetOn(17, "First"), SetOn(18, "Second", 8), SetOn(19, "Third", 6)};
  const QString path = dir.File("three.bak");
  if (!fx::WriteBackup(vx::app::ToStd(path), spec)) return {};
  return path;
}

void Next(CWSBKPRecovery& wizard) { wizard.button(QWizard::NextButton)->click(); }

void SelectRows(QTableWidget* list, std::initializer_list<int> rows) {
  list->clearSelection();
  for (int r : rows) list->selectionModel()->select(list->model()->index(r, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

class WizardTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithTempFolderStandardScanAndAutoDetect() {
    CWSBKPRecovery wizard;
    CWPSelectBKPSource* page = wizard.SourcePage();
    QCOMPARE(wizard.windowTitle(), Text(texts::kWizardTitle));
    QVERIFY(!page->TempEdit()->text().isEmpty());
    QVERIFY(page->StandardRadio()->isChecked());
    QCOMPARE(page->StandardRadio()->text(), Text(texts::kStandardScan));
    QCOMPARE(page->AdvancedRadio()->text(),
             QStringLiteral("Advanced Scan (Slow Process but preferred when \"Out of Memory\" message appears)"));
    QVERIFY(page->AutoDetect()->isChecked());
    for (int v = 0; v < CWPSelectBKPSource::kVersionChoices; ++v) QVERIFY(!page->VersionRadio(v)->isEnabled());
    page->AutoDetect()->click();
    for (int v = 0; v < CWPSelectBKPSource::kVersionChoices; ++v) QVERIFY(page->VersionRadio(v)->isEnabled());
    page->AutoDetect()->click();
    for (int v = 0; v < CWPSelectBKPSource::kVersionChoices; ++v) QVERIFY(!page->VersionRadio(v)->isEnabled());
  }

  void sourcePageRefusals_data() {
    QTest::addColumn<QString>("backup");  // "@" stands for a real backup file
    QTest::addColumn<QString>("temp");    // "@" stands for the test folder
    QTest::addColumn<bool>("auto_detect");
    QTest::addColumn<QString>("message");
    QTest::newRow("no path") << "" << "@" << true << Text(texts::kNotBak);
    QTest::newRow("other extension") << "@.txt" << "@" << true << Text(texts::kNotBak);
    QTest::newRow("missing file") << "/nonexistent/x.bak" << "@" << true << Text(texts::kCannotOpen);
    QTest::newRow("unc temp folder") << "@" << "\\\\server\\share" << true << Text(texts::kTempNetwork);
    QTest::newRow("network temp folder") << "@" << "//server/share" << true << Text(texts::kTempNetwork);
    QTest::newRow("missing temp folder") << "@" << "@/nowhere" << true << Text(texts::kTempInvalid);
    QTest::newRow("no version chosen") << "@" << "@" << false << Text(texts::kSelectVersion);
  }

  void sourcePageRefusals() {
    QFETCH(QString, backup);
    QFETCH(QString, temp);
    QFETCH(bool, auto_detect);
    QFETCH(QString, message);
    TempDir dir("wizard");
    const QString real = WriteThreeSets(dir);
    backup.replace(QStringLiteral("@"), real);
    temp.replace(QStringLiteral("@"), dir.QPath());

    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    QTest::keyClicks(wizard.SourcePage()->BackupEdit(), backup);
    wizard.SourcePage()->TempEdit()->setText(temp);
    wizard.SourcePage()->AutoDetect()->setChecked(auto_detect);
    Next(wizard);
    QCOMPARE(prompts.informs, QStringList{message});
    QCOMPARE(wizard.currentPage(), wizard.SourcePage());
  }

  void upperCaseExtensionAndEmptyTempFolderPass() {
    TempDir dir("wizard-upper");
    const QString real = WriteThreeSets(dir);
    const QString upper = dir.File("THREE.BAK");
    QVERIFY(QFile::copy(real, upper));
    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    wizard.SourcePage()->BackupEdit()->setText(upper);
    wizard.SourcePage()->TempEdit()->clear();
    Next(wizard);
    QCOMPARE(prompts.informs, QStringList{});
    QCOMPARE(wizard.currentPage(), wizard.SetPage());
    QCOMPARE(wizard.TempFolder(), QString());
  }

  void scratchFolderLengthLimit() {
    // The chosen folder plus "QuorvelTempBKFData/" may be 200 characters.
    TempDir dir("wizard-long");
    const QString real = WriteThreeSets(dir);
    const int name = static_cast<int>(QStringLiteral("QuorvelTempBKFData/").size());
    const QString fits = FolderOfLength(dir.QPath() + QStringLiteral("/a"), texts::kMaxScratchPath - name);
    const QString too_long = FolderOfLength(dir.QPath() + QStringLiteral("/b"), texts::kMaxScratchPath - name + 1);
    QVERIFY(!fits.isEmpty() && !too_long.isEmpty());

    {
      PromptRecorder prompts;
      CWSBKPRecovery wizard;
      wizard.show();
      wizard.SourcePage()->BackupEdit()->setText(real);
      wizard.SourcePage()->TempEdit()->setText(too_long);
      Next(wizard);
      QCOMPARE(prompts.informs, QStringList{Text(texts::kTempTooLong)});
      QCOMPARE(wizard.currentPage(), wizard.SourcePage());
    }
    {
      PromptRecorder prompts;
      CWSBKPRecovery wizard;
      wizard.show();
      wizard.SourcePage()->BackupEdit()->setText(real);
      wizard.SourcePage()->TempEdit()->setText(fits);
      Next(wizard);
      QCOMPARE(prompts.informs, QStringList{});
      QCOMPARE(wizard.TempFolder(), fits + QStringLiteral("/QuorvelTempBKFData/"));
      QCOMPARE(wizard.TempFolder().size(), texts::kMaxScratchPath);
      QVERIFY(QFileInfo(wizard.TempFolder()).isDir());
    }
  }

  // The wizard makes the base; what is inside is the main window's to
  // clear, for it knows which backups still keep folders there.
  void scratchFolderIsPreparedAndKept() {
    TempDir dir("wizard-fresh");
    const QString real = WriteThreeSets(dir);
    const QString base = dir.QPath() + QStringLiteral("/QuorvelTempBKFData/");
    QDir().mkpath(base + QStringLiteral("COLUMNINFO"));
    QFile stale(base + QStringLiteral("COLUMNINFO/ErrorLog.txt"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    wizard.SourcePage()->BackupEdit()->setText(real);
    wizard.SourcePage()->TempEdit()->setText(dir.QPath());
    Next(wizard);
    QCOMPARE(wizard.TempFolder(), base);
    QVERIFY(QFileInfo(base).isDir());
    QVERIFY(QFileInfo::exists(base + QStringLiteral("COLUMNINFO/ErrorLog.txt")));
  }

  void unreadableBackupsAreRefusedWithTheirReason_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("compressed") << QByteArray("MSSQLBAK\x02\0\0\0\x03\0\0\0", 16) + QByteArray(4096, 'x');
    QTest::newRow("not a backup") << QByteArray(4096, 'z');
  }

  void unreadableBackupsAreRefusedWithTheirReason() {
    QFETCH(QByteArray, content);
    TempDir dir("wizard-bad");
    const QString path = dir.File("bad.bak");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    wizard.SourcePage()->BackupEdit()->setText(path);
    wizard.SourcePage()->TempEdit()->setText(dir.QPath());
    Next(wizard);
    QCOMPARE(prompts.informs.size(), 1);
    QVERIFY2(prompts.Last().contains(QStringLiteral("compressed")) ||
                 prompts.Last().contains(QStringLiteral("not a SQL Server backup")),
             qPrintable(prompts.Last()));
    QCOMPARE(wizard.currentPage(), wizard.SourcePage());
    QVERIFY(wizard.SourcePage()->StatusLine()->text().isEmpty());
    QVERIFY(wizard.button(QWizard::CancelButton)->isEnabled());
  }

  void setListShowsEverySetAndChoosesByDate() {
    TempDir dir("wizard-sets");
    const QString real = WriteThreeSets(dir);
    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    wizard.SourcePage()->BackupEdit()->setText(real);
    wizard.SourcePage()->TempEdit()->setText(dir.QPath());
    wizard.SourcePage()->AdvancedRadio()->setChecked(true);
    Next(wizard);
    QCOMPARE(wizard.currentPage(), wizard.SetPage());
    QCOMPARE(wizard.AdvancedScan(), 1);
    QCOMPARE(wizard.SetPage()->PathEdit()->text(), real);

    QTableWidget* list = wizard.SetPage()->SetList();
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), Text(texts::kColumnName));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), Text(texts::kColumnDate));
    QCOMPARE(list->horizontalHeaderItem(2)->text(), Text(texts::kColumnType));
    QCOMPARE(list->item(0, 0)->text(), QStringLiteral("First"));
    QCOMPARE(list->item(1, 2)->text(), QStringLiteral("Differential Backup"));
    QCOMPARE(list->item(2, 2)->text(), QStringLiteral("Copy Only Backup"));
    QVERIFY(list->item(0, 1)->text().contains(QStringLiteral("17 May 2020")));

    // Sets are told apart by their date text: an entry sharing the first
    // row's date is chosen with it.
    vx::api::BackupSet twin = wizard.Sets()[0];
    twin.set_name = "Twin";
    wizard.Sets().push_back(twin);

    // Nothing chosen: refused.
    list->clearSelection();
    Next(wizard);
    QCOMPARE(prompts.informs, QStringList{Text(texts::kSelectAtLeastOne)});
    QCOMPARE(wizard.currentPage(), wizard.SetPage());

    // Choosing the first row also marks the third set, which has its date.
    SelectRows(list, {0});
    Next(wizard);
    QCOMPARE(wizard.currentPage(), wizard.SummaryPage());
    QCOMPARE(wizard.Sets()[0].selected, 1);
    QCOMPARE(wizard.Sets()[1].selected, 0);
    QCOMPARE(wizard.Sets()[2].selected, 0);
    QCOMPARE(wizard.Sets()[3].selected, 1);
    const QString date = list->item(0, 1)->text();
    // Each chosen set with its database, type, version and size.
    const QString details = QStringLiteral(
        "Database: Synthetic\r\nBackup Type: Full Backup\r\nVersion: SQL Server 2008R2 (database version 661)\r\n"
        "Size: 64.00 KiB\r\n\r\n\r\n\r\n");
    QCOMPARE(wizard.SummaryPage()->SummaryText(),
             QStringLiteral("SET Name: First\r\nSET Date: %1\r\n").arg(date) + details +
                 QStringLiteral("SET Name: Twin\r\nSET Date: %1\r\n").arg(date) + details);

    // Back to the list and another row: earlier marks stay.
    wizard.back();
    QCOMPARE(wizard.currentPage(), wizard.SetPage());
    SelectRows(list, {2});
    Next(wizard);
    QCOMPARE(wizard.Sets()[0].selected, 1);
    QCOMPARE(wizard.Sets()[1].selected, 0);
    QCOMPARE(wizard.Sets()[2].selected, 1);

    // Through page 1 again: a fresh list without marks.
    wizard.back();
    wizard.back();
    Next(wizard);
    for (const auto& set : wizard.Sets()) QCOMPARE(set.selected, 0);
  }

  void twoRowsWithDifferentDatesMarkBoth() {
    TempDir dir("wizard-two");
    const QString real = WriteThreeSets(dir);
    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    wizard.SourcePage()->BackupEdit()->setText(real);
    wizard.SourcePage()->TempEdit()->setText(dir.QPath());
    Next(wizard);
    SelectRows(wizard.SetPage()->SetList(), {0, 1});
    Next(wizard);
    QCOMPARE(wizard.currentPage(), wizard.SummaryPage());
    QCOMPARE(wizard.Sets()[0].selected, 1);
    QCOMPARE(wizard.Sets()[1].selected, 1);
    QCOMPARE(wizard.Sets()[2].selected, 0);
    QCOMPARE(wizard.AdvancedScan(), 0);
    QCOMPARE(wizard.VersionChoice(), -1);
  }

  void manualVersionChoices_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("family");
    QTest::newRow("2000") << 0 << 0 << int(vx::api::VersionFamily::k2000);
    QTest::newRow("2005") << 1 << 1 << int(vx::api::VersionFamily::k2005);
    QTest::newRow("2008") << 2 << 2 << int(vx::api::VersionFamily::k2008);
    QTest::newRow("2012-2019") << 3 << 2 << int(vx::api::VersionFamily::k2008);
    QTest::newRow("2022") << 4 << 2 << int(vx::api::VersionFamily::k2008);
    QTest::newRow("2025") << 5 << 2 << int(vx::api::VersionFamily::k2008);
  }

  void manualVersionChoices() {
    QFETCH(int, radio);
    QFETCH(int, choice);
    TempDir dir("wizard-version");
    const QString real = WriteThreeSets(dir);
    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    wizard.SourcePage()->BackupEdit()->setText(real);
    wizard.SourcePage()->TempEdit()->setText(dir.QPath());
    wizard.SourcePage()->AutoDetect()->setChecked(false);
    wizard.SourcePage()->VersionRadio(radio)->setChecked(true);
    Next(wizard);
    QCOMPARE(prompts.informs, QStringList{});
    QCOMPARE(wizard.VersionChoice(), choice);
    QFETCH(int, family);
    QCOMPARE(int(wizard.VersionFamily()), family);
  }

  // A file of one set has it chosen already: Next goes on to the summary.
  void singleSetIsPreselected() {
    TempDir dir("wizard-single");
    fx::BackupSpec spec;
    spec.sets = {SetOn(17, "Only")};
    const QString path = dir.File("one.bak");
    QVERIFY(fx::WriteBackup(vx::app::ToStd(path), spec));
    PromptRecorder prompts;
    CWSBKPRecovery wizard;
    wizard.show();
    wizard.SourcePage()->BackupEdit()->setText(path);
    wizard.SourcePage()->TempEdit()->setText(dir.QPath());
    Next(wizard);
    QCOMPARE(wizard.SetPage()->SetList()->selectionModel()->selectedRows().size(), 1);
    Next(wizard);
    QCOMPARE(wizard.currentPage(), wizard.SummaryPage());
    QVERIFY(prompts.informs.isEmpty());
  }
};

QTEST_MAIN(WizardTest)
#include "wizard_test.moc"
