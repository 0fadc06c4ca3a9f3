// Opening synthetic backups in the main window and using what it shows: the
// tree of a small SQL Server 2000 database, a table's rows, the script of a
// view and a procedure, paging through a table of thousands of rows, and
// saving ticked objects as batch files or into a live server.
#include <QDir>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QLineEdit>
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
#include "app/small_dialogs.h"
#include "app/synthetic_backups.h"
#include "writers/ado_database.h"
#include "writers/tds_test_server.h"

using namespace vx::app;
using namespace vx::app::testing;

namespace {

QStringList Headings(const QTableWidget* grid) {
  QStringList out;
  for (int c = 0; c < grid->columnCount(); ++c)
    out << (grid->horizontalHeaderItem(c) ? grid->horizontalHeaderItem(c)->text() : QString());
  return out;
}

QString Cell(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

// Text of a UTF-16LE script file of the output folder.
QString ReadUtf16(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

// The one folder the save created inside `parent`.
QString OnlyOutputFolder(const QString& parent) {
  const QStringList made = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  return made.size() == 1 ? parent + QLatin1Char('/') + made[0] : QString();
}

}  // namespace

class BrowseTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    settings_ = std::make_unique<SettingsSandbox>();
    dir_ = std::make_unique<TempDir>("browse");
    shop_ = WriteShopBackup(*dir_);
    QVERIFY(!shop_.isEmpty());
    generated_ = WriteGeneratedBackup(*dir_);
    QVERIFY(!generated_.path.isEmpty());
  }

  void cleanupTestCase() { dir_.reset(); }

  void openFillsTheTreeAndShowsNothingYet() {
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop_, dir_->QPath());
    QCOMPARE(prompts.informs, QStringList{});
    QTreeWidget* tree = frame.TreeView()->Tree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), frame.SourceLabel());
    QVERIFY(frame.SourceLabel().contains(QStringLiteral("(SQL Server 2000)")));
    QCOMPARE(ChildLabels(tree->topLevelItem(0)->child(0)),
             (QStringList{"Tables(2)", "User Data Types(1)", "Views(1)", "Stored Procedures(1)", "Defaults(0)",
                          "Rules(0)", "Triggers(1)", "Functions(0)", "System Tables",
                          "System Objects(0)"}));
    QTreeWidgetItem* tables = FindFolder(frame, QStringLiteral("Tables"));
    QCOMPARE(ChildLabels(tables), (QStringList{"dbo.Customers", "sales.Orders"}));
    // Both tables hold rows: bold.
    for (int i = 0; i < tables->childCount(); ++i) QVERIFY(tables->child(i)->font(0).bold());
    QTreeWidgetItem* customers = tables->child(0);
    QCOMPARE(ChildLabels(customers), (QStringList{"Primary Keys", "Unique Keys", "Constraints", "Table Defaults"}));
    QCOMPARE(ChildLabels(customers->child(0)), QStringList{"dbo.PK_Customers"});
    QCOMPARE(ChildLabels(customers->child(3)), QStringList{"dbo.DF_Customers_Active"});
    QCOMPARE(ChildLabels(FindFolder(frame, QStringLiteral("User Data Types"))), QStringList{"empid"});
    QCOMPARE(ChildLabels(FindFolder(frame, QStringLiteral("System Tables"))),
             (QStringList{"dbo.syscolumns", "dbo.sysobjects"}));
    // Nothing is shown until an object is picked in the tree.
    QVERIFY(frame.RightView()->Grid()->isVisible());
    QCOMPARE(frame.RightView()->Grid()->columnCount(), 0);
    QCOMPARE(frame.RightView()->Grid()->rowCount(), 0);
    QVERIFY(frame.TreeView()->Tree()->currentItem() == nullptr || !frame.TreeView()->Tree()->currentItem()->isSelected());
    QVERIFY(tree->isEnabled());
    QVERIFY(!frame.IsBusy());
  }

  // The version chosen in the wizard decides how the catalogue is read: the
  // SQL Server 2000 catalogue read as a later version's finds nothing.
  void manualVersionChoiceIsUsed() {
    PromptRecorder prompts;
    CMainFrame frame;
    WizardAnswer answer(shop_, dir_->QPath());
    answer.version_radio = 3;
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnOpen();
    QVERIFY(FindFolder(frame, QStringLiteral("Tables")) == nullptr ||
            FindFolder(frame, QStringLiteral("Tables"))->childCount() == 0);
    QVERIFY(!prompts.informs.isEmpty());

    prompts.informs.clear();
    answer.version_radio = 0;
    frame.OnOpen();
    QCOMPARE(prompts.informs, QStringList{});
    QCOMPARE(FindFolder(frame, QStringLiteral("Tables"))->childCount(), 2);
  }

  // A second Open asks nothing: the backup already open stays, and a
  // cancelled wizard adds nothing.
  void openingAnotherBackupKeepsTheOpenOne() {
    PromptRecorder prompts(false);
    CMainFrame frame;
    OpenThroughWizard(frame, shop_, dir_->QPath());
    QVERIFY(frame.windowTitle().startsWith(QStringLiteral("shop")));
    int wizards = 0;
    frame.run_modal = [&wizards](QDialog&) {
      ++wizards;
      return int(QDialog::Rejected);
    };
    frame.OnOpen();
    QCOMPARE(prompts.questions, QStringList{});
    QCOMPARE(wizards, 1);
    QCOMPARE(frame.Backups().size(), std::size_t{1});
    QCOMPARE(FindFolder(frame, QStringLiteral("Tables"))->childCount(), 2);
    QVERIFY(frame.RecentFiles().contains(shop_));
  }

  // Moving through the tree with the arrow keys shows what is reached.
  void arrowKeysShowTheObjectReached() {
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop_, dir_->QPath());
    QVERIFY(ClickLabel(frame, FindItem(frame, {"Tables(2)", "dbo.Customers"})));
    QCOMPARE(frame.Session().ShownTable(), std::string("dbo.Customers"));
    QTest::keyClick(frame.TreeView()->Tree(), Qt::Key_Down);
    // The next item is Customers' "Primary Keys" folder when it is open;
    // move on to the next table.
    while (frame.TreeView()->Tree()->currentItem()->text(0) != QStringLiteral("sales.Orders"))
      QTest::keyClick(frame.TreeView()->Tree(), Qt::Key_Down);
    QCOMPARE(frame.Session().ShownTable(), std::string("sales.Orders"));
    QCOMPARE(frame.RightView()->Grid()->rowCount(), 7);
  }

  // Filtering the tree keeps the matching objects and the folders above them.
  void filterShowsOneTable() {
    PromptRecorder prompts;
    CMainFrame frame;
    OpenThroughWizard(frame, shop_, dir_->QPath());
    frame.TreeView()->FilterEdit()->setText(QStringLiteral("orders"));
    QTreeWidgetItem* tables = FindFolder(frame, QStringLiteral("Tables"));
    QVERIFY(!tables->isHidden());
    QVERIFY(tables->child(0)->isHidden());   // dbo.Customers
    QVERIFY(!tables->child(1)->isHidden());  // sales.Orders
    QVERIFY(FindFolder(frame, QStringLiteral("Views"))->isHidden());
    frame.TreeView()->FilterEdit()->clear();
    QVERIFY(!tables->child(0)->isHidden());
    QVERIFY(!FindFolder(frame, QStringLiteral("Views"))->isHidden());
  }

  void clickingATableShowsItsRows() {
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop_, dir_->QPath());
    QVERIFY(ClickLabel(frame, FindItem(frame, {"Tables(2)", "sales.Orders"})));
    CQuorvelRightListView* view = frame.RightView();
    QVERIFY(view->Grid()->isVisible());
    QVERIFY(!view->ScriptView()->isVisible());
    QCOMPARE(Headings(view->Grid()), (QStringList{"OrderID", "CustomerID", "Note", "Code"}));
    QCOMPARE(view->Grid()->rowCount(), 7);
    QCOMPARE(Cell(view->Grid(), 0, 0), QStringLiteral("100"));
    QCOMPARE(view->RecordCountText(), QStringLiteral("7 (1 - 7) Records"));
    QCOMPARE(view->PageText(), QStringLiteral("Page 1"));
    // The Structure tab: one line per column and the CREATE TABLE statement.
    QCOMPARE(view->StructureGrid()->rowCount(), 4);
    QCOMPARE(Cell(view->StructureGrid(), 0, 1), QStringLiteral("OrderID"));
    QVERIFY(view->CreateStatementView()->toPlainText().contains(QStringLiteral("CREATE TABLE")));
    QVERIFY(!view->NextButton()->isEnabled());
    QVERIFY(!view->PreviousButton()->isEnabled());
    QVERIFY(!view->StopButton()->isEnabled());
    QVERIFY(frame.TreeView()->Tree()->isEnabled());
    QCOMPARE(prompts.informs, QStringList{});
  }

  void scriptViewShowsTheObjectsText_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("view") << QStringList{"Views(1)", "dbo.BigCustomers"}
                          << "CREATE VIEW BigCustomers AS SELECT CustomerID FROM Customers";
    QTest::newRow("procedure") << QStringList{"Stored Procedures(1)", "sales.GetOrders"}
                               << "CREATE PROCEDURE sales.GetOrders @id int AS SELECT 1";
  }

  void scriptViewShowsTheObjectsText() {
    QFETCH(QStringList, path);
    QFETCH(QString, text);
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop_, dir_->QPath());
    QTreeWidgetItem* item = FindItem(frame, path);
    QVERIFY(item);
    QVERIFY(ClickLabel(frame, item));
    CQuorvelRightListView* view = frame.RightView();
    QVERIFY(view->ScriptView()->isVisible());
    QVERIFY(view->ScriptView()->isReadOnly());
    QVERIFY(!view->Grid()->isVisible());
    QCOMPARE(view->ScriptView()->toPlainText().trimmed(), text);
    QVERIFY(view->RecordCountText().isEmpty());

    // Back to a table: the grid returns and the script view is emptied.
    QVERIFY(ClickLabel(frame, FindItem(frame, {"Tables(2)", "dbo.Customers"})));
    QVERIFY(view->Grid()->isVisible());
    QVERIFY(!view->ScriptView()->isVisible());
    QVERIFY(view->ScriptView()->toPlainText().isEmpty());
    QCOMPARE(view->RecordCountText(), QStringLiteral("3 (1 - 3) Records"));
  }

  // A table of thousands of rows, page by page with Next and back with
  // Previous; every page shows its own rows.
  void pagingThroughALargeTable() {
    const std::uint64_t total = generated_.rows[QStringLiteral("dbo.Orders")];
    QVERIFY2(total > 1500, "the generated table is too small to page");
    const int pages = static_cast<int>((total + 499) / 500);
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, generated_.path, dir_->QPath());
    QCOMPARE(prompts.informs, QStringList{});
    QTreeWidgetItem* tables = FindFolder(frame, QStringLiteral("Tables"));
    QVERIFY(tables);
    QTreeWidgetItem* orders = nullptr;
    for (int i = 0; i < tables->childCount(); ++i)
      if (tables->child(i)->text(0) == QStringLiteral("dbo.Orders")) orders = tables->child(i);
    QVERIFY(orders);
    QVERIFY(orders->font(0).bold());

    QVERIFY(ClickLabel(frame, orders));

    CQuorvelRightListView* view = frame.RightView();
    QStringList first_cells;  // first cell of the first row of every page
    for (int page = 1; page <= pages; ++page) {
      const int rows = page < pages ? 500 : static_cast<int>(total - 500u * static_cast<unsigned>(pages - 1));
      const int first = (page - 1) * 500 + 1;
      QCOMPARE(view->Grid()->rowCount(), rows);
      QCOMPARE(view->RecordCountText(), QStringLiteral("%1 (%2 - %3) Records").arg(rows).arg(first).arg(first + rows - 1));
      QCOMPARE(view->PageText(), QStringLiteral("Page %1").arg(page));
      QCOMPARE(view->PreviousButton()->isEnabled(), page > 1);
      QCOMPARE(view->NextButton()->isEnabled(), page < pages);
      QVERIFY(!first_cells.contains(Cell(view->Grid(), 0, 0)));
      first_cells << Cell(view->Grid(), 0, 0);
      if (page < pages) QTest::mouseClick(view->NextButton(), Qt::LeftButton);
    }
    QTest::mouseClick(view->PreviousButton(), Qt::LeftButton);
    QCOMPARE(view->PageText(), QStringLiteral("Page %1").arg(pages - 1));
    QCOMPARE(view->RecordCountText(),
             QStringLiteral("500 (%1 - %2) Records").arg((pages - 2) * 500 + 1).arg((pages - 1) * 500));
    QCOMPARE(Cell(view->Grid(), 0, 0), first_cells[pages - 2]);
    QVERIFY(view->NextButton()->isEnabled());
    QVERIFY(!frame.IsBusy());
  }

  void batchFileSaveWritesTheOutputFolder() {
    TempDir out("browse-save");
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop_, dir_->QPath());
    QVERIFY(ClickCheckBox(frame, FindItem(frame, {"Tables(2)", "dbo.Customers"})));
    QVERIFY(ClickCheckBox(frame, FindItem(frame, {"Views(1)", "dbo.BigCustomers"})));

    SaveAnswer answer;
    answer.folder = out.QPath();
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnSave();
    QCOMPARE(answer.saving_dialogs, 1);
    QVERIFY(answer.completed);
    QCOMPARE(*answer.completed, QStringLiteral("Saving done successfully..."));
    QCOMPARE(prompts.informs, QStringList{});

    const QString folder = OnlyOutputFolder(out.QPath());
    QVERIFY2(QFileInfo(folder).fileName().startsWith(QStringLiteral("Recovered shop.bak ")), qPrintable(folder));
    const QString schema = ReadUtf16(folder + QStringLiteral("/Schema.sql"));
    QVERIFY2(schema.contains(QStringLiteral("CREATE TABLE [dbo].[Customers]")), qPrintable(schema));
    QVERIFY(!schema.contains(QStringLiteral("[Orders]")));  // not ticked
    QVERIFY(ReadUtf16(folder + QStringLiteral("/Object.sql")).contains(QStringLiteral("CREATE VIEW BigCustomers")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/commit.bat")));
    QVERIFY(!frame.IsBusy());
    QVERIFY(!frame.SaveProgress()->isVisible());
    QVERIFY(frame.TreeView()->Tree()->isEnabled());
  }

  // Stop on the save progress dialog: the save ends early and
  // "Process Completed" shows the abort.
  void stopDuringASave() {
    TempDir out("browse-stop");
    PromptRecorder prompts(true);
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, generated_.path, dir_->QPath());
    QVERIFY(ClickCheckBox(frame, FindFolder(frame, QStringLiteral("Tables"))));

    SaveAnswer answer;
    answer.folder = out.QPath();
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    auto* poll = new QTimer(&frame);
    poll->setInterval(0);
    connect(poll, &QTimer::timeout, &frame, [poll, &frame] {
      if (!frame.SaveProgress()->isVisible()) return;
      poll->stop();
      QTest::mouseClick(frame.SaveProgress()->StopButton(), Qt::LeftButton);
    });
    poll->start();
    frame.OnSave();
    QCOMPARE(prompts.questions, QStringList{Text(texts::kStopQuestion)});
    QVERIFY(answer.completed);
    QVERIFY2(answer.completed->contains(QStringLiteral("Process aborted.")), qPrintable(*answer.completed));
    QVERIFY(!frame.IsBusy());
    // The batch file is written even so.
    QVERIFY(QFileInfo::exists(OnlyOutputFolder(out.QPath()) + QStringLiteral("/commit.bat")));
  }

  // A refused connection shows the driver's description, never the
  // password, and the saving-mode dialog stays for another try.
  void refusedConnectionKeepsTheSavingDialog() {
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop_, dir_->QPath());
    QVERIFY(ClickCheckBox(frame, FindItem(frame, {"Tables(2)", "dbo.Customers"})));

    SaveAnswer answer;
    answer.batch = false;
    answer.server = QStringLiteral("127.0.0.1,1");  // nothing listens there
    answer.database = QStringLiteral("Shop");
    answer.user = QStringLiteral("sa");
    answer.password = QStringLiteral("Pw-Never-Shown-7");
    answer.ok_presses = 2;
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnSave();
    QCOMPARE(prompts.informs.size(), 2);
    for (const QString& shown : prompts.informs) {
      // Our own words first: which server and port were tried.
      QVERIFY2(shown.startsWith(QStringLiteral("Could not connect to SQL Server at 127.0.0.1, port 1.")),
               qPrintable(shown));
      QVERIFY(!shown.contains(answer.password));
    }
    QVERIFY(!answer.completed);  // cancelled after the second refusal: nothing saved
    QVERIFY(!frame.Session().IsConnected());
    QVERIFY(!frame.IsBusy());
  }

  // SQL Server mode against a stand-in server: the first login is refused
  // and shown, the corrected try connects, the save runs its statements on
  // the connection and closes it.
  void liveSaveAfterARefusedLogin() {
    if (!vx::FreeTdsDriverVersion("FreeTDS")) QSKIP("skipped: the FreeTDS ODBC driver is not installed");
    vx::testing::TdsTestServer server;
    server.SetRejectLogins(true);
    PromptRecorder prompts;
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, shop_, dir_->QPath());
    QVERIFY(ClickCheckBox(frame, FindItem(frame, {"Tables(2)", "dbo.Customers"})));

    SaveAnswer answer;
    answer.batch = false;
    answer.server = QStringLiteral("127.0.0.1,%1").arg(server.Port());
    answer.database = QStringLiteral("Shop");
    answer.user = QStringLiteral("sa");
    answer.password = QStringLiteral("Pw-Secret-9");
    answer.ok_presses = 2;
    answer.before_press = [&server](int press) { server.SetRejectLogins(press == 1); };
    frame.run_modal = [&answer](QDialog& d) { return answer(d); };
    frame.OnSave();

    QCOMPARE(prompts.informs.size(), 1);
    QVERIFY(!prompts.informs[0].isEmpty());
    QVERIFY(!prompts.informs[0].contains(answer.password));
    QVERIFY(answer.completed);
    QCOMPARE(*answer.completed, QStringLiteral("Saving done successfully..."));
    QVERIFY(!server.Logins().empty());
    QCOMPARE(QString::fromStdString(server.Logins().back().password), answer.password);
    QCOMPARE(QString::fromStdString(server.Logins().back().database), answer.database);
    QStringList statements;
    for (const std::string& s : server.Statements()) statements << QString::fromStdString(s);
    QVERIFY2(!statements.filter(QStringLiteral("CREATE TABLE [dbo].[Customers]")).isEmpty(),
             qPrintable(statements.join(QLatin1Char('\n'))));
    QCOMPARE(statements.filter(QStringLiteral("INSERT INTO [dbo].[Customers]")).size(), 3);
    QVERIFY(statements.filter(QStringLiteral("[Orders]")).isEmpty());
    QVERIFY(!frame.Session().IsConnected());
  }

 private:
  std::unique_ptr<SettingsSandbox> settings_;
  std::unique_ptr<TempDir> dir_;
  QString shop_;
  GeneratedBackup generated_;
};

QTEST_MAIN(BrowseTest)
#include "browse_test.moc"
