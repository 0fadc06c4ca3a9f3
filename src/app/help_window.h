// The program's help: HTML pages written for this program, shown in a
// browser window inside it, opened at a topic's anchor.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace vx::app {

class CHelpWindow : public QDialog {
  Q_OBJECT
 public:
  explicit CHelpWindow(QWidget* parent = nullptr);

  // Shows the help scrolled to `anchor` (empty: the start).
  void ShowTopic(const QString& anchor);
  QTextBrowser* Browser() const { return browser_; }

  // The whole help text as HTML.
  static QString Html();

  // Anchors of the topics other windows open.
  static constexpr const char* kTopicOpening = "opening";
  static constexpr const char* kTopicBrowsing = "browsing";
  static constexpr const char* kTopicSaving = "saving";

 private:
  QTextBrowser* browser_;
};

}  // namespace vx::app
