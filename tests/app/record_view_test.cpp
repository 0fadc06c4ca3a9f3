// The record grid's paging display as a person sees it while moving
// through a table of 1,200 rows, and sorting by a column heading.
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "app/app_texts.h"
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

  void headingClickSortsByCodeUnits() {
    CQuorvelRightListView view;
    view.show();
    view.ShowGrid();
    view.SetColumns({QStringLiteral("name"), QStringLiteral("id")});
    view.AddRow({QStringLiteral("beta"), QStringLiteral("1")});
    view.AddRow({QStringLiteral("Zeta"), QStringLiteral("2")});
    view.AddRow({QStringLiteral("alpha"), QStringLiteral("3")});
    view.AddRow({QStringLiteral("Alpha"), QStringLiteral("4")});
    emit view.Grid()->horizontalHeader()->sectionClicked(0);
    QStringList order;
    for (int r = 0; r < view.Grid()->rowCount(); ++r)
      order << view.Grid()->item(r, 0)->text() + QLatin1Char(':') + view.Grid()->item(r, 1)->text();
    QCOMPARE(order, (QStringList{"Alpha:4", "Zeta:2", "alpha:3", "beta:1"}));
  }
};

QTEST_MAIN(RecordViewTest)
#include "record_view_test.moc"
