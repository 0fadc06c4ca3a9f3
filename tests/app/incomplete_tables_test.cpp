// After Open, tables that lost data are marked in the tree with what they
// lost, and the user is told once; a complete backup says nothing.
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "app/app_test_support.h"
#include "app/frame_driver.h"
#include "app/main_frame.h"
#include "app/object_tree.h"

using namespace vx::app;
using namespace vx::app::testing;

namespace {

QStringList MarkedTables(const CMainFrame& frame) {
  QStringList out;
  const QTreeWidgetItem* tables = frame.Folders().tables;
  for (int i = 0; tables && i < tables->childCount(); ++i)
    if (tables->child(i)->data(0, kIncompleteRole).toBool()) out << tables->child(i)->text(0);
  return out;
}

QTreeWidgetItem* Table(const CMainFrame& frame, const QString& label) {
  QTreeWidgetItem* tables = frame.Folders().tables;
  for (int i = 0; tables && i < tables->childCount(); ++i)
    if (tables->child(i)->text(0) == label) return tables->child(i);
  return nullptr;
}

}  // namespace

class IncompleteTablesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { settings_ = std::make_unique<SettingsSandbox>(); }

  // The hotel backup lacks the pages where two tables keep their one row
  // each (and their allocation pages): their rows are counted instead.
  void zeroFilledTablesAreMarkedAndReported() {
    VX_QT_REQUIRE_CORPUS(corpus);
    TempDir dir("incomplete-hotel");
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    // The file is one stripe of two, read for what it holds.
    WizardAnswer answer(corpus + QStringLiteral("/sql2022_hoteldb_khaledahmed.bak"), dir.QPath());
    answer.lone_stripe = true;
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    const QStringList marked = MarkedTables(frame);
    for (const char* lost : {"dbo.KitchenLogins", "dbo.__EFMigrationsHistory"}) {
      QVERIFY2(marked.contains(QLatin1String(lost)), qPrintable(marked.join(QLatin1Char(','))));
      const QString tip = Table(frame, QLatin1String(lost))->toolTip(0);
      QVERIFY2(tip.contains(QStringLiteral("1 row catalogued, 0 recovered")) && tip.contains(QStringLiteral("Rows recovered: 0")),
               qPrintable(tip));
    }
    // A complete table keeps its look.
    const QTreeWidgetItem* tables = frame.Folders().tables;
    QVERIFY(marked.size() < tables->childCount());
    for (int i = 0; i < tables->childCount(); ++i)
      QCOMPARE(tables->child(i)->toolTip(0).isEmpty(), !marked.contains(tables->child(i)->text(0)));

    QCOMPARE(prompts.informs.size(), 1);
    const QString report = prompts.Last();
    QVERIFY2(report.contains(QStringLiteral("dbo.KitchenLogins: ")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("%1 of %2 tables lost data").arg(marked.size()).arg(tables->childCount())),
             qPrintable(report));
  }

  // One stripe read for what it holds: the report names the missing stripe.
  void loneStripeReportsTheMissingStripe() {
    VX_QT_REQUIRE_CORPUS(corpus);
    TempDir dir("incomplete-stripe");
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    WizardAnswer answer(corpus + QStringLiteral("/dbatools2008r2_stripe1of2.bak"), dir.QPath());
    answer.lone_stripe = true;
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    QVERIFY(frame.Folders().tables);
    QCOMPARE(prompts.informs.size(), 1);
    QVERIFY2(prompts.Last().contains(QStringLiteral("stripe 1 of 2")) &&
                 prompts.Last().contains(QStringLiteral("missing")),
             qPrintable(prompts.Last()));
  }

  void completeBackupSaysNothing() {
    VX_QT_REQUIRE_CORPUS(corpus);
    TempDir dir("incomplete-none");
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, corpus + QStringLiteral("/nw2008_pristine_thuyluv.bak"), dir.QPath());
    QVERIFY(frame.Folders().tables);
    QCOMPARE(prompts.informs, QStringList{});
    QCOMPARE(MarkedTables(frame), QStringList{});
  }

 private:
  std::unique_ptr<SettingsSandbox> settings_;
};

QTEST_MAIN(IncompleteTablesTest)
#include "incomplete_tables_test.moc"
