// The record grid's paging display as a person sees it while moving
// through a table of 1,200 rows, sorting by a column heading and copying
// rows.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "app/app_texts.h"
#include "app/qt_text.h"
#include "app/record_view.h"

using namespace vx::app;

namespace {

// What the engine does for one grid page of a table with `total` rows.
void FillPage(CQuorvelRightListView& view, int page, int total) {
  view.SetRunning(true);
  view.ClearRows();
  const int first = (page - 1) * texts::kGridPageRows;
  int row = first;
  for (; row < total; ++row)
    if (!view.AddRow({QString::number(row + 1)})) break;
  view.SetPaging(page, row < total);
  view.SetRunning(false);
  view.UpdateRecordCount(false);
}

}  // namespace

class RecordViewTest : public QObject {
  Q_OBJECT

 private slots:
  void buttonsStartDisabled() {
    CQuorvelRightListView view;
    for (QPushButton* b : {view.PreviousButton(), view.NextButton(), view.StopButton(), view.RefreshButton()})
      QVERIFY(!b->isEnabled());
    QVERIFY(view.RecordCountText().isEmpty());
    QVERIFY(view.PageText().isEmpty());
  }

  void pagingThroughTwelveHundredRows() {
    CQuorvelRightListView view;
    view.resize(800, 600);
    view.show();
    view.ShowGrid();
    view.SetColumns({QStringLiteral("n")});
    QSignalSpy next(&view, &CQuorvelRightListView::nextPageRequested);
    QSignalSpy previous(&view, &CQuorvelRightListView::previousPageRequested);

    FillPage(view, 1, 1200);
    QCOMPARE(view.Grid()->rowCount(), 500);
    QCOMPARE(view.RecordCountText(), QStringLiteral("500 (1 - 500) Records"));
    QCOMPARE(view.PageText(), QStringLiteral("Page 1"));
    QVERIFY(view.NextButton()->isEnabled());
    QVERIFY(!view.PreviousButton()->isEnabled());

    QTest::mouseClick(view.NextButton(), Qt::LeftButton);
    QCOMPARE(next.count(), 1);
    QVERIFY(!view.NextButton()->isEnabled());
    QCOMPARE(view.PageText(), QStringLiteral("Page 2"));
    FillPage(view, 2, 1200);
    QCOMPARE(view.RecordCountText(), QStringLiteral("500 (501 - 1000) Records"));
    QVERIFY(view.PreviousButton()->isEnabled());

    QTest::mouseClick(view.NextButton(), Qt::LeftButton);
    FillPage(view, 3, 1200);
    QCOMPARE(view.RecordCountText(), QStringLiteral("200 (1001 - 1200) Records"));
    QCOMPARE(view.PageText(), QStringLiteral("Page 3"));
    QVERIFY(!view.NextButton()->isEnabled());

    QTest::mouseClick(view.PreviousButton(), Qt::LeftButton);
    QCOMPARE(previous.count(), 1);
    QCOMPARE(view.PageText(), QStringLiteral("Page 2"));
    QCOMPARE(view.PageNumber(), 2);
  }

  void emptyTableAndReset() {
    CQuorvelRightListView view;
    view.show();
    view.ShowGrid();
    view.SetColumns({QStringLiteral("a"), QStringLiteral("b")});
    FillPage(view, 1, 0);
    QCOMPARE(view.RecordCountText(), QStringLiteral("0 (0 - 0) Records"));
    QVERIFY(!view.PreviousButton()->isEnabled());
    view.ResetPaging();
    QVERIFY(view.RecordCountText().isEmpty());
    QVERIFY(view.PageText().isEmpty());
  }

  void countIsEmptyWhileTheScriptIsShown() {
    CQuorvelRightListView view;
    view.show();
    view.ShowScript(QStringLiteral("CREATE VIEW v AS SELECT 1\r\n"));
    view.UpdateRecordCount(false);
    QVERIFY(view.RecordCountText().isEmpty());
    QVERIFY(view.ScriptView()->isVisible());
    QVERIFY(!view.Grid()->isVisible());
  }

  void stopLeavesOnlyRefresh() {
    CQuorvelRightListView view;
    view.show();
    view.ShowGrid();
    view.SetColumns({QStringLiteral("n")});
    QSignalSpy stop(&view, &CQuorvelRightListView::stopRequested);
    QSignalSpy refresh(&view, &CQuorvelRightListView::refreshRequested);
    view.SetRunning(true);
    view.SetPaging(2, true);
    QTest::mouseClick(view.StopButton(), Qt::LeftButton);
    QCOMPARE(stop.count(), 1);
    QVERIFY(!view.NextButton()->isEnabled());
    QVERIFY(!view.PreviousButton()->isEnabled());
    QVERIFY(!view.StopButton()->isEnabled());
    QVERIFY(view.RefreshButton()->isEnabled());
    QTest::mouseClick(view.RefreshButton(), Qt::LeftButton);
    QCOMPARE(refresh.count(), 1);
    QVERIFY(!view.RefreshButton()->isEnabled());
  }

  // A heading click sorts the page by the column's kind: numbers by value,
  // texts without regard to case, NULL first; a second click reverses.
  void headingClickSortsByTheColumnsKind() {
    CQuorvelRightListView view;
    view.show();
    view.ShowGrid();
    view.SetColumns({QStringLiteral("name"), QStringLiteral("freight")});
    view.SetColumnKinds({CellKind::kText, CellKind::kNumber});
    view.AddCells({{QStringLiteral("beta"), false}, {QStringLiteral("89.99"), false}});
    view.AddCells({{QStringLiteral("Zeta"), false}, {QStringLiteral("890.78"), false}});
    view.AddCells({{QStringLiteral("alpha"), false}, {QStringLiteral("9.21"), false}});
    view.AddCells({{QStringLiteral("NULL"), false}, {QStringLiteral("NULL"), true}});
    auto column = [&view](int c) {
      QStringList out;
      for (int r = 0; r < view.Grid()->rowCount(); ++r) out << view.Grid()->item(r, c)->text();
      return out;
    };
    QHeaderView* heading = view.Grid()->horizontalHeader();
    emit heading->sectionClicked(1);
    QCOMPARE(column(1), (QStringList{"NULL", "9.21", "89.99", "890.78"}));
    QCOMPARE(heading->sortIndicatorSection(), 1);
    QCOMPARE(heading->sortIndicatorOrder(), Qt::AscendingOrder);
    emit heading->sectionClicked(1);
    QCOMPARE(column(1), (QStringList{"890.78", "89.99", "9.21", "NULL"}));
    emit heading->sectionClicked(0);
    QCOMPARE(column(0), (QStringList{"alpha", "beta", "NULL", "Zeta"}));
    // Numbers are right-aligned; NULL is drawn apart from the text "NULL".
    QVERIFY(view.Grid()->item(0, 1)->textAlignment() & Qt::AlignRight);
    const QTableWidgetItem* null_cell = view.Grid()->item(2, 1);
    const QTableWidgetItem* null_text = view.Grid()->item(2, 0);
    QCOMPARE(null_cell->text(), null_text->text());
    QVERIFY(null_cell->font().italic());
    QVERIFY(!null_text->font().italic());
  }

  // Ctrl+C copies every selected row with the headings, tab-separated; the
  // context menu also copies without headings and as CSV.
  void copyingSelectedRows() {
    CQuorvelRightListView view;
    view.show();
    view.ShowGrid();
    view.SetColumns({QStringLiteral("id"), QStringLiteral("note")});
    view.AddCells({{QStringLiteral("1"), false}, {QStringLiteral("a, \"b\""), false}});
    view.AddCells({{QStringLiteral("2"), false}, {QStringLiteral("NULL"), true}});
    view.AddCells({{QStringLiteral("3"), false}, {QStringLiteral("tab\there"), false}});
    view.Grid()->selectAll();
    view.Grid()->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(view.Grid(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("id\tnote\n1\ta, \"b\"\n2\tNULL\n3\ttab here\n"));
    QCOMPARE(view.SelectedRowsText(false), QStringLiteral("1\ta, \"b\"\n2\tNULL\n3\ttab here\n"));
    QCOMPARE(view.SelectedRowsText(true, true),
             QStringLiteral("id,note\n1,\"a, \"\"b\"\"\"\n2,\n3,tab\there\n"));
    std::unique_ptr<QMenu> menu = view.ContextMenu();
    QStringList entries;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) entries << a->text();
    QCOMPARE(entries, (QStringList{Text(texts::kCopyWithHeadings), Text(texts::kCopyRows), Text(texts::kCopyCsv),
                                   Text(texts::kCopyInsert), Text(texts::kViewValue), Text(texts::kExportSelection),
                                   Text(texts::kExportTable), Text(texts::kSelectAll)}));
    view.Grid()->clearSelection();
    QVERIFY(view.SelectedRowsText(true).isEmpty());
  }

  // Without the engine (a table too large to read whole) the filter hides
  // the page's other rows, says it filtered the page only, and copies
  // leave the hidden rows out; each next page is filtered as it comes.
  void filterOnThePageOnly() {
    CQuorvelRightListView view;
    view.show();
    view.ShowGrid();
    view.SetColumns({QStringLiteral("id"), QStringLiteral("note")});
    view.AddCells({{QStringLiteral("1"), false}, {QStringLiteral("apple"), false}});
    view.AddCells({{QStringLiteral("2"), false}, {QStringLiteral("NULL"), true}});
    view.AddCells({{QStringLiteral("3"), false}, {QStringLiteral("Pineapple"), false}});
    view.FilterColumn()->setCurrentIndex(1);
    view.FilterField()->setText(QStringLiteral("APPLE"));
    QTest::keyClick(view.FilterField(), Qt::Key_Return);
    QVERIFY(!view.Grid()->isRowHidden(0));
    QVERIFY(view.Grid()->isRowHidden(1));
    QVERIFY(!view.Grid()->isRowHidden(2));
    QCOMPARE(view.FilterStateText(), Text(texts::kFilterPageOnly).arg(2));
    view.Grid()->selectAll();
    QCOMPARE(view.SelectedRowsText(false), QStringLiteral("1\tapple\n3\tPineapple\n"));

    view.SetRunning(true);
    view.ClearRows();
    view.AddCells({{QStringLiteral("4"), false}, {QStringLiteral("pear"), false}});
    view.SetRunning(false);
    QVERIFY(view.Grid()->isRowHidden(0));
    QCOMPARE(view.FilterStateText(), Text(texts::kFilterPageOnly).arg(0));

    QTest::mouseClick(view.ClearFilterButton(), Qt::LeftButton);
    QVERIFY(!view.Grid()->isRowHidden(0));
    QVERIFY(view.FilterStateText().isEmpty());
    QVERIFY(!view.ClearFilterButton()->isEnabled());
  }

  // The band under the grid names the table's total when the catalogue
  // keeps it.
  void countNamesTheTablesTotal() {
    CQuorvelRightListView view;
    view.show();
    view.ShowGrid();
    view.SetColumns({QStringLiteral("n")});
    view.SetTotalRows(830);
    FillPage(view, 2, 830);
    QCOMPARE(view.RecordCountText(), QStringLiteral("330 (501 - 830) Records"));
    QCOMPARE(view.CountLabelText(), QStringLiteral("Rows 501 - 830 of 830"));
    QCOMPARE(view.Grid()->verticalHeaderItem(0)->text(), QStringLiteral("501"));
  }
};

QTEST_MAIN(RecordViewTest)
#include "record_view_test.moc"
