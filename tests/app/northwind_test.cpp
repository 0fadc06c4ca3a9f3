// A real, untouched Northwind backup (SQL Server 2008) opened in the main
// window the way a person would: the wizard lists its set, the tree shows
// the Northwind folders, Customers and Order Details show their rows page by
// page, a view shows its text, and a batch-file save completes. Needs the
// corpus (VEXMORA_CORPUS).
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "app/app_test_support.h"
#include "app/frame_driver.h"
#include "app/grid_actions.h"
#include "app/value_viewer.h"
#include "app/main_frame.h"
#include "app/object_tree.h"
#include "app/record_view.h"

using namespace vx::app;
using namespace vx::app::testing;

namespace {

const char* const kBackup = "nw2008_pristine_thuyluv.bak";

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

QString ReadUtf16(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

}  // namespace

class NorthwindTest : public QObject {
  Q_OBJECT

 private slots:
  // One Open for every check: the scan is the slow part.
  void initTestCase() {
    settings_ = std::make_unique<SettingsSandbox>();
    VX_QT_REQUIRE_CORPUS(corpus);
    const QString backup = corpus + QLatin1Char('/') + QLatin1String(kBackup);
    QVERIFY2(QFileInfo::exists(backup), qPrintable(backup));
    dir_ = std::make_unique<TempDir>("northwind");
    prompts_ = std::make_unique<PromptRecorder>();
    frame_ = std::make_unique<CMainFrame>();
    frame_->show();
    WizardAnswer answer(backup, dir_->QPath());
    frame_->run_modal = [&answer](QDialog& d) { return answer(d); };
    frame_->OnOpen();
    frame_->run_modal = {};
    listed_ = answer.listed;
  }

  void cleanupTestCase() {
    frame_.reset();
    prompts_.reset();
    dir_.reset();
  }

  void wizardListsTheSet() {
    QCOMPARE(listed_.size(), 1);
    QCOMPARE(listed_[0].size(), 3);
    QCOMPARE(listed_[0][0], QStringLiteral("Northwind-Full Database Backup"));
    QVERIFY(!listed_[0][1].isEmpty());
    QCOMPARE(listed_[0][2], QStringLiteral("Full Backup"));
    QCOMPARE(prompts_->informs, QStringList{});
  }

  void treeShowsTheNorthwindFolders() {
    QTreeWidget* tree = frame_->TreeView()->Tree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0),
             QStringLiteral("Northwind-Full Database Backup(SQL Server 2008)(%1)").arg(listed_[0][1]));
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0),
             QStringLiteral("Northwind(SQL Server 2008)(%1)").arg(listed_[0][1]));
    QCOMPARE(ChildLabels(tree->topLevelItem(0)->child(0)),
             (QStringList{"Tables(13)", "User Data Types(0)", "Views(16)", "Stored Procedures(7)", "Defaults(0)",
                          "Rules(0)", "Triggers(0)", "Functions(0)", "System Tables", "System Objects(0)"}));
    const QStringList tables = ChildLabels(FindFolder(*frame_, QStringLiteral("Tables")));
    QCOMPARE(tables, (QStringList{"dbo.Categories", "dbo.CustomerCustomerDemo", "dbo.CustomerDemographics",
                                  "dbo.Customers", "dbo.Employees", "dbo.EmployeeTerritories", "dbo.Order Details",
                                  "dbo.Orders", "dbo.Products", "dbo.Region", "dbo.Shippers", "dbo.Suppliers",
                                  "dbo.Territories"}));
    // Tables with rows are bold; the two demographics tables are empty.
    QTreeWidgetItem* folder = FindFolder(*frame_, QStringLiteral("Tables"));
    for (int i = 0; i < folder->childCount(); ++i) {
      const QString label = folder->child(i)->text(0);
      QCOMPARE(folder->child(i)->font(0).bold(), !label.startsWith(QStringLiteral("dbo.CustomerCustomerDemo")) &&
                                                     !label.startsWith(QStringLiteral("dbo.CustomerDemographics")));
    }
    QTreeWidgetItem* customers = FindItem(*frame_, {"Tables(13)", "dbo.Customers"});
    QVERIFY(customers);
    QCOMPARE(ChildLabels(customers->child(0)), QStringList{"dbo.PK_Customers"});
    QVERIFY(ChildLabels(FindFolder(*frame_, QStringLiteral("System Tables"))).contains(QStringLiteral("sys.sysscalartypes")));
  }

  void nothingIsShownUntilPicked() {
    const QTableWidget* grid = frame_->RightView()->Grid();
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->columnCount(), 0);
    QVERIFY(frame_->RightView()->RecordCountText().isEmpty());
    QVERIFY(frame_->windowTitle().startsWith(QStringLiteral("nw2008_pristine_thuyluv.bak")));
  }

  void customersShowsItsRows() {
    QVERIFY(ClickLabel(*frame_, FindItem(*frame_, {"Tables(13)", "dbo.Customers"})));
    CQuorvelRightListView* view = frame_->RightView();
    QCOMPARE(Headings(view->Grid()).mid(0, 2), (QStringList{"CustomerID", "CompanyName"}));
    QCOMPARE(view->Grid()->rowCount(), 91);
    QCOMPARE(view->RecordCountText(), QStringLiteral("91 (1 - 91) Records"));
    QCOMPARE(view->PageText(), QStringLiteral("Page 1"));
    QCOMPARE(Cell(view->Grid(), 0, 0), QStringLiteral("ALFKI"));
    QCOMPARE(Cell(view->Grid(), 0, 1), QStringLiteral("Alfreds Futterkiste"));
    QVERIFY(!view->NextButton()->isEnabled());
  }

  void orderDetailsPagesThroughItsRows() {
    QVERIFY(ClickLabel(*frame_, FindItem(*frame_, {"Tables(13)", "dbo.Order Details"})));
    CQuorvelRightListView* view = frame_->RightView();
    const QStringList expected = {"500 (1 - 500) Records", "500 (501 - 1000) Records", "500 (1001 - 1500) Records",
                                  "500 (1501 - 2000) Records", "155 (2001 - 2155) Records"};
    for (int page = 1; page <= expected.size(); ++page) {
      QCOMPARE(view->RecordCountText(), expected[page - 1]);
      QCOMPARE(view->PageText(), QStringLiteral("Page %1").arg(page));
      QCOMPARE(view->NextButton()->isEnabled(), page < expected.size());
      if (page < expected.size()) QTest::mouseClick(view->NextButton(), Qt::LeftButton);
    }
    QTest::mouseClick(view->PreviousButton(), Qt::LeftButton);
    QCOMPARE(view->RecordCountText(), expected[3]);
  }

  // A click on Freight sorts all 830 orders by value, the pages following
  // the sorted order; a second click reverses. Three rows copy with headings.
  void ordersSortByFreightOverTheWholeTable() {
    QVERIFY(ClickLabel(*frame_, FindItem(*frame_, {"Tables(13)", "dbo.Orders"})));
    CQuorvelRightListView* view = frame_->RightView();
    QCOMPARE(view->CountLabelText(), QStringLiteral("Rows 1 - 500 of 830"));
    const int freight = static_cast<int>(Headings(view->Grid()).indexOf(QStringLiteral("Freight")));
    QVERIFY(freight >= 0);
    QVERIFY(view->Grid()->item(0, freight)->textAlignment() & Qt::AlignRight);
    QHeaderView* heading = view->Grid()->horizontalHeader();
    QTest::mouseClick(heading->viewport(), Qt::LeftButton, {},
                      QPoint(heading->sectionViewportPosition(freight) + heading->sectionSize(freight) / 2,
                             heading->height() / 2));
    QVERIFY(frame_->Session().GridSorted());
    QCOMPARE(Cell(view->Grid(), 0, freight), QStringLiteral("0.0200"));
    double previous = -1;
    for (int r = 0; r < view->Grid()->rowCount(); ++r) {
      const double value = Cell(view->Grid(), r, freight).toDouble();
      QVERIFY(value >= previous);
      previous = value;
    }
    QTest::mouseClick(view->NextButton(), Qt::LeftButton);
    QCOMPARE(view->Grid()->rowCount(), 330);
    QCOMPARE(Cell(view->Grid(), 329, freight), QStringLiteral("1007.6400"));
    QCOMPARE(view->Grid()->verticalHeaderItem(329)->text(), QStringLiteral("830"));

    emit heading->sectionClicked(freight);
    QCOMPARE(view->PageText(), QStringLiteral("Page 1"));
    QCOMPARE(Cell(view->Grid(), 0, freight), QStringLiteral("1007.6400"));
    QCOMPARE(heading->sortIndicatorOrder(), Qt::DescendingOrder);

    view->Grid()->clearSelection();
    for (int r : {0, 1, 2})
      view->Grid()->selectionModel()->select(view->Grid()->model()->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList lines = view->SelectedRowsText(true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith(QStringLiteral("OrderID\tCustomerID\t")));
    QCOMPARE(lines[1].split(QLatin1Char('\t')).value(freight), QStringLiteral("1007.6400"));
  }

  // The grid's tools on real rows: a filter over all 830 orders, the
  // table exported through the writers, a row copied as INSERT, and a
  // category's picture (a bitmap inside an OLE wrapper) shown as an image.
  void gridToolsOnTheOrders() {
    QVERIFY(ClickLabel(*frame_, FindItem(*frame_, {"Tables(13)", "dbo.Orders"})));
    CQuorvelRightListView* view = frame_->RightView();
    view->FilterColumn()->setCurrentIndex(static_cast<int>(Headings(view->Grid()).indexOf(QStringLiteral("ShipCountry"))));
    view->FilterMode()->setCurrentIndex(1);
    view->FilterField()->setText(QStringLiteral("germany"));
    QTest::keyClick(view->FilterField(), Qt::Key_Return);
    QCOMPARE(view->FilterStateText(), QStringLiteral("Filtered: 122 rows match"));
    QCOMPARE(view->CountLabelText(), QStringLiteral("Rows 1 - 122 of 122"));

    TempDir out("northwind-grid");
    for (const char* name : {"orders.jsonl", "orders.sqlite"}) {
      const GridExportResult result = frame_->Grid()->ExportTableTo(out.File(name), false);
      QVERIFY2(result.ok, qPrintable(result.message));
      QCOMPARE(result.rows, 830u);
    }

    view->Grid()->selectRow(0);
    const QString insert = frame_->Grid()->SelectionAsInsert();
    QVERIFY2(insert.startsWith(QStringLiteral("SET IDENTITY_INSERT [dbo].[Orders] ON;\nINSERT INTO [dbo].[Orders] ([OrderID], ")),
             qPrintable(insert));
    QCOMPARE(insert.count(QStringLiteral("INSERT INTO")), 1);
    QVERIFY2(insert.contains(QStringLiteral("N'Germany'")), qPrintable(insert));

    QVERIFY(ClickLabel(*frame_, FindItem(*frame_, {"Tables(13)", "dbo.Categories"})));
    const int picture = static_cast<int>(Headings(view->Grid()).indexOf(QStringLiteral("Picture")));
    QVERIFY(picture >= 0);
    // Its length and first bytes show before it is read: its root says them.
    QCOMPARE(Cell(view->Grid(), 0, picture).left(19).toLower(), QStringLiteral("10746 bytes  0x151c"));
    QVERIFY(Cell(view->Grid(), 0, picture).endsWith(QStringLiteral("\u2026")));
    // Values stored off the row are read whole for the statements.
    view->Grid()->selectRow(0);
    const QString category = frame_->Grid()->SelectionAsInsert();
    QVERIFY2(category.contains(QStringLiteral(", 0x151c"), Qt::CaseInsensitive), qPrintable(category.left(400)));
    std::unique_ptr<ValueViewer> viewer = frame_->Grid()->ViewerFor(0, picture);
    QVERIFY(viewer);
    QVERIFY(viewer->ShowsImage());
    QCOMPARE(viewer->Caption(), QStringLiteral("BMP image, 172 \u00d7 120 pixels, 10746 bytes"));
  }

  void viewShowsItsText() {
    QVERIFY(ClickLabel(*frame_, FindItem(*frame_, {"Views(16)", "dbo.Current Product List"})));
    CQuorvelRightListView* view = frame_->RightView();
    QVERIFY(view->ScriptView()->isVisible());
    QVERIFY(!view->Grid()->isVisible());
    const QString text = view->ScriptView()->toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("create view \"Current Product List\" AS"), Qt::CaseInsensitive),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Discontinued")));
  }

  void batchFileSaveCompletes() {
    TempDir out("northwind-save");
    QVERIFY(ClickCheckBox(*frame_, FindFolder(*frame_, QStringLiteral("Tables"))));
    QVERIFY(ClickCheckBox(*frame_, FindFolder(*frame_, QStringLiteral("Views"))));
    SaveAnswer answer;
    answer.folder = out.QPath();
    frame_->run_modal = [&answer](QDialog& d) { return answer(d); };
    frame_->OnSave();
    frame_->run_modal = {};
    QVERIFY(answer.completed);
    QCOMPARE(*answer.completed, QStringLiteral("Saving done successfully..."));
    const QStringList made = QDir(out.QPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(made.size(), 1);
    const QString folder = out.QPath() + QLatin1Char('/') + made[0];
    QVERIFY(made[0].startsWith(QStringLiteral("Recovered %1 ").arg(QLatin1String(kBackup))));
    const QString schema = ReadUtf16(folder + QStringLiteral("/Schema.sql"));
    QCOMPARE(schema.count(QStringLiteral("CREATE TABLE")), 13);
    QVERIFY(ReadUtf16(folder + QStringLiteral("/Object.sql")).contains(QStringLiteral("Current Product List")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/commit.bat")));
    QCOMPARE(prompts_->informs, QStringList{});
  }

 private:
  std::unique_ptr<SettingsSandbox> settings_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<PromptRecorder> prompts_;
  std::unique_ptr<CMainFrame> frame_;
  QList<QStringList> listed_;
};

QTEST_MAIN(NorthwindTest)
#include "northwind_test.moc"
