#include "app/object_tree.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QContextMenuEvent>
#include <QAction>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <unordered_map>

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
  setUniformRowHeights(true);
  // Long labels scroll sideways rather than being cut.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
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
  // Moving with the keys shows what is reached, as a click would.
  QTreeWidgetItem* before = currentItem();
  QTreeWidget::keyPressEvent(event);
  QTreeWidgetItem* after = currentItem();
  if (after && after != before) emit showObject(after);
}

bool CTreeCtrlCustom::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // A label wider than the pane shows whole in its tooltip.
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = itemAt(help->pos());
    if (item) {
      // An incomplete table's tooltip says what it lost.
      const QString tip = item->toolTip(0).isEmpty() ? item->text(0) : item->toolTip(0);
      QToolTip::showText(help->globalPos(), tip, viewport(), visualItemRect(item));
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QTreeWidget::viewportEvent(event);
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
  band->setContentsMargins(4, 3, 4, 3);
  layout->addWidget(band);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("treeFilter"));
  filter_->setPlaceholderText(Text(texts::kFilterPlaceholder));
  filter_->setClearButtonEnabled(true);
  layout->addWidget(filter_);
  tree_ = new CTreeCtrlCustom(this);
  layout->addWidget(tree_, 1);
  setMinimumWidth(180);
  connect(filter_, &QLineEdit::textChanged, this, &CQuorvelLeftTreeView::ApplyFilter);
  auto* find = new QAction(this);
  find->setShortcut(QKeySequence::Find);
  find->setShortcutContext(Qt::WindowShortcut);
  connect(find, &QAction::triggered, this, [this] {
    filter_->setFocus();
    filter_->selectAll();
  });
  addAction(find);
}

void CQuorvelLeftTreeView::ApplyFilter(const QString& text) {
  const QString wanted = text.trimmed();
  // Returns whether the item stays visible: it matches, or something under it does.
  std::function<bool(QTreeWidgetItem*, bool)> apply = [&](QTreeWidgetItem* item, bool folder_matched) -> bool {
    const bool is_folder = item->data(0, kImageRole).toInt() == kImageFolder ||
                           item->data(0, kImageRole).toInt() == kImageSource;
    const bool matches = !wanted.isEmpty() && !is_folder && item->text(0).contains(wanted, Qt::CaseInsensitive);
    bool any_child = false;
    for (int i = 0; i < item->childCount(); ++i) any_child = apply(item->child(i), folder_matched || matches) || any_child;
    const bool visible = wanted.isEmpty() || matches || any_child || folder_matched;
    item->setHidden(!visible);
    if (!wanted.isEmpty() && any_child) item->setExpanded(true);
    return matches || any_child;
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* root = tree_->topLevelItem(i);
    apply(root, false);
    root->setHidden(false);
  }
}

QString CQuorvelLeftTreeView::SecondLevelLabel(const QString& source) {
  const qsizetype dash = source.indexOf(QLatin1Char('-'));
  QString label = dash > 0 ? source.left(dash) : source;
  const qsizetype paren = source.indexOf(QLatin1Char('('));
  if (paren > 0) label += source.mid(paren);
  return label;
}

QString CQuorvelLeftTreeView::IncompleteTip(const api::TableCompleteness& t) {
  QStringList lines{FromStd(t.label), QStringLiteral("Incomplete: %1").arg(FromStd(t.Problems()))};
  if (t.allocation_known)
    lines << QStringLiteral("Pages: %1 expected, %2 present, %3 zero-filled, %4 missing")
                 .arg(t.pages_expected)
                 .arg(t.pages_present)
                 .arg(t.pages_zero_filled)
                 .arg(t.pages_missing);
  if (t.DamagedPages() != 0)
    lines << QStringLiteral("Damaged pages: %1 checksum failures, %2 torn, %3 bad headers")
                 .arg(t.checksum_failures)
                 .arg(t.torn_pages)
                 .arg(t.bad_headers);
  if (t.rows_catalogued) lines << QStringLiteral("Rows catalogued: %1").arg(*t.rows_catalogued);
  if (t.rows_recovered) lines << QStringLiteral("Rows recovered: %1").arg(*t.rows_recovered);
  return lines.join(QLatin1Char('\n'));
}

int CQuorvelLeftTreeView::MarkIncompleteTables(const TreeFolders& folders,
                                               const std::vector<api::TableCompleteness>& tables) {
  if (!folders.tables) return 0;
  int marked = 0;
  for (const api::TableCompleteness& t : tables) {
    if (t.Complete()) continue;
    for (int i = 0; i < folders.tables->childCount(); ++i) {
      QTreeWidgetItem* item = folders.tables->child(i);
      if (item->data(0, kObjectIdRole).toULongLong() != t.object_id) continue;
      item->setData(0, kIncompleteRole, true);
      item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
      item->setForeground(0, QBrush(QColor(0x9c, 0x1c, 0x1c)));
      item->setToolTip(0, IncompleteTip(t));
      ++marked;
      break;
    }
  }
  return marked;
}

TreeFolders CQuorvelLeftTreeView::Fill(const api::Catalog& catalog, const QString& source_label,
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
  f.system_objects = NewItem(source, Text(texts::kFolderSystemObjects), kImageFolder);

  const std::vector<api::CatalogObject>& objects = catalog.Objects();
  std::size_t reached = 0;
  while (reached < objects.size() && !(progress && progress())) ++reached;

  // A stop while filling leaves the objects not yet reached out of the
  // folders; the tables that made it in still get their keys, checks and
  // defaults.
  const api::ObjectTree tree = api::BuildObjectTree(catalog, reached);
  if (system_table_schema) {
    for (std::size_t i = 0; i < reached; ++i) {
      const api::CatalogObject& o = objects[i];
      if (o.type == api::ObjectType::kSystemTable && o.parent_id == 0 && o.name != "dtproperties")
        *system_table_schema = o.schema;
    }
  }

  auto fill = [](QTreeWidgetItem* folder, const std::vector<std::string>& labels, int image) {
    for (const std::string& label : labels) NewItem(folder, FromStd(label), image);
  };
  // A table holding rows is bold; the first object with the table's id
  // carries its count.
  std::unordered_map<std::uint32_t, const api::CatalogObject*> by_id;
  for (const api::CatalogObject& o : objects) by_id.emplace(o.id, &o);
  for (const api::TreeTable& t : tree.tables) {
    QTreeWidgetItem* table = NewItem(f.tables, FromStd(t.label), kImageTable);
    table->setData(0, kObjectIdRole, static_cast<qulonglong>(t.id));
    for (const char* sub : {texts::kFolderPrimaryKeys, texts::kFolderUniqueKeys, texts::kFolderConstraints,
                            texts::kFolderTableDefaults})
      NewItem(table, Text(sub), kImageFolder);
    fill(table->child(0), t.primary_keys, kImagePrimaryKey);
    fill(table->child(1), t.unique_keys, kImageUniqueKey);
    fill(table->child(2), t.constraints, kImageRule);
    fill(table->child(3), t.defaults, kImageDefault);
    const auto object = by_id.find(t.id);
    if (object != by_id.end() && object->second->row_count && *object->second->row_count != 0) {
      QFont bold = table->font(0);
      bold.setBold(true);
      table->setFont(0, bold);
    }
  }
  fill(f.user_types, tree.user_types, kImageUserType);
  // Views are listed by name; a save still creates them in the rule's order,
  // in which one view comes after those it reads.
  std::vector<std::size_t> by_name(tree.views.size());
  for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  std::stable_sort(by_name.begin(), by_name.end(),
                   [&](std::size_t a, std::size_t b) { return api::LabelBefore(tree.views[a], tree.views[b]); });
  for (std::size_t i : by_name)
    NewItem(f.views, FromStd(tree.views[i]), kImageView)->setData(0, kRuleOrderRole, static_cast<qulonglong>(i));
  fill(f.procedures, tree.procedures, kImageProcedure);
  fill(f.defaults, tree.defaults, kImageDefault);
  fill(f.rules, tree.rules, kImageRule);
  fill(f.triggers, tree.triggers, kImageTrigger);
  fill(f.functions, tree.functions, kImageFunction);
  fill(f.system_tables, tree.system_tables, kImageTable);
  fill(f.system_objects, tree.system_objects, kImageFunction);

  auto relabel = [](QTreeWidgetItem* folder, const char* text, std::size_t count) {
    folder->setText(0, Text(text) + QStringLiteral("(%1)").arg(count));
  };
  relabel(f.tables, texts::kFolderTables, tree.tables.size());
  // The count is the catalogue's list, equal names and all.
  relabel(f.user_types, texts::kFolderUserTypes, catalog.UserTypeNames().size());
  relabel(f.views, texts::kFolderViews, tree.views.size());
  relabel(f.procedures, texts::kFolderProcedures, tree.procedures.size());
  relabel(f.defaults, texts::kFolderDefaults, tree.defaults.size());
  relabel(f.rules, texts::kFolderRules, tree.rules.size());
  relabel(f.triggers, texts::kFolderTriggers, tree.triggers.size());
  relabel(f.functions, texts::kFolderFunctions, tree.functions.size());
  relabel(f.system_objects, texts::kFolderSystemObjects, tree.system_objects.size());

  root->setExpanded(true);
  return f;
}

api::TreeKind CQuorvelLeftTreeView::KindOf(const QTreeWidgetItem* item, QString* table_label) {
  if (table_label) table_label->clear();
  if (!item || !item->parent()) return api::TreeKind::kStoredText;
  const QString folder = BareFolderLabel(item->parent()->text(0));
  api::TreeKind kind = api::TreeKind::kStoredText;
  if (folder == Text(texts::kFolderTables) || folder == Text(texts::kFolderSystemTables)) kind = api::TreeKind::kTable;
  else if (folder == Text(texts::kFolderUserTypes)) kind = api::TreeKind::kUserType;
  else if (folder == Text(texts::kFolderPrimaryKeys)) kind = api::TreeKind::kPrimaryKey;
  else if (folder == Text(texts::kFolderUniqueKeys)) kind = api::TreeKind::kUniqueKey;
  else if (folder == Text(texts::kFolderConstraints)) kind = api::TreeKind::kCheck;
  else if (folder == Text(texts::kFolderTableDefaults)) kind = api::TreeKind::kDefault;
  const bool dependent = kind == api::TreeKind::kPrimaryKey || kind == api::TreeKind::kUniqueKey ||
                         kind == api::TreeKind::kCheck || kind == api::TreeKind::kDefault;
  if (dependent && table_label && item->parent()->parent()) *table_label = item->parent()->parent()->text(0);
  return kind;
}

std::vector<api::TreeEntry> CQuorvelLeftTreeView::CollectChecked(const TreeFolders& f) {
  std::vector<api::TreeEntry> tables, user_types, dependents, others;
  auto checked = [](const QTreeWidgetItem* item) { return item->checkState(0) == Qt::Checked; };
  if (f.tables) {
    for (int i = 0; i < f.tables->childCount(); ++i) {
      const QTreeWidgetItem* table = f.tables->child(i);
      if (!checked(table)) continue;
      tables.push_back({ToStd(table->text(0)), api::TreeKind::kTable, {}});
      for (int s = 0; s < table->childCount(); ++s) {
        const QTreeWidgetItem* folder = table->child(s);
        for (int e = 0; e < folder->childCount(); ++e) {
          const QTreeWidgetItem* entry = folder->child(e);
          if (!checked(entry)) continue;
          QString owner;
          const api::TreeKind kind = KindOf(entry, &owner);
          dependents.push_back({ToStd(entry->text(0)), kind, ToStd(table->text(0))});
        }
      }
    }
  }
  if (f.user_types)
    for (int i = 0; i < f.user_types->childCount(); ++i)
      if (checked(f.user_types->child(i)))
        user_types.push_back({ToStd(f.user_types->child(i)->text(0)), api::TreeKind::kUserType, {}});
  if (f.views) {
    std::vector<const QTreeWidgetItem*> views;
    for (int i = 0; i < f.views->childCount(); ++i)
      if (checked(f.views->child(i))) views.push_back(f.views->child(i));
    std::stable_sort(views.begin(), views.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
      return a->data(0, kRuleOrderRole).toULongLong() < b->data(0, kRuleOrderRole).toULongLong();
    });
    for (const QTreeWidgetItem* v : views) others.push_back({ToStd(v->text(0)), api::TreeKind::kStoredText, {}});
  }
  for (QTreeWidgetItem* folder : {f.procedures, f.defaults, f.rules, f.triggers, f.functions}) {
    if (!folder) continue;
    for (int i = 0; i < folder->childCount(); ++i)
      if (checked(folder->child(i)))
        others.push_back({ToStd(folder->child(i)->text(0)), api::TreeKind::kStoredText, {}});
  }
  std::vector<api::TreeEntry> all;
  for (auto* part : {&tables, &user_types, &dependents, &others}) all.insert(all.end(), part->begin(), part->end());
  return all;
}

}  // namespace vx::app
