#include "app/prompts.h"

#include <QMessageBox>

#include "app/app_texts.h"
#include "app/qt_text.h"

namespace vx::app {

namespace {
Prompts::Hooks& CurrentHooks() {
  static Prompts::Hooks hooks;
  return hooks;
}

QMessageBox::Icon ToQt(Prompts::Icon icon) {
  switch (icon) {
    case Prompts::Icon::Information: return QMessageBox::Information;
    case Prompts::Icon::Warning: return QMessageBox::Warning;
    case Prompts::Icon::Error: return QMessageBox::Critical;
    case Prompts::Icon::None: break;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

void Prompts::Inform(QWidget* parent, const QString& text, Icon icon) {
  if (CurrentHooks().inform) {
    CurrentHooks().inform(text);
    return;
  }
  QMessageBox box(ToQt(icon), Text(texts::kAppTitle), ForDisplay(text), QMessageBox::Ok, parent);
  box.exec();
}

bool Prompts::AskYesNo(QWidget* parent, const QString& text) {
  if (CurrentHooks().ask) return CurrentHooks().ask(text);
  QMessageBox box(QMessageBox::Question, Text(texts::kAppTitle), ForDisplay(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  return box.exec() == QMessageBox::Yes;
}

void Prompts::SetHooks(Hooks hooks) { CurrentHooks() = std::move(hooks); }
void Prompts::ClearHooks() { CurrentHooks() = {}; }

}  // namespace vx::app
