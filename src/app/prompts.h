// Message boxes of the desktop program. Every message a person sees goes
// through here, so tests can read what would have been shown and answer
// questions without a modal loop.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vx::app {

class Prompts {
 public:
  enum class Icon { None, Information, Warning, Error };

  // Shows text with an OK button.
  static void Inform(QWidget* parent, const QString& text, Icon icon = Icon::None);
  // Asks a Yes/No question; true for Yes.
  static bool AskYesNo(QWidget* parent, const QString& text);

  // Replacements used instead of real message boxes while set.
  struct Hooks {
    std::function<void(const QString& text)> inform;
    std::function<bool(const QString& text)> ask;
  };
  static void SetHooks(Hooks hooks);
  static void ClearHooks();
};

}  // namespace vx::app
