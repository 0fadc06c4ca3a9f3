#include "app/script_pane.h"

#include <unistd.h>

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "app/app_texts.h"
#include "app/prompts.h"
#include "app/qt_text.h"
#include "app/sql_highlighter.h"
#include "support/new_file.h"

namespace vx::app {

ScriptPane::ScriptPane(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QWidget(this);
  auto* bar_layout = new QHBoxLayout(bar);
  bar_layout->setContentsMargins(4, 2, 4, 2);
  find_bar_ = new QWidget(bar);
  auto* find_layout = new QHBoxLayout(find_bar_);
  find_layout->setContentsMargins(0, 0, 0, 0);
  find_field_ = new QLineEdit(find_bar_);
  find_field_->setObjectName(QStringLiteral("scriptFind"));
  find_field_->setPlaceholderText(Text(texts::kFindPlaceholder));
  find_field_->setClearButtonEnabled(true);
  auto* next = new QPushButton(Text(texts::kFindNext), find_bar_);
  auto* previous = new QPushButton(Text(texts::kFindPrevious), find_bar_);
  find_status_ = new QLabel(find_bar_);
  find_layout->addWidget(new QLabel(Text(texts::kFindLabel), find_bar_));
  find_layout->addWidget(find_field_, 1);
  find_layout->addWidget(previous);
  find_layout->addWidget(next);
  find_layout->addWidget(find_status_);
  find_bar_->hide();
  save_as_ = new QPushButton(Text(texts::kSaveScriptAs), bar);
  save_as_->setObjectName(QStringLiteral("saveScriptAs"));
  save_as_->setAutoDefault(false);
  bar_layout->addWidget(find_bar_, 1);
  bar_layout->addStretch(0);
  bar_layout->addWidget(save_as_);
  layout->addWidget(bar);

  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("scriptView"));
  editor_->setReadOnly(true);
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Long scripts show where they are, even on styles that hide idle bars.
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editor_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  highlighter_ = new SqlHighlighter(editor_->document());
  layout->addWidget(editor_, 1);

  // Ctrl+F in the script finds in it, not in the object tree.
  editor_->installEventFilter(this);
  find_field_->installEventFilter(this);
  auto* again = new QAction(this);
  again->setShortcut(QKeySequence::FindNext);
  again->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(again, &QAction::triggered, this, [this] { FindNext(find_field_->text()); });
  addAction(again);
  connect(find_field_, &QLineEdit::returnPressed, this, [this] { FindNext(find_field_->text()); });
  connect(next, &QPushButton::clicked, this, [this] { FindNext(find_field_->text()); });
  connect(previous, &QPushButton::clicked, this, [this] { FindNext(find_field_->text(), true); });
  connect(save_as_, &QPushButton::clicked, this, &ScriptPane::SaveAs);
}

bool ScriptPane::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == editor_ || watched == find_field_) &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Find)) {
      if (event->type() == QEvent::KeyPress) OpenFind();
      event->accept();
      return true;
    }
    if (watched == find_field_ && key->key() == Qt::Key_Escape && event->type() == QEvent::KeyPress) {
      find_bar_->hide();
      editor_->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString ScriptPane::FindStatus() const { return find_status_->text(); }

void ScriptPane::OpenFind() {
  find_bar_->show();
  find_field_->setFocus();
  find_field_->selectAll();
}

bool ScriptPane::FindNext(const QString& text, bool backward) {
  find_status_->clear();
  if (text.isEmpty()) return false;
  const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  if (editor_->find(text, flags)) return true;
  // Round from the other end.
  QTextCursor cursor = editor_->textCursor();
  cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  editor_->setTextCursor(cursor);
  if (editor_->find(text, flags)) return true;
  find_status_->setText(Text(texts::kNotFound));
  return false;
}

bool ScriptPane::SaveTo(const QString& path, bool replace, QString* error) {
  const int fd = CreateNewFile(ToStd(path), replace);
  if (fd < 0) {
    const int code = errno;
    if (error)
      *error = Text(texts::kCannotWrite).arg(path, code == EEXIST ? Text(texts::kExistsAlready)
                                                                 : FromStd(std::strerror(code)));
    return false;
  }
  const QByteArray bytes = editor_->toPlainText().toUtf8();
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += wrote;
  }
  const int code = errno;
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed) {
    if (error) *error = Text(texts::kCannotWrite).arg(path, FromStd(std::strerror(code)));
    return false;
  }
  return true;
}

void ScriptPane::SaveAs() {
  // The file dialog asks before a file is replaced.
  const QString path = ask_save_path ? ask_save_path()
                                     : QFileDialog::getSaveFileName(this, Text(texts::kSaveScriptAs), QString(),
                                                                    Text(texts::kScriptFileFilter));
  if (path.isEmpty()) return;
  QString error;
  if (!SaveTo(path, QFileInfo::exists(path) || QFileInfo(path).isSymLink(), &error))
    Prompts::Inform(this, error, Prompts::Icon::Error);
}

}  // namespace vx::app
