// A script in the right pane: monospace, T-SQL colouring, scroll bars
// always shown, Ctrl+F to find a text in it and Save As to write it out.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vx::app {

class SqlHighlighter;

class ScriptPane : public QWidget {
  Q_OBJECT
 public:
  explicit ScriptPane(QWidget* parent = nullptr);

  QPlainTextEdit* Editor() const { return editor_; }
  QWidget* FindBar() const { return find_bar_; }
  QLineEdit* FindField() const { return find_field_; }
  QPushButton* SaveAsButton() const { return save_as_; }
  // What the find bar says ("not found"), empty otherwise.
  QString FindStatus() const;

  // Shows the find bar with the field focused.
  void OpenFind();
  // Selects the next (or previous) place of `text`, going round at the
  // end; false when the script does not hold it.
  bool FindNext(const QString& text, bool backward = false);
  // Writes the script (UTF-8) as a new file; an existing one only with
  // `replace`. False with the reason in `error`.
  bool SaveTo(const QString& path, bool replace, QString* error);
  // Asks where to save (a file dialog; tests replace it) and saves.
  void SaveAs();
  std::function<QString()> ask_save_path;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* editor_;
  SqlHighlighter* highlighter_;
  QWidget* find_bar_;
  QLineEdit* find_field_;
  QLabel* find_status_;
  QPushButton* save_as_;
};

}  // namespace vx::app
