#include "app/object_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_texts.h"
#include "app/qt_text.h"

namespace vx::app {

namespace {

// The check state an item had when the tree last looked, to tell tick
// changes from label changes.
constexpr int kSeenCheckRole = Qt::UserRole + 2;

// Image numbers of the small-icon strip.
enum Image {
  kImagePrimaryKey = 0,
  kImageProcedure = 4,
  kImageFunction = 7,
  kImageView = 9,
  kImageDefault = 14,
  kImageRule = 21,
  kImageTrigger = 24,
  kImageUniqueKey = 29,
  kImageSource = 43,
  kImageFolder = 48,
  kImageTable = 57,
  kImageUserType = 58,
};

QIcon ImageIcon(int image) {
  QStyle* s = QApplication::style();
  switch (image) {
    case kImageSource: return s->standardIcon(QStyle::SP_DriveHDIcon);
    case kImageFolder: return s->standardIcon(QStyle::SP_DirIcon);
    case kImageTable: return s->standardIcon(QStyle::SP_FileDialogDetailedView);
    case kImageView: return s->standardIcon(QStyle::SP_FileDialogContentsView);
    case kImageProcedure:
    case kImageFunction: return s->standardIcon(QStyle::SP_CommandLink);
    case kImageTrigger: return s->standardIcon(QStyle::SP_BrowserReload);
    case kImagePrimaryKey:
    case kImageUniqueKey: return s->standardIcon(QStyle::SP_DialogApplyButton);
    case kImageUserType: return s->standardIcon(QStyle::SP_FileDialogInfoView);
    default: return s->standardIcon(QStyle::SP_FileIcon);
  }
}

QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, const QString& label, int image) {
  auto* item = new QTreeWidgetItem(parent, QStringList{label});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
  item->setData(0, kSeenCheckRole, static_cast<int>(Qt::Unchecked));
  item->setData(0, kImageRole, image);
  item->setIcon(0, ImageIcon(image));
  return item;
}

// Adds an item only when the folder has no child with the same label.
class Inserter {
 public:
  QTreeWidgetItem* IfNew(QTreeWidgetItem* folder, const QString& label, int image) {
    QSet<QString>& labels = seen_[folder];
    if (labels.contains(label)) return nullptr;
    labels.insert(label);
    return NewItem(folder, label, image);
  }

 private:
  QHash<QTreeWidgetItem*, QSet<QString>> seen_;
};

void SortChildren(QTreeWidgetItem* folder) {
  QList<QTreeWidgetItem*> children = folder->takeChildren();
  std::stable_sort(children.begin(), children.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    const int c = a->text(0).compare(b->text(0), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a->text(0) < b->text(0);
  });
  folder->addChildren(children);
}

// A folder label without its "(count)" tail.
QString BareFolderLabel(const QString& label) {
  if (!label.endsWith(QLatin1Char(')'))) return label;
  const qsizetype open = label.lastIndexOf(QLatin1Char('('));
  if (open < 0) return label;
  bool digits = open + 1 < label.size() - 1;
  for (qsizetype i = open + 1; i < label.size() - 1; ++i) digits = digits && label[i].isDigit();
  return digits ? label.left(open) : label;
}

class CheckHitDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QRect CheckRect(QStyleOptionViewItem option, const QModelIndex& index, const QWidget* widget) const {
    initStyleOption(&option, index);
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget);
  }
};

}  // namespace

// ---------------------------------------------------------------- tree control

CTreeCtrlCustom::CTreeCtrlCustom(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new CheckHitDelegate(this));
  setStyleSheet(QStringLiteral("QTreeView::branch { border-color: blue; }"));
  connect(this, &QTreeWidget::itemChanged, this, &CTreeCtrlCustom::SpreadCheck);
}

void CTreeCtrlCustom::ToggleCheck(QTreeWidgetItem* item) {
  if (!item) return;
  item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void CTreeCtrlCustom::SpreadCheck(QTreeWidgetItem* item, int column) {
  if (spreading_ || column != 0 || !item) return;
  const Qt::CheckState state = item->checkState(0);
  if (item->data(0, kSeenCheckRole).toInt() == static_cast<int>(state)) return;  // a label changed
  spreading_ = true;
  item->setData(0, kSeenCheckRole, static_cast<int>(state));
  std::vector<QTreeWidgetItem*> pending;
  for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
  while (!pending.empty()) {
    QTreeWidgetItem* d = pending.back();
    pending.pop_back();
    d->setCheckState(0, state);
    d->setData(0, kSeenCheckRole, static_cast<int>(state));
    for (int i = 0; i < d->childCount(); ++i) pending.push_back(d->child(i));
  }
  spreading_ = false;
}

QRect CTreeCtrlCustom::CheckBoxRect(QTreeWidgetItem* item) const {
  const QModelIndex index = indexFromItem(item, 0);
  if (!index.isValid()) return {};
  QStyleOptionViewItem option;
  const_cast<CTreeCtrlCustom*>(this)->initViewItemOption(&option);
  option.rect = visualRect(index);
  const auto* delegate = static_cast<const CheckHitDelegate*>(itemDelegate());
  return delegate->CheckRect(option, index, this);
}

void CTreeCtrlCustom::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  if (event->button() == Qt::LeftButton && item && CheckBoxRect(item).contains(pos)) {
    // A click on the box only ticks; it neither selects nor shows the object.
    ToggleCheck(item);
    box_pressed_ = true;
    event->accept();
    return;
  }
  QTreeWidgetItem* before = currentItem();
  QTreeWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && item && item != before && currentItem() == item) emit showObject(item);
}

void CTreeCtrlCustom::mouseReleaseEvent(QMouseEvent* event) {
  if (box_pressed_) {
    box_pressed_ = false;
    event->accept();
    return;
  }
  QTreeWidget::mouseReleaseEvent(event);
}

void CTreeCtrlCustom::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && item && CheckBoxRect(item).contains(event->position().toPoint())) {
    ToggleCheck(item);
    box_pressed_ = true;
    event->accept();
    return;
  }
  QTreeWidget::mouseDoubleClickEvent(event);
}

void CTreeCtrlCustom::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    emit showObject(currentItem());
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Space && currentItem()) {
    ToggleCheck(currentItem());
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void CTreeCtrlCustom::contextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* item = itemAt(event->pos());
  if (!item || item != currentItem() || !item->isSelected()) return;
  QMenu menu(this);
  QAction* refresh = menu.addAction(Text(texts::kRefresh));
  if (menu.exec(event->globalPos()) == refresh) emit showObject(item);
}

// ---------------------------------------------------------------- pane

CQuorvelLeftTreeView::CQuorvelLeftTreeView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* band = new QLabel(Text(texts::kTreeCaption), this);
  band->setFixedHeight(20);
  band->setStyleSheet(QStringLiteral("background-color: rgb(249, 249, 249); padding-left: 4px;"));
  layout->addWidget(band);
  tree_ = new CTreeCtrlCustom(this);
  layout->addWidget(tree_);
}

QString CQuorvelLeftTreeView::SecondLevelLabel(const QString& source) {
  const qsizetype dash = source.indexOf(QLatin1Char('-'));
  QString label = dash > 0 ? source.left(dash) : source;
  const qsizetype paren = source.indexOf(QLatin1Char('('));
  if (paren > 0) label += source.mid(paren);
  return label;
}

TreeFolders CQuorvelLeftTreeView::Fill(const ObjectCatalogue& c, const QString& source_label,
                                       const std::function<bool()>& progress, std::string* system_table_schema) {
  auto* root = NewItem(nullptr, source_label, kImageSource);
  tree_->addTopLevelItem(root);
  auto* source = NewItem(root, SecondLevelLabel(source_label), kImageSource);

  TreeFolders f;
  f.tables = NewItem(source, Text(texts::kFolderTables), kImageFolder);
  f.user_types = NewItem(source, Text(texts::kFolderUserTypes), kImageFolder);
  f.views = NewItem(source, Text(texts::kFolderViews), kImageFolder);
  f.procedures = NewItem(source, Text(texts::kFolderProcedures), kImageFolder);
  f.defaults = NewItem(source, Text(texts::kFolderDefaults), kImageFolder);
  f.rules = NewItem(source, Text(texts::kFolderRules), kImageFolder);
  f.triggers = NewItem(source, Text(texts::kFolderTriggers), kImageFolder);
  f.functions = NewItem(source, Text(texts::kFolderFunctions), kImageFolder);
  f.system_tables = NewItem(source, Text(texts::kFolderSystemTables), kImageFolder);

  auto schema_of = [&c](std::uint32_t owner) {
    const auto it = c.owner_names.find(owner);
    return it == c.owner_names.end() ? QStringLiteral("dbo") : FromStd(it->second);
  };

  Inserter insert;
  QHash<std::uint32_t, QTreeWidgetItem*> table_by_id;
  int n_tables = 0, n_views = 0, n_procedures = 0, n_defaults = 0, n_rules = 0, n_triggers = 0, n_functions = 0;
  int unnamed = 0;

  const std::size_t n = c.Size();
  for (std::size_t i = 0; i < n; ++i) {
    if (progress && progress()) break;
    const std::string& type = c.object_types[i];
    if (c.parent_ids[i] != 0 && type != "TR") continue;
    static const char* const kShown[] = {"C ", "D ", "P ", "RF", "S ", "TR", "U ", "UQ",
                                         "V ", "X ", "FN", "IF", "TF", "R "};
    if (std::none_of(std::begin(kShown), std::end(kShown), [&type](const char* t) { return type == t; })) continue;
    if (c.object_names[i] == "dtproperties") continue;
    QString name = FromStd(c.object_names[i]);
    if (name.isEmpty()) name = QStringLiteral("Rec_Table##") + QString::number(unnamed++);
    const QString schema = schema_of(c.owner_ids[i]);
    const QString label = schema + QLatin1Char('.') + name;

    if (type == "C " || type == "UQ" || type == "R ") {
      if (insert.IfNew(f.rules, label, kImageRule)) ++n_rules;
    } else if (type == "D ") {
      if (insert.IfNew(f.defaults, label, kImageDefault)) ++n_defaults;
    } else if (type == "P " || type == "RF" || type == "X ") {
      if (insert.IfNew(f.procedures, label, kImageProcedure)) ++n_procedures;
    } else if (type == "S ") {
      insert.IfNew(f.system_tables, label, kImageTable);
      if (system_table_schema) *system_table_schema = ToStd(schema);
    } else if (type == "TR") {
      if (insert.IfNew(f.triggers, label, kImageTrigger)) ++n_triggers;
    } else if (type == "U ") {
      if (label == QLatin1String("sys.trace_xe_action_map") || label == QLatin1String("sys.trace_xe_event_map") ||
          label == QLatin1String("dbo.trace_xe_action_map") || label == QLatin1String("dbo.trace_xe_event_map"))
        continue;
      QTreeWidgetItem* table = insert.IfNew(f.tables, label, kImageTable);
      if (!table) continue;
      ++n_tables;
      const std::uint32_t id = c.object_ids[i];
      table->setData(0, kObjectIdRole, static_cast<qulonglong>(id));
      if (!table_by_id.contains(id)) table_by_id.insert(id, table);
      for (const char* sub : {texts::kFolderPrimaryKeys, texts::kFolderUniqueKeys, texts::kFolderConstraints,
                              texts::kFolderTableDefaults})
        NewItem(table, Text(sub), kImageFolder);
      const auto rows = c.row_counts.find(id);
      if (rows != c.row_counts.end() && rows->second != 0) {
        QFont bold = table->font(0);
        bold.setBold(true);
        table->setFont(0, bold);
      }
    } else if (type == "V ") {
      if (insert.IfNew(f.views, label, kImageView)) ++n_views;
    } else {  // "FN", "IF", "TF"
      if (insert.IfNew(f.functions, label, kImageFunction)) ++n_functions;
    }
  }

  // Constraints and defaults that belong to a table go under that table.
  for (std::size_t i = 0; i < n; ++i) {
    if (c.parent_ids[i] == 0) continue;
    const std::string& type = c.object_types[i];
    int sub = -1, image = 0;
    if (type == "PK") sub = 0, image = kImagePrimaryKey;
    else if (type == "UQ") sub = 1, image = kImageUniqueKey;
    else if (type == "C " || type == "R ") sub = 2, image = kImageRule;
    else if (type == "D ") sub = 3, image = kImageDefault;
    if (sub < 0) continue;
    QTreeWidgetItem* table = table_by_id.value(c.parent_ids[i], nullptr);
    if (!table || table->childCount() < 4) continue;
    const QString label = schema_of(c.owner_ids[i]) + QLatin1Char('.') + FromStd(c.object_names[i]);
    insert.IfNew(table->child(sub), label, image);
  }

  for (const std::string& name : c.user_type_names) insert.IfNew(f.user_types, FromStd(name), kImageUserType);

  auto relabel = [](QTreeWidgetItem* folder, const char* text, std::size_t count) {
    folder->setText(0, Text(text) + QStringLiteral("(%1)").arg(count));
  };
  relabel(f.tables, texts::kFolderTables, n_tables);
  relabel(f.user_types, texts::kFolderUserTypes, c.user_type_names.size());
  relabel(f.views, texts::kFolderViews, n_views);
  relabel(f.procedures, texts::kFolderProcedures, n_procedures);
  relabel(f.defaults, texts::kFolderDefaults, n_defaults);
  relabel(f.rules, texts::kFolderRules, n_rules);
  relabel(f.triggers, texts::kFolderTriggers, n_triggers);
  relabel(f.functions, texts::kFolderFunctions, n_functions);

  for (QTreeWidgetItem* folder : {f.tables, f.rules, f.defaults, f.procedures, f.system_tables, f.triggers,
                                  f.functions})
    SortChildren(folder);

  root->setExpanded(true);
  return f;
}

std::uint8_t CQuorvelLeftTreeView::KindOf(const QTreeWidgetItem* item, QString* table_label) {
  if (table_label) table_label->clear();
  if (!item || !item->parent()) return 0;
  const QString folder = BareFolderLabel(item->parent()->text(0));
  std::uint8_t kind = 0;
  if (folder == Text(texts::kFolderTables) || folder == Text(texts::kFolderSystemTables)) kind = 6;
  else if (folder == Text(texts::kFolderUserTypes)) kind = 7;
  else if (folder == Text(texts::kFolderPrimaryKeys)) kind = 1;
  else if (folder == Text(texts::kFolderUniqueKeys)) kind = 2;
  else if (folder == Text(texts::kFolderConstraints)) kind = 3;
  else if (folder == Text(texts::kFolderTableDefaults)) kind = 4;
  if (kind >= 1 && kind <= 4 && table_label && item->parent()->parent())
    *table_label = item->parent()->parent()->text(0);
  return kind;
}

std::vector<SaveItem> CQuorvelLeftTreeView::CollectChecked(const TreeFolders& f) {
  std::vector<SaveItem> tables, user_types, dependents, others;
  auto checked = [](const QTreeWidgetItem* item) { return item->checkState(0) == Qt::Checked; };
  if (f.tables) {
    for (int i = 0; i < f.tables->childCount(); ++i) {
      const QTreeWidgetItem* table = f.tables->child(i);
      if (!checked(table)) continue;
      tables.push_back({table->text(0), 6, QString()});
      for (int s = 0; s < table->childCount(); ++s) {
        const QTreeWidgetItem* folder = table->child(s);
        for (int e = 0; e < folder->childCount(); ++e) {
          const QTreeWidgetItem* entry = folder->child(e);
          if (!checked(entry)) continue;
          QString owner;
          const std::uint8_t kind = KindOf(entry, &owner);
          dependents.push_back({entry->text(0), kind, table->text(0)});
        }
      }
    }
  }
  if (f.user_types)
    for (int i = 0; i < f.user_types->childCount(); ++i)
      if (checked(f.user_types->child(i))) user_types.push_back({f.user_types->child(i)->text(0), 7, QString()});
  for (QTreeWidgetItem* folder : {f.views, f.procedures, f.defaults, f.rules, f.triggers, f.functions}) {
    if (!folder) continue;
    for (int i = 0; i < folder->childCount(); ++i)
      if (checked(folder->child(i))) others.push_back({folder->child(i)->text(0), 0, QString()});
  }
  std::vector<SaveItem> all;
  for (auto* part : {&tables, &user_types, &dependents, &others}) all.insert(all.end(), part->begin(), part->end());
  return all;
}

}  // namespace vx::app
