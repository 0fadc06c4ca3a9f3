// The grid's tools on a shown table: copy as INSERT, the whole value of a
// cell, export of the table and of selected rows into files, and the row
// filter over every page of a table.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <sqlite3.h>

#include "app/app_test_support.h"
#include "app/app_texts.h"
#include "app/qt_text.h"
#include "app/frame_driver.h"
#include "app/grid_actions.h"
#include "app/main_frame.h"
#include "app/record_view.h"
#include "app/synthetic_backups.h"
#include "app/value_viewer.h"

using namespace vx::app;
using namespace vx::app::testing;

namespace {

QString Cell(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

QByteArray Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 SqliteCount(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  qint64 count = -1;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return count;
}

void SelectRows(QTableWidget* grid, std::initializer_list<int> rows) {
  grid->clearSelection();
  for (int r : rows) grid->selectionModel()->select(grid->model()->index(r, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

class GridToolsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    settings_ = std::make_unique<SettingsSandbox>();
    dir_ = std::make_unique<TempDir>("grid-tools");
    shop_ = WriteShopBackup(*dir_);
    QVERIFY(!shop_.isEmpty());
    generated_ = WriteGeneratedBackup(*dir_);
    QVERIFY(!generated_.path.isEmpty());
  }

  void init() {
    prompts_ = std::make_unique<PromptRecorder>();
    frame_ = std::make_unique<CMainFrame>();
    frame_->show();
    OpenThroughWizard(*frame_, shop_, dir_->QPath());
    QVERIFY(ClickLabel(*frame_, FindItem(*frame_, {"Tables(2)", "sales.Orders"})));
    QCOMPARE(frame_->RightView()->Grid()->rowCount(), 7);
  }

  void cleanup() {
    frame_.reset();
    prompts_.reset();
  }

  void cleanupTestCase() { dir_.reset(); }

  void copyAsInsertWritesTheRowsAsSavesDo() {
    QTableWidget* grid = frame_->RightView()->Grid();
    SelectRows(grid, {2, 1, 0});
    QApplication::clipboard()->clear();
    frame_->Grid()->CopySelectionAsInsert();
    // One statement per row in the grid's order, named as saves name the
    // table; a stored empty text, NULL and a quote kept apart as the saved
    // scripts keep them; the identity column's values kept.
    const QString head = QStringLiteral("INSERT INTO [Orders] ([OrderID], [CustomerID], [Note], [Code]) VALUES ");
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("SET IDENTITY_INSERT [Orders] ON;\n") +
             head + QStringLiteral("(100, 1, '', 'E1       ');\n") +
             head + QStringLiteral("(105, 1, NULL, 'E1       ');\n") +
             head + QStringLiteral("(110, 2, 'it''s', 'E1       ');\n") +
             QStringLiteral("SET IDENTITY_INSERT [Orders] OFF;\n"));
    grid->clearSelection();
    QVERIFY(frame_->Grid()->SelectionAsInsert().isEmpty());
  }

  void viewerShowsACellsWholeText() {
    QTableWidget* grid = frame_->RightView()->Grid();
    int row = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
      if (Cell(grid, r, 0) == QStringLiteral("120")) row = r;
    QVERIFY(row >= 0);
    QString shown;
    frame_->run_modal = [&](QDialog& dialog) {
      if (auto* viewer = qobject_cast<ValueViewer*>(&dialog)) shown = viewer->TextView()->toPlainText();
      return int(QDialog::Rejected);
    };
    const QRect cell = grid->visualRect(grid->model()->index(row, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(shown, QStringLiteral("x\nGO\ny"));

    int null_row = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
      if (Cell(grid, r, 0) == QStringLiteral("105")) null_row = r;
    std::unique_ptr<ValueViewer> null_cell = frame_->Grid()->ViewerFor(null_row, 2);
    QVERIFY(null_cell);
    QCOMPARE(null_cell->TextView()->toPlainText(), QStringLiteral("NULL"));
  }

  void exportTableThroughTheWriters_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "orders.csv";
    QTest::newRow("json lines") << "orders.jsonl";
    QTest::newRow("sqlite") << "orders.sqlite";
  }

  void exportTableThroughTheWriters() {
    QFETCH(QString, name);
    TempDir out("grid-export");
    const QString path = out.File(name.toStdString());
    // Sorted and filtered in the grid: the file still holds every row.
    frame_->RightView()->FilterField()->setText(QStringLiteral("3"));
    frame_->RightView()->FilterColumn()->setCurrentIndex(1);
    frame_->RightView()->ApplyFilter();
    QCOMPARE(frame_->RightView()->Grid()->rowCount(), 3);
    const GridExportResult result = frame_->Grid()->ExportTableTo(path, false);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.rows, 7u);
    const QByteArray bytes = Contents(path);
    if (name.endsWith(QStringLiteral(".csv"))) {
      QVERIFY(bytes.startsWith("OrderID,CustomerID,Note,Code\r\n100,1,\"\",E1       \r\n105,1,,E1       \r\n"));
      QVERIFY(bytes.contains("\r\n120,3,\"x\r\nGO\r\ny\",E1       \r\n"));
      QVERIFY(bytes.endsWith("\r\n130,3,NULL,E1       \r\n"));
    } else if (name.endsWith(QStringLiteral(".jsonl"))) {
      const QList<QByteArray> lines = bytes.split('\n');
      QCOMPARE(lines.size(), 8);
      QCOMPARE(lines[1], QByteArray(R"({"OrderID":"105","CustomerID":"1","Note":null,"Code":"E1       "})"));
    } else {
      QCOMPARE(SqliteCount(path, "SELECT count(*) FROM \"sales.Orders\""), 7);
    }
  }

  // No file is replaced unasked, and a link planted under the chosen name
  // is replaced, never written through.
  void exportCreatesFilesSafely_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "t.csv";
    QTest::newRow("sqlite") << "t.sqlite";
  }

  void exportCreatesFilesSafely() {
    QFETCH(QString, name);
    TempDir out("grid-export-safe");
    const QString path = out.File(name.toStdString());
    const QString elsewhere = out.File("elsewhere.txt");
    {
      QFile f(elsewhere);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("keep");
    }
    std::filesystem::create_symlink(elsewhere.toStdString(), path.toStdString());
    const GridExportResult refused = frame_->Grid()->ExportTableTo(path, false);
    QVERIFY(!refused.ok);
    QVERIFY2(refused.message.contains(QStringLiteral("exist")), qPrintable(refused.message));

    const GridExportResult replaced = frame_->Grid()->ExportTableTo(path, true);
    QVERIFY2(replaced.ok, qPrintable(replaced.message));
    QVERIFY(!QFileInfo(path).isSymLink());
    QFile kept(elsewhere);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
  }

  // The context menu's Export Table asks for a file and says how it went.
  void exportFromTheContextMenu() {
    TempDir out("grid-export-menu");
    QString target = out.File("menu.jsonl");
    QString suggested;
    frame_->Grid()->ask_save_path = [&](const QString&, const QString&, const QString& name) {
      suggested = name;
      return target;
    };
    auto export_table = [this] {
      std::unique_ptr<QMenu> menu = frame_->RightView()->ContextMenu();
      for (QAction* a : menu->actions())
        if (a->text() == Text(texts::kExportTable)) a->trigger();
    };
    export_table();
    QCOMPARE(suggested, QStringLiteral("sales.Orders.csv"));
    QCOMPARE(Contents(target).count('\n'), 7);
    QCOMPARE(frame_->statusBar()->currentMessage(), QStringLiteral("sales.Orders: 7 rows written to %1").arg(target));
    QCOMPARE(prompts_->informs, QStringList{});

    target = out.File("missing/menu.csv");
    export_table();
    QCOMPARE(prompts_->informs.size(), 1);
    QVERIFY2(prompts_->Last().startsWith(QStringLiteral("sales.Orders was not exported whole: ")), qPrintable(prompts_->Last()));
  }

  void exportSelectionWritesTheSelectedRowsInGridOrder() {
    TempDir out("grid-export-rows");
    CQuorvelRightListView* view = frame_->RightView();
    view->SortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(Cell(view->Grid(), 0, 0), QStringLiteral("130"));
    SelectRows(view->Grid(), {3, 0});
    const QString path = out.File("rows.csv");
    const GridExportResult result = frame_->Grid()->ExportSelectionTo(path, false);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(Contents(path), QByteArray("OrderID,CustomerID,Note,Code\r\n130,3,NULL,E1       \r\n115,2,GO,E1       \r\n"));
    QCOMPARE(result.rows, 2u);
  }

  // Stop pressed while an export runs (here from its own row callback, at
  // the third row): the file ends at that whole row, a mark beside it says
  // it is incomplete, and the person is told. A later full export of the
  // same name clears the mark.
  void stoppedExportIsMarkedIncomplete_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("selection");
    QTest::newRow("table csv") << "stop.csv" << false;
    QTest::newRow("table json lines") << "stop.jsonl" << false;
    QTest::newRow("selection csv") << "stop-rows.csv" << true;
  }

  void stoppedExportIsMarkedIncomplete() {
    QFETCH(QString, name);
    QFETCH(bool, selection);
    TempDir out("grid-export-stop");
    const QString path = out.File(name.toStdString());
    const QString mark = path + QStringLiteral(".INCOMPLETE");
    SelectRows(frame_->RightView()->Grid(), {0, 1, 2, 3, 4, 5});
    std::uint64_t told = 0;
    frame_->Grid()->on_export_row = [&told](ExportProgress& progress, std::uint64_t rows) {
      told = rows;
      if (rows == 3) progress.RequestStop();
    };
    const auto run = [&] {
      return selection ? frame_->Grid()->ExportSelectionTo(path, true) : frame_->Grid()->ExportTableTo(path, true);
    };
    const GridExportResult stopped = run();
    QVERIFY(stopped.stopped);
    QVERIFY(!stopped.ok);
    QVERIFY(stopped.marked);
    QCOMPARE(stopped.rows, 3u);
    QCOMPARE(told, 3u);
    const QByteArray part = Contents(path);
    QVERIFY(part.endsWith('\n'));
    QVERIFY(Contents(mark).contains("stopped by the Stop button"));

    frame_->Grid()->on_export_row = {};
    const GridExportResult whole = run();
    QVERIFY2(whole.ok, qPrintable(whole.message));
    QCOMPARE(whole.rows, selection ? 6u : 7u);
    QVERIFY(!QFileInfo::exists(mark));
    // The stopped file was the whole one cut after its third row.
    const QByteArray all = Contents(path);
    QVERIFY(all.size() > part.size() && all.startsWith(part));
  }

  // The person is told of a stopped export in words that name the mark.
  void stoppedExportIsReported() {
    TempDir out("grid-export-stop-told");
    const QString path = out.File("told.csv");
    frame_->Grid()->ask_save_path = [&path](const QString&, const QString&, const QString&) { return path; };
    frame_->Grid()->on_export_row = [](ExportProgress& progress, std::uint64_t) { progress.RequestStop(); };
    frame_->Grid()->ExportTable();
    QCOMPARE(prompts_->informs.size(), 1);
    QVERIFY2(prompts_->informs[0].contains(QStringLiteral("told.csv.INCOMPLETE")), qPrintable(prompts_->informs[0]));
    QVERIFY(prompts_->informs[0].contains(QStringLiteral("stopped after 1 rows")));
  }

  void filterKeepsMatchingRowsAndSaysSo_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("equals");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("contains, any case") << 2 << false << "IT'" << QStringList{"110"};
    QTest::newRow("equals") << 1 << true << "2" << QStringList{"110", "115"};
    QTest::newRow("equals NULL finds NULL and the text") << 2 << true << "null" << QStringList{"105", "130"};
    QTest::newRow("nothing matches") << 0 << true << "999" << QStringList{};
  }

  void filterKeepsMatchingRowsAndSaysSo() {
    QFETCH(int, column);
    QFETCH(bool, equals);
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    CQuorvelRightListView* view = frame_->RightView();
    view->FilterColumn()->setCurrentIndex(column);
    view->FilterMode()->setCurrentIndex(equals ? 1 : 0);
    view->FilterField()->setText(text);
    QTest::keyClick(view->FilterField(), Qt::Key_Return);
    QStringList shown;
    for (int r = 0; r < view->Grid()->rowCount(); ++r) shown << Cell(view->Grid(), r, 0);
    QCOMPARE(shown, ids);
    QCOMPARE(view->FilterStateText(), QStringLiteral("Filtered: %1 rows match").arg(ids.size()));
    QVERIFY(view->ClearFilterButton()->isEnabled());

    QTest::mouseClick(view->ClearFilterButton(), Qt::LeftButton);
    QCOMPARE(view->Grid()->rowCount(), 7);
    QVERIFY(view->FilterStateText().isEmpty());
    QCOMPARE(view->CountLabelText(), QStringLiteral("Rows 1 - 7 of 7"));
  }

  // A table of several pages: the filter reads every row, the matches are
  // paged, and the count and band say how many there are.
  void filterOverEveryPageOfALargeTable() {
    const std::uint64_t total = generated_.rows[QStringLiteral("dbo.Orders")];
    QVERIFY(total > 1500);
    CMainFrame frame;
    frame.show();
    OpenThroughWizard(frame, generated_.path, dir_->QPath());
    QTreeWidgetItem* tables = FindFolder(frame, QStringLiteral("Tables"));
    QVERIFY(tables);
    QTreeWidgetItem* orders = nullptr;
    for (int i = 0; i < tables->childCount(); ++i)
      if (tables->child(i)->text(0) == QStringLiteral("dbo.Orders")) orders = tables->child(i);
    QVERIFY(ClickLabel(frame, orders));
    CQuorvelRightListView* view = frame.RightView();

    // What the filter should keep, counted page by page without it.
    const QString wanted = QStringLiteral("7");
    std::int64_t expected = 0;
    for (;;) {
      for (int r = 0; r < view->Grid()->rowCount(); ++r)
        if (Cell(view->Grid(), r, 0).contains(wanted)) ++expected;
      if (!view->NextButton()->isEnabled()) break;
      QTest::mouseClick(view->NextButton(), Qt::LeftButton);
    }
    QVERIFY(expected > 500);

    view->FilterColumn()->setCurrentIndex(0);
    view->FilterField()->setText(wanted);
    QTest::keyClick(view->FilterField(), Qt::Key_Return);
    QCOMPARE(view->FilterStateText(), QStringLiteral("Filtered: %1 rows match").arg(expected));
    QCOMPARE(view->Grid()->rowCount(), 500);
    QCOMPARE(view->CountLabelText(), QStringLiteral("Rows 1 - 500 of %1").arg(expected));
    std::int64_t seen = 0;
    for (;;) {
      for (int r = 0; r < view->Grid()->rowCount(); ++r) {
        QVERIFY(Cell(view->Grid(), r, 0).contains(wanted));
        ++seen;
      }
      if (!view->NextButton()->isEnabled()) break;
      QTest::mouseClick(view->NextButton(), Qt::LeftButton);
    }
    QCOMPARE(seen, expected);
  }

 private:
  GeneratedBackup generated_;
  std::unique_ptr<SettingsSandbox> settings_;
  std::unique_ptr<TempDir> dir_;
  QString shop_;
  std::unique_ptr<PromptRecorder> prompts_;
  std::unique_ptr<CMainFrame> frame_;
};

QTEST_MAIN(GridToolsTest)
#include "grid_tools_test.moc"
