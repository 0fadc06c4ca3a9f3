// The left pane: the objects of the opened database as a tree with check
// boxes. Filling it from the catalogue by the engine's tree rules, spreading
// ticks down, and turning clicks into "show this object" requests.
#pragma once

#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "api/catalog.h"
#include "api/completeness.h"

class QLineEdit;

namespace vx::app {

// The folders of the last fill (null before any fill).
struct TreeFolders {
  QTreeWidgetItem* tables = nullptr;
  QTreeWidgetItem* user_types = nullptr;
  QTreeWidgetItem* views = nullptr;
  QTreeWidgetItem* procedures = nullptr;
  QTreeWidgetItem* defaults = nullptr;
  QTreeWidgetItem* rules = nullptr;
  QTreeWidgetItem* triggers = nullptr;
  QTreeWidgetItem* functions = nullptr;
  QTreeWidgetItem* system_tables = nullptr;
  QTreeWidgetItem* system_objects = nullptr;
};

// Item roles beyond the label.
inline constexpr int kObjectIdRole = Qt::UserRole;
inline constexpr int kImageRole = Qt::UserRole + 1;
// The place of a view in the tree rule's order, which a save keeps.
inline constexpr int kRuleOrderRole = Qt::UserRole + 3;
// True on a table that lost data (pages absent, zero-filled or damaged).
inline constexpr int kIncompleteRole = Qt::UserRole + 4;

class CTreeCtrlCustom : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CTreeCtrlCustom(QWidget* parent = nullptr);

  // Toggles the item's tick and gives every descendant the new state.
  void ToggleCheck(QTreeWidgetItem* item);
  // Where the item's check box is drawn, in viewport coordinates.
  QRect CheckBoxRect(QTreeWidgetItem* item) const;

 signals:
  // Show this object (select: expand and select it first).
  void showObject(QTreeWidgetItem* item);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void SpreadCheck(QTreeWidgetItem* item, int column);
  bool spreading_ = false;
  bool box_pressed_ = false;  // the press went to a check box; so does its release
};

class CQuorvelLeftTreeView : public QWidget {
  Q_OBJECT
 public:
  explicit CQuorvelLeftTreeView(QWidget* parent = nullptr);

  CTreeCtrlCustom* Tree() const { return tree_; }
  QLineEdit* FilterEdit() const { return filter_; }
  // Shows only the objects whose labels contain `text` (case aside), with
  // the folders that lead to them; an empty text shows everything.
  void ApplyFilter(const QString& text);

  // Adds one root for the source and fills it from the catalogue. The
  // progress callback is asked before every catalogue object; a true answer
  // leaves the objects from there on out of the folders (the tables that
  // made it in still get all their keys, checks and defaults). Returns the
  // folders of this fill; the schema of the system tables found is left in
  // system_table_schema.
  TreeFolders Fill(const api::Catalog& catalog, const QString& source_label,
                   const std::function<bool()>& progress, std::string* system_table_schema = nullptr);

  // The label of the source's second-level item.
  static QString SecondLevelLabel(const QString& source_label);

  // The checked objects in saving order: tables, user data types, the
  // tables' checked constraints, then views, stored procedures, defaults,
  // rules, triggers and functions.
  static std::vector<api::TreeEntry> CollectChecked(const TreeFolders& folders);

  // Marks the tables that lost data (warning icon, dark red label, the
  // facts in the tooltip); returns how many were marked.
  static int MarkIncompleteTables(const TreeFolders& folders, const std::vector<api::TableCompleteness>& tables);
  // The tooltip of an incomplete table: its label and the facts.
  static QString IncompleteTip(const api::TableCompleteness& table);

  // The kind and owning table of an item, from its folder's label.
  static api::TreeKind KindOf(const QTreeWidgetItem* item, QString* table_label);

 private:
  CTreeCtrlCustom* tree_;
  QLineEdit* filter_;
};

}  // namespace vx::app
