// The main states of the program at 1400×900 and 1024×700: the wizard's
// pages, the tree and grid of an open backup, two backups open side by
// side, a sorted table, a script, the
// tree filter, the saving, options and help windows, the grid's row filter,
// a cell's value viewer and the script view's find bar. In each, every button,
// label and field must be inside its window and at least as large as its
// content needs. With VEXMORA_SCREENSHOTS set to a folder, each state is
// also saved there as a PNG for a person to look at (scripts/screenshots.sh).
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWizard>
#include <QtTest>
#include <memory>

#include "app/app_test_support.h"
#include "app/app_texts.h"
#include "app/frame_driver.h"
#include "app/grid_actions.h"
#include "app/script_pane.h"
#include "app/help_window.h"
#include "app/main_frame.h"
#include "app/object_tree.h"
#include "app/qt_text.h"
#include "app/record_view.h"
#include "app/recovery_wizard.h"
#include "app/save_summary_dialog.h"
#include "app/saving_mode_dialog.h"
#include "app/small_dialogs.h"
#include "app/synthetic_backups.h"

using namespace vx::app;
using namespace vx::app::testing;

namespace {

// The controls of `window` that are cut: outside the window, or smaller
// than their content needs.
QStringList ClippedControls(QWidget* window) {
  QStringList clipped;
  const QRect bounds = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || w->window() != window) continue;
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                         qobject_cast<QLineEdit*>(w) || qobject_cast<QGroupBox*>(w);
    if (!control) continue;
    // The parts Qt builds inside item views and fields size themselves.
    bool inner = false;
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
      inner = inner || qobject_cast<QAbstractItemView*>(p) || qobject_cast<QLineEdit*>(p);
    if (inner) continue;
    const QString name = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()),
                                                         w->objectName().isEmpty()
                                                             ? (qobject_cast<QAbstractButton*>(w)
                                                                    ? qobject_cast<QAbstractButton*>(w)->text()
                                                                    : qobject_cast<QLabel*>(w)
                                                                          ? qobject_cast<QLabel*>(w)->text().left(40)
                                                                          : QString())
                                                             : w->objectName());
    const QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
    if (!bounds.contains(rect)) {
      clipped << name + QStringLiteral(" outside the window");
      continue;
    }
    const auto* label = qobject_cast<QLabel*>(w);
    if (label && label->wordWrap()) {
      if (label->heightForWidth(label->width()) > label->height() + 1) clipped << name + QStringLiteral(" cut short");
      continue;
    }
    const QSize need = w->minimumSizeHint();
    if (!need.isValid()) continue;
    if (w->width() < need.width() || w->height() < need.height())
      clipped << name + QStringLiteral(" %1x%2 < %3x%4").arg(w->width()).arg(w->height()).arg(need.width()).arg(need.height());
  }
  return clipped;
}

class Tour {
 public:
  explicit Tour(QSize screen) : screen_(screen) {
    const QByteArray folder = qgetenv("VEXMORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
      folder_ = QString::fromLocal8Bit(folder);
      QDir().mkpath(folder_);
    }
  }

  // Checks the window's controls and saves its picture when asked to.
  void Take(QWidget* window, const QString& state) {
    QCoreApplication::processEvents();
    const QStringList clipped = ClippedControls(window);
    for (const QString& c : clipped) problems_ << QStringLiteral("%1 at %2x%3: %4").arg(state).arg(screen_.width()).arg(screen_.height()).arg(c);
    if (!folder_.isEmpty()) {
      const QString file = QStringLiteral("%1/%2x%3-%4.png").arg(folder_).arg(screen_.width()).arg(screen_.height()).arg(state);
      window->grab().save(file);
    }
  }

  // A dialog as the program shows it: its own size, within the screen.
  void TakeDialog(QWidget* dialog, const QString& state) {
    dialog->show();
    dialog->resize(dialog->size().expandedTo(dialog->minimumSizeHint()).boundedTo(screen_));
    Take(dialog, state);
  }

  const QStringList& Problems() const { return problems_; }
  QSize Screen() const { return screen_; }

 private:
  QSize screen_;
  QString folder_;
  QStringList problems_;
};

QTreeWidgetItem* ChildStartingWith(QTreeWidgetItem* parent, const QString& label) {
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0).startsWith(label)) return parent->child(i);
  return nullptr;
}

}  // namespace

class ScreenTourTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    settings_ = std::make_unique<SettingsSandbox>();
    dir_ = std::make_unique<TempDir>("tour");
    shop_ = WriteShopBackup(*dir_);
    QVERIFY(!shop_.isEmpty());
  }
  void cleanupTestCase() { dir_.reset(); }

  void everyStateFits_data() {
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1400x900") << QSize(1400, 900);
    QTest::newRow("1024x700") << QSize(1024, 700);
  }

  void everyStateFits() {
    QFETCH(QSize, screen);
    Tour tour(screen);
    PromptRecorder prompts(true);
    const std::optional<QString> corpus = CorpusFolder();
    const QString northwind = corpus ? *corpus + QStringLiteral("/nw2008_pristine_thuyluv.bak") : shop_;
    const QString orders = corpus ? QStringLiteral("dbo.Orders") : QStringLiteral("sales.Orders");

    CMainFrame frame;
    frame.resize(screen);
    frame.show();
    tour.Take(&frame, QStringLiteral("01-empty"));

    // The wizard's three pages.
    bool wizard_seen = false;
    frame.run_modal = [&](QDialog& dialog) {
      auto* wizard = qobject_cast<CWSBKPRecovery*>(&dialog);
      if (!wizard) return int(QDialog::Rejected);
      wizard->show();
      wizard->SourcePage()->BackupEdit()->setText(northwind);
      wizard->SourcePage()->TempEdit()->setText(dir_->QPath());
      if (!wizard_seen) {
        wizard->SourcePage()->AutoDetect()->setChecked(false);
        tour.TakeDialog(wizard, QStringLiteral("02-wizard-source-manual"));
        wizard->SourcePage()->AutoDetect()->setChecked(true);
      }
      wizard->next();
      if (wizard->currentPage() != wizard->SetPage()) return int(QDialog::Rejected);
      if (!wizard_seen) tour.TakeDialog(wizard, QStringLiteral("03-wizard-sets"));
      wizard->SetPage()->SetList()->selectRow(0);
      wizard->next();
      if (wizard->currentPage() != wizard->SummaryPage()) return int(QDialog::Rejected);
      if (!wizard_seen) tour.TakeDialog(wizard, QStringLiteral("04-wizard-summary"));
      wizard_seen = true;
      wizard->hide();
      return int(QDialog::Accepted);
    };
    frame.OnOpen();
    QVERIFY(wizard_seen);
    QTreeWidgetItem* tables = FindFolder(frame, QStringLiteral("Tables"));
    QVERIFY(tables);
    tables->setExpanded(true);
    tour.Take(&frame, QStringLiteral("05-opened"));

    // A table sorted by a column, descending; the grid scrolled to its top.
    QTreeWidgetItem* table = ChildStartingWith(tables, orders);
    QVERIFY(ClickLabel(frame, table));
    CQuorvelRightListView* view = frame.RightView();
    const int sort_column = view->Grid()->columnCount() - 1 >= 7 ? 7 : 0;  // Freight in Northwind's Orders
    frame.OnSortRequest(sort_column, Qt::DescendingOrder);
    view->Grid()->selectRow(0);
    tour.Take(&frame, QStringLiteral("06-table-sorted"));

    // The same table filtered over all its rows, and a cell's whole value.
    view->FilterColumn()->setCurrentIndex(2);
    view->FilterField()->setText(corpus ? QStringLiteral("5") : QStringLiteral("o"));
    view->ApplyFilter();
    tour.Take(&frame, QStringLiteral("06a-table-filtered"));
    view->ClearFilter();
    frame.run_modal = [&](QDialog& dialog) {
      tour.TakeDialog(&dialog, QStringLiteral("06b-value-viewer"));
      dialog.hide();
      return int(QDialog::Rejected);
    };
    if (corpus) {
      // Northwind's pictures: bitmaps inside OLE wrappers.
      QVERIFY(ClickLabel(frame, ChildStartingWith(tables, QStringLiteral("dbo.Categories"))));
      int picture = -1;
      for (int c = 0; c < view->Grid()->columnCount(); ++c)
        if (view->Grid()->horizontalHeaderItem(c)->text() == QStringLiteral("Picture")) picture = c;
      QVERIFY(picture >= 0);
      frame.Grid()->ViewValue(0, picture);
    } else {
      frame.Grid()->ViewValue(0, 2);
    }

    // A view's script.
    QTreeWidgetItem* views = FindFolder(frame, QStringLiteral("Views"));
    if (views && views->childCount() > 0) {
      views->setExpanded(true);
      QVERIFY(ClickLabel(frame, views->child(0)));
      tour.Take(&frame, QStringLiteral("07-script"));
      view->Script()->OpenFind();
      view->Script()->FindField()->setText(QStringLiteral("SELECT"));
      view->Script()->FindNext(QStringLiteral("SELECT"));
      tour.Take(&frame, QStringLiteral("07a-script-find"));
    }

    // The tree filtered to one table.
    frame.TreeView()->FilterEdit()->setText(QStringLiteral("order"));
    tour.Take(&frame, QStringLiteral("08-filtered"));
    frame.TreeView()->FilterEdit()->clear();

    // The dialogs.
    frame.SavingDialog()->LoadFields();
    tour.TakeDialog(frame.SavingDialog(), QStringLiteral("09-saving"));
    frame.SavingDialog()->hide();
    CDialogOptions options(true, false, &frame);
    tour.TakeDialog(&options, QStringLiteral("10-options"));
    options.hide();
    frame.OnHelp();
    tour.TakeDialog(frame.HelpWindow(), QStringLiteral("11-help"));
    frame.HelpWindow()->hide();
    frame.ScanProgress()->SetText(Text(texts::kPhaseColumns));
    tour.TakeDialog(frame.ScanProgress(), QStringLiteral("12-scan-progress"));
    frame.ScanProgress()->hide();
    {
      // The summary after a save stopped half-way.
      SaveSummary summary;
      summary.destination = dir_->QPath() + QStringLiteral("/Recovered Northwind/");
      summary.stopped = true;
      summary.files = {QStringLiteral("ErrorLog.txt"), QStringLiteral("INCOMPLETE"), QStringLiteral("Schema.sql"),
                       QStringLiteral("SQLScript1.sql"), QStringLiteral("commit.bat")};
      summary.tables = 4;
      summary.rows = 2915;
      summary.failures = {QStringLiteral("dbo.Orders: 830 rows catalogued, 512 recovered")};
      summary.log_text = QStringLiteral("Process aborted.\r\n");
      CDlgSaveSummary done(summary, &frame);
      tour.TakeDialog(&done, QStringLiteral("15-save-summary"));
      done.hide();
    }

    if (corpus) {
      // pubs of SQL Server 2012: the server's objects kept apart.
      frame.run_modal = [&](QDialog& dialog) {
        WizardAnswer answer(*corpus + QStringLiteral("/pubs2012_ugr95.bak"), dir_->QPath());
        return answer(dialog);
      };
      frame.OnOpen();
      // Opened beside Northwind: its root comes second.
      constexpr int kPubs = 1;
      QTreeWidgetItem* system = FindFolder(frame, QStringLiteral("System Objects"), kPubs);
      QVERIFY(system);
      QVERIFY(system->childCount() > 1000);
      QCOMPARE(FindFolder(frame, QStringLiteral("Stored Procedures"), kPubs)->text(0),
               QStringLiteral("Stored Procedures(32)"));
      FindFolder(frame, QStringLiteral("Tables"), kPubs)->setExpanded(true);
      QVERIFY(ClickLabel(frame, ChildStartingWith(FindFolder(frame, QStringLiteral("Tables"), kPubs),
                                                  QStringLiteral("dbo.titles"))));
      // The book without a price: NULL drawn apart from text.
      QTableWidget* grid = frame.RightView()->Grid();
      bool null_seen = false;
      for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == QStringLiteral("MC3026")) {
          for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->horizontalHeaderItem(c)->text() == QStringLiteral("price")) {
              QCOMPARE(grid->item(r, c)->text(), QStringLiteral("NULL"));
              null_seen = grid->item(r, c)->font().italic();
            }
        }
      QVERIFY(null_seen);
      tour.Take(&frame, QStringLiteral("13-pubs"));
      TakeTwoBackups(frame, tour);

      // A SQL Server 2000 backup.
      frame.run_modal = [&](QDialog& dialog) {
        WizardAnswer answer(*corpus + QStringLiteral("/sql2000_oa_20090312_svn2github.bak"), dir_->QPath());
        return answer(dialog);
      };
      frame.OnOpen();
      QTreeWidgetItem* tables2000 = FindFolder(frame, QStringLiteral("Tables"), 2);
      QVERIFY(tables2000 && tables2000->childCount() > 0);
      tables2000->setExpanded(true);
      // The first table holding rows (bold).
      QTreeWidgetItem* with_rows = tables2000->child(0);
      for (int i = 0; i < tables2000->childCount(); ++i)
        if (tables2000->child(i)->font(0).bold()) {
          with_rows = tables2000->child(i);
          break;
        }
      QVERIFY(ClickLabel(frame, with_rows));
      tour.Take(&frame, QStringLiteral("14-sql2000"));
    } else {
      // The same small backup a second time, beside the first.
      OpenThroughWizard(frame, shop_, dir_->QPath());
      QCOMPARE(frame.TreeView()->Tree()->topLevelItemCount(), 2);
      QVERIFY(ClickLabel(frame, ChildStartingWith(FindFolder(frame, QStringLiteral("Tables"), 1), orders)));
      TakeTwoBackups(frame, tour);
    }

    QVERIFY2(tour.Problems().isEmpty(), qPrintable(tour.Problems().join(QLatin1Char('\n'))));
  }

 private:
  // The first two roots with their folders shown, the second's tables
  // too, the grid on a table of the second.
  static void TakeTwoBackups(CMainFrame& frame, Tour& tour) {
    QTreeWidget* tree = frame.TreeView()->Tree();
    tree->collapseAll();
    for (int root = 0; root < 2; ++root) {
      tree->topLevelItem(root)->setExpanded(true);
      tree->topLevelItem(root)->child(0)->setExpanded(true);
    }
    FindFolder(frame, QStringLiteral("Tables"), 1)->setExpanded(true);
    tree->scrollToTop();
    tour.Take(&frame, QStringLiteral("13a-two-backups"));
  }

  std::unique_ptr<SettingsSandbox> settings_;
  std::unique_ptr<TempDir> dir_;
  QString shop_;
};

QTEST_MAIN(ScreenTourTest)
#include "screen_tour_test.moc"
