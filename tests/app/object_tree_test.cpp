// The object tree: how it is filled from the catalogue, and how ticks and
// clicks behave for a person using it.
#include <QSignalSpy>
#include <QtTest>
#include <map>
#include <string>
#include <vector>

#include "api/catalog.h"
#include "app/app_texts.h"
#include "app/object_tree.h"
#include "app/qt_text.h"

using namespace vx::app;
using vx::api::TreeKind;

namespace {

QStringList Labels(const QTreeWidgetItem* folder) {
  QStringList out;
  for (int i = 0; i < folder->childCount(); ++i) out << folder->child(i)->text(0);
  return out;
}

QTreeWidgetItem* Child(const QTreeWidgetItem* folder, const QString& label) {
  for (int i = 0; i < folder->childCount(); ++i)
    if (folder->child(i)->text(0) == label) return folder->child(i);
  return nullptr;
}

// A catalogue built object by object, in catalogue order.
struct CatalogBuilder {
  std::map<std::uint32_t, std::string> owner_names;  // unknown owners are dbo
  std::map<std::uint32_t, std::int64_t> row_counts;
  std::vector<std::string> user_type_names;
  std::vector<vx::api::CatalogObject> objects;

  void Add(std::uint32_t id, std::string name, std::string type, std::uint32_t owner, std::uint32_t parent) {
    vx::api::CatalogObject o;
    o.id = id;
    o.name = std::move(name);
    o.type_code = std::move(type);
    o.type = vx::api::ObjectTypeOf(o.type_code);
    o.owner_id = owner;
    o.parent_id = parent;
    objects.push_back(std::move(o));
  }

  vx::api::Catalog Build() const {
    std::vector<vx::api::CatalogObject> out = objects;
    for (vx::api::CatalogObject& o : out) {
      const auto owner = owner_names.find(o.owner_id);
      o.schema = owner == owner_names.end() ? "dbo" : owner->second;
      if (const auto rows = row_counts.find(o.id); rows != row_counts.end()) o.row_count = rows->second;
    }
    return vx::api::Catalog(std::move(out), user_type_names);
  }
};

// A small database: owner 1 is dbo, owner 5 is "sales", 4 is sys.
vx::api::Catalog SampleCatalogue() {
  CatalogBuilder c;
  c.owner_names = {{1, "dbo"}, {3, "INFORMATION_SCHEMA"}, {4, "sys"}, {5, "sales"}};
  c.Add(101, "Orders", "U ", 1, 0);
  c.Add(102, "Customers", "U ", 5, 0);
  c.Add(103, "Empty", "U ", 1, 0);
  c.Add(104, "dtproperties", "U ", 1, 0);
  c.Add(105, "", "U ", 1, 0);
  c.Add(106, "", "V ", 1, 0);
  c.Add(107, "trace_xe_action_map", "U ", 4, 0);
  c.Add(201, "PK_Orders", "PK", 1, 101);
  c.Add(202, "CK_Orders_Qty", "C ", 1, 101);
  c.Add(203, "DF_Orders_Date", "D ", 1, 101);
  c.Add(204, "UQ_Customers_Name", "UQ", 5, 102);
  c.Add(205, "CK_Lost", "C ", 1, 999);  // its table is not in the tree
  c.Add(301, "zproc", "P ", 1, 0);
  c.Add(302, "aproc", "P ", 1, 0);
  c.Add(303, "aproc", "P ", 1, 0);  // same schema and name: shown once
  c.Add(304, "xp_cmd", "X ", 1, 0);
  c.Add(401, "vw_b", "V ", 1, 0);
  c.Add(402, "vw_a", "V ", 1, 0);
  c.Add(501, "trg_orders", "TR", 1, 101);
  c.Add(601, "fn_scalar", "FN", 1, 0);
  c.Add(602, "fn_inline", "IF", 1, 0);
  c.Add(701, "rule_positive", "R ", 1, 0);
  c.Add(702, "CK_Free", "C ", 1, 0);
  c.Add(801, "default_zero", "D ", 1, 0);
  c.Add(901, "sysrowsets", "S ", 4, 0);
  c.Add(902, "sysschobjs", "S ", 4, 0);
  c.Add(950, "ignored", "IT", 1, 0);
  // The server's own objects, catalogued beside the user's from 2012 on.
  c.Add(0x80000011u, "sp_help", "P ", 4, 0);
  c.Add(0x80000012u, "TABLES", "V ", 3, 0);
  c.Add(0x80000013u, "fn_helper", "FN", 1, 0);
  c.Add(0x80000014u, "xp_server", "X ", 4, 0);
  c.row_counts = {{101, 10}, {102, 3}, {103, 0}};
  c.user_type_names = {"Phone", "Zip", "Phone"};
  return c.Build();
}

struct Filled {
  CQuorvelLeftTreeView view;
  TreeFolders f;
  std::string system_schema;
  explicit Filled(const vx::api::Catalog& c, const QString& label = QStringLiteral("Shop-Full(SQL Server 2019)(01 Jan)")) {
    f = view.Fill(c, label, {}, &system_schema);
  }
};

}  // namespace

class ObjectTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void secondLevelLabel_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dash and paren") << "Shop-Full Database Backup(SQL Server 2019)(17 May 2020)"
                                    << "Shop(SQL Server 2019)(17 May 2020)";
    QTest::newRow("no dash shows the tail twice") << "Shop(SQL Server 2019)(x)" << "Shop(SQL Server 2019)(x)(SQL Server 2019)(x)";
    QTest::newRow("leading dash") << "-Shop(x)" << "-Shop(x)(x)";
    QTest::newRow("no paren") << "Shop-Full" << "Shop";
    QTest::newRow("leading paren") << "(x)-y" << "(x)";
  }

  void secondLevelLabel() {
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(CQuorvelLeftTreeView::SecondLevelLabel(source), expected);
  }

  void fillBuildsFoldersLabelsAndCounts() {
    Filled t(SampleCatalogue());
    QTreeWidget* tree = t.view.Tree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QVERIFY(root->isExpanded());
    QCOMPARE(root->child(0)->text(0), QStringLiteral("Shop(SQL Server 2019)(01 Jan)"));
    QCOMPARE(Labels(root->child(0)),
             (QStringList{"Tables(4)", "User Data Types(3)", "Views(3)", "Stored Procedures(3)", "Defaults(1)",
                          "Rules(2)", "Triggers(1)", "Functions(2)", "System Tables", "System Objects(4)"}));

    // Sorted by label; empty names numbered over the fill; dtproperties and
    // the trace maps left out.
    QCOMPARE(Labels(t.f.tables), (QStringList{"dbo.Empty", "dbo.Orders", "dbo.Rec_Table##0", "sales.Customers"}));
    // Views are listed by label too (a save keeps the catalogue's order).
    QCOMPARE(Labels(t.f.views), (QStringList{"dbo.Rec_Table##1", "dbo.vw_a", "dbo.vw_b"}));
    QCOMPARE(Labels(t.f.procedures), (QStringList{"dbo.aproc", "dbo.xp_cmd", "dbo.zproc"}));
    QCOMPARE(Labels(t.f.rules), (QStringList{"dbo.CK_Free", "dbo.rule_positive"}));
    QCOMPARE(Labels(t.f.defaults), (QStringList{"dbo.default_zero"}));
    QCOMPARE(Labels(t.f.triggers), (QStringList{"dbo.trg_orders"}));
    QCOMPARE(Labels(t.f.functions), (QStringList{"dbo.fn_inline", "dbo.fn_scalar"}));
    QCOMPARE(Labels(t.f.system_tables), (QStringList{"sys.sysrowsets", "sys.sysschobjs"}));
    // Server objects by id or schema, never among the user's.
    QCOMPARE(Labels(t.f.system_objects),
             (QStringList{"dbo.fn_helper", "INFORMATION_SCHEMA.TABLES", "sys.sp_help", "sys.xp_server"}));
    QCOMPARE(t.system_schema, std::string("sys"));
    // The count is the list's length; equal names appear once.
    QCOMPARE(Labels(t.f.user_types), (QStringList{"Phone", "Zip"}));
  }

  void tablesCarryIdsSubFoldersAndBoldWhenTheyHaveRows() {
    Filled t(SampleCatalogue());
    QTreeWidgetItem* orders = Child(t.f.tables, QStringLiteral("dbo.Orders"));
    QTreeWidgetItem* empty = Child(t.f.tables, QStringLiteral("dbo.Empty"));
    QVERIFY(orders && empty);
    QCOMPARE(orders->data(0, kObjectIdRole).toULongLong(), 101ull);
    QVERIFY(orders->font(0).bold());
    QVERIFY(!empty->font(0).bold());
    QCOMPARE(Labels(orders), (QStringList{"Primary Keys", "Unique Keys", "Constraints", "Table Defaults"}));
    QCOMPARE(Labels(orders->child(0)), QStringList{"dbo.PK_Orders"});
    QCOMPARE(Labels(orders->child(2)), QStringList{"dbo.CK_Orders_Qty"});
    QCOMPARE(Labels(orders->child(3)), QStringList{"dbo.DF_Orders_Date"});
    QTreeWidgetItem* customers = Child(t.f.tables, QStringLiteral("sales.Customers"));
    QCOMPARE(Labels(customers->child(1)), QStringList{"sales.UQ_Customers_Name"});
    // A check constraint with a parent table is not a rule.
    QVERIFY(!Child(t.f.rules, QStringLiteral("dbo.CK_Orders_Qty")));
    QVERIFY(!Child(t.f.rules, QStringLiteral("dbo.CK_Lost")));
  }

  void stopDuringFirstPassLeavesPartialCounts() {
    int asked = 0;
    CQuorvelLeftTreeView view;
    const TreeFolders f = view.Fill(SampleCatalogue(), QStringLiteral("S"), [&asked] { return ++asked > 2; });
    QCOMPARE(f.tables->text(0), QStringLiteral("Tables(2)"));
    QCOMPARE(f.views->text(0), QStringLiteral("Views(0)"));
    // The constraints pass still runs for the tables that made it in.
    QTreeWidgetItem* orders = Child(f.tables, QStringLiteral("dbo.Orders"));
    QCOMPARE(Labels(orders->child(0)), QStringList{"dbo.PK_Orders"});
  }

  void ticksSpreadDownNeverUp() {
    Filled t(SampleCatalogue());
    CTreeCtrlCustom* tree = t.view.Tree();
    QTreeWidgetItem* orders = Child(t.f.tables, QStringLiteral("dbo.Orders"));
    QTreeWidgetItem* keys = orders->child(0);
    QTreeWidgetItem* pk = keys->child(0);

    // Space on the selected table ticks it and everything below it.
    tree->setCurrentItem(orders);
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(orders->checkState(0), Qt::Checked);
    for (int i = 0; i < 4; ++i) QCOMPARE(orders->child(i)->checkState(0), Qt::Checked);
    QCOMPARE(pk->checkState(0), Qt::Checked);
    QCOMPARE(t.f.tables->checkState(0), Qt::Unchecked);  // not upward

    // Unticking a sub-folder unticks its entries only.
    tree->ToggleCheck(keys);
    QCOMPARE(keys->checkState(0), Qt::Unchecked);
    QCOMPARE(pk->checkState(0), Qt::Unchecked);
    QCOMPARE(orders->checkState(0), Qt::Checked);
    QCOMPARE(orders->child(2)->child(0)->checkState(0), Qt::Checked);

    // Ticking the root reaches every item at any depth.
    tree->ToggleCheck(tree->topLevelItem(0));
    QCOMPARE(pk->checkState(0), Qt::Checked);
    QCOMPARE(t.f.user_types->child(1)->checkState(0), Qt::Checked);

    // Relabelling a folder does not pass its state on.
    tree->ToggleCheck(t.f.views);
    t.f.views->setText(0, QStringLiteral("Views(9)"));
    QCOMPARE(t.f.views->child(0)->checkState(0), Qt::Unchecked);
  }

  void clickingTheCheckBoxOnlyTicks() {
    Filled t(SampleCatalogue());
    CTreeCtrlCustom* tree = t.view.Tree();
    t.view.resize(400, 600);
    t.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.view));
    QTreeWidgetItem* orders = Child(t.f.tables, QStringLiteral("dbo.Orders"));
    tree->expandAll();
    tree->scrollToItem(orders);
    QSignalSpy shown(tree, &CTreeCtrlCustom::showObject);

    // A click on the label shows the object.
    const QRect rect = tree->visualItemRect(orders);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 4, rect.center().y()));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).value<QTreeWidgetItem*>(), orders);
    // A second click on the selected item shows nothing new.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 4, rect.center().y()));
    QCOMPARE(shown.count(), 1);

    // A click on another item's check box ticks it without showing it.
    QTreeWidgetItem* customers = Child(t.f.tables, QStringLiteral("sales.Customers"));
    const QRect box = tree->CheckBoxRect(customers);
    QVERIFY(!box.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(customers->checkState(0), Qt::Checked);
    QCOMPARE(customers->child(1)->child(0)->checkState(0), Qt::Checked);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(tree->currentItem(), orders);

    // Enter shows the selected item.
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(shown.count(), 2);
  }

  void kindsComeFromTheFolderLabel() {
    Filled t(SampleCatalogue());
    QTreeWidgetItem* orders = Child(t.f.tables, QStringLiteral("dbo.Orders"));
    QString table;
    QCOMPARE(CQuorvelLeftTreeView::KindOf(orders, &table), TreeKind::kTable);
    QCOMPARE(CQuorvelLeftTreeView::KindOf(t.f.system_tables->child(0), &table), TreeKind::kTable);
    QCOMPARE(CQuorvelLeftTreeView::KindOf(t.f.user_types->child(0), &table), TreeKind::kUserType);
    QCOMPARE(CQuorvelLeftTreeView::KindOf(t.f.views->child(0), &table), TreeKind::kStoredText);
    const TreeKind kinds[4] = {TreeKind::kPrimaryKey, TreeKind::kUniqueKey, TreeKind::kCheck, TreeKind::kDefault};
    for (int i = 0; i < 4; ++i) {
      QTreeWidgetItem* folder = orders->child(i);
      auto* entry = new QTreeWidgetItem(folder, QStringList{QStringLiteral("x")});
      QCOMPARE(CQuorvelLeftTreeView::KindOf(entry, &table), kinds[i]);
      QCOMPARE(table, QStringLiteral("dbo.Orders"));
    }
  }

  void checkedObjectsComeInSavingOrder() {
    Filled t(SampleCatalogue());
    CTreeCtrlCustom* tree = t.view.Tree();
    tree->ToggleCheck(t.f.functions);
    tree->ToggleCheck(t.f.views);
    tree->ToggleCheck(t.f.user_types->child(0));
    tree->ToggleCheck(Child(t.f.tables, QStringLiteral("dbo.Orders")));
    tree->ToggleCheck(Child(t.f.tables, QStringLiteral("sales.Customers"))->child(1));  // table itself unticked
    tree->ToggleCheck(t.f.system_tables);  // never saved
    tree->ToggleCheck(t.f.system_objects);  // nor these

    QStringList got;
    for (const vx::api::TreeEntry& item : CQuorvelLeftTreeView::CollectChecked(t.f))
      got << QStringLiteral("%1|%2|%3")
                 .arg(FromStd(item.label))
                 .arg(static_cast<int>(item.kind))
                 .arg(FromStd(item.table));
    QCOMPARE(got, (QStringList{"dbo.Orders|6|", "Phone|7|", "dbo.PK_Orders|1|dbo.Orders",
                               "dbo.CK_Orders_Qty|3|dbo.Orders", "dbo.DF_Orders_Date|4|dbo.Orders",
                               // views in the catalogue's order, in which they were created
                               "dbo.Rec_Table##1|0|", "dbo.vw_b|0|", "dbo.vw_a|0|",
                               "dbo.fn_inline|0|", "dbo.fn_scalar|0|"}));
  }
};

QTEST_MAIN(ObjectTreeTest)
#include "object_tree_test.moc"
