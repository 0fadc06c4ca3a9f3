// Two backups open side by side in one window: each has its own tree root
// and scratch folder, the grid shows the table of whichever root it was
// picked from, the title names the selected item's backup, and closing one
// leaves the other browsable with its folder in place. Runs on two synthetic
// backups, and on Northwind and pubs from the corpus when it is at hand.
#include <QDir>
#include <QFileInfo>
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
#include "app/record_view.h"
#include "app/synthetic_backups.h"

using namespace vx::app;
using namespace vx::app::testing;

namespace {

// The child of `folder` labelled `label`; null without one.
QTreeWidgetItem* Child(QTreeWidgetItem* folder, const QString& label) {
  for (int i = 0; folder && i < folder->childCount(); ++i)
    if (folder->child(i)->text(0) == label) return folder->child(i);
  return nullptr;
}

QString FirstCell(const CMainFrame& frame) {
  const QTableWidgetItem* item = frame.RightView()->Grid()->item(0, 0);
  return item ? item->text() : QString();
}

}  // namespace

class TwoBackupsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { settings_ = std::make_unique<SettingsSandbox>(); }

  void twoSyntheticBackupsBrowseAndCloseApart() {
    TempDir dir("two-backups");
    const QString shop = WriteShopBackup(dir);
    const GeneratedBackup generated = WriteGeneratedBackup(dir);
    QVERIFY(!shop.isEmpty() && !generated.path.isEmpty());
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop, dir.QPath());
    // What an earlier run left in the base goes at the next Open; the open
    // backup's folder stays.
    const QString leftover = dir.QPath() + QStringLiteral("/QuorvelTempBKFData/backup-left");
    QVERIFY(QDir().mkpath(leftover + QStringLiteral("/COLUMNINFO")));
    OpenThroughWizard(frame, generated.path, dir.QPath());
    QVERIFY(!QFileInfo::exists(leftover));
    QCOMPARE(prompts.informs, QStringList{});
    QCOMPARE(frame.TreeView()->Tree()->topLevelItemCount(), 2);
    QCOMPARE(frame.Backups().size(), std::size_t{2});
    const QString shop_scratch = frame.Backups()[0]->scratch();
    const QString generated_scratch = frame.Backups()[1]->scratch();
    QVERIFY(shop_scratch != generated_scratch);
    QVERIFY(QFileInfo(shop_scratch).isDir());
    QVERIFY(QFileInfo(generated_scratch).isDir());
    // The backup opened last is the selected one until an item is picked.
    QVERIFY(frame.windowTitle().startsWith(QFileInfo(generated.path).fileName()));

    // A table of each: the grid follows the root the item was picked from.
    QVERIFY(ClickLabel(frame, FindItem(frame, {"Tables(2)", "dbo.Customers"}, 0)));
    QCOMPARE(frame.Shown(), frame.Backups()[0].get());
    QVERIFY(frame.windowTitle().startsWith(QFileInfo(shop).fileName()));
    QVERIFY(frame.RightView()->Grid()->rowCount() > 0);
    QVERIFY(ClickLabel(frame, Child(FindFolder(frame, QStringLiteral("Tables"), 1), QStringLiteral("dbo.Orders"))));
    QCOMPARE(frame.Shown(), frame.Backups()[1].get());
    QVERIFY(frame.windowTitle().startsWith(QFileInfo(generated.path).fileName()));
    QCOMPARE(frame.RightView()->Grid()->rowCount(), 500);

    // Close the shop backup (its item selected, the grid still on the other
    // one's table): the other stays and pages on.
    frame.TreeView()->Tree()->setCurrentItem(FindItem(frame, {"Tables(2)"}, 0));
    QCOMPARE(frame.Current(), frame.Backups()[0].get());
    frame.CloseBackupAction()->trigger();
    QCOMPARE(frame.TreeView()->Tree()->topLevelItemCount(), 1);
    QCOMPARE(frame.Backups().size(), std::size_t{1});
    QVERIFY(!QFileInfo::exists(shop_scratch));
    QVERIFY(QFileInfo(generated_scratch).isDir());
    QVERIFY(frame.windowTitle().startsWith(QFileInfo(generated.path).fileName()));
    const QString first_page = FirstCell(frame);
    QTest::mouseClick(frame.RightView()->NextButton(), Qt::LeftButton);
    QCOMPARE(frame.RightView()->PageText(), QStringLiteral("Page 2"));
    QVERIFY(FirstCell(frame) != first_page);

    // Leaving the window removes the last folder too.
    frame.close();
    QVERIFY(!QFileInfo::exists(generated_scratch));
  }

  // Closing the backup whose table the grid shows empties the grid; the
  // other backup's objects still show.
  void closingTheShownBackupEmptiesTheGrid() {
    TempDir dir("two-backups-shown");
    const QString shop = WriteShopBackup(dir);
    QVERIFY(!shop.isEmpty());
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop, dir.QPath());
    OpenThroughWizard(frame, shop, dir.QPath());
    QCOMPARE(frame.Backups().size(), std::size_t{2});
    QVERIFY(ClickLabel(frame, FindItem(frame, {"Tables(2)", "sales.Orders"}, 1)));
    QCOMPARE(frame.RightView()->Grid()->rowCount(), 7);
    frame.CloseBackupAction()->trigger();
    QCOMPARE(frame.RightView()->Grid()->rowCount(), 0);
    QVERIFY(!frame.Shown());
    QVERIFY(ClickLabel(frame, FindItem(frame, {"Tables(2)", "sales.Orders"}, 0)));
    QCOMPARE(frame.RightView()->Grid()->rowCount(), 7);
  }

  void northwindAndPubsSideBySide() {
    VX_QT_REQUIRE_CORPUS(corpus);
    const QString northwind = corpus + QStringLiteral("/nw2008_pristine_thuyluv.bak");
    const QString pubs = corpus + QStringLiteral("/pubs2012_ugr95.bak");
    QVERIFY(QFileInfo::exists(northwind) && QFileInfo::exists(pubs));
    TempDir dir("two-backups-corpus");
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, northwind, dir.QPath());
    OpenThroughWizard(frame, pubs, dir.QPath());
    QCOMPARE(frame.Backups().size(), std::size_t{2});
    const QString northwind_scratch = frame.Backups()[0]->scratch();
    const QString pubs_scratch = frame.Backups()[1]->scratch();

    QVERIFY(ClickLabel(frame, Child(FindFolder(frame, QStringLiteral("Tables"), 0), QStringLiteral("dbo.Customers"))));
    QCOMPARE(frame.RightView()->Grid()->rowCount(), 91);
    QVERIFY(ClickLabel(frame, Child(FindFolder(frame, QStringLiteral("Tables"), 1), QStringLiteral("dbo.authors"))));
    QVERIFY(frame.RightView()->Grid()->rowCount() >= 22);

    // Close Northwind: pubs still reads, its large values included.
    frame.TreeView()->Tree()->setCurrentItem(FindFolder(frame, QStringLiteral("Tables"), 0));
    QCOMPARE(frame.Current(), frame.Backups()[0].get());
    frame.CloseBackupAction()->trigger();
    QVERIFY(!QFileInfo::exists(northwind_scratch));
    QVERIFY(QFileInfo(pubs_scratch).isDir());
    QTest::mouseClick(frame.RightView()->RefreshButton(), Qt::LeftButton);
    QVERIFY(frame.RightView()->Grid()->rowCount() >= 22);
    QVERIFY(ClickLabel(frame, Child(FindFolder(frame, QStringLiteral("Tables"), 0), QStringLiteral("dbo.pub_info"))));
    QVERIFY(frame.RightView()->Grid()->rowCount() > 0);
  }

 private:
  std::unique_ptr<SettingsSandbox> settings_;
};

QTEST_MAIN(TwoBackupsTest)
#include "two_backups_test.moc"
