// The small dialogs around the main window's long operations: Options, the
// scan and save progress dialogs with their Stop buttons, the notice shown
// while the scratch folder is cleaned, and the error log shown after a save.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vx::app {

class CDialogOptions : public QDialog {
  Q_OBJECT
 public:
  CDialogOptions(bool all_pages_corrupted, bool without_identity, QWidget* parent = nullptr);
  bool AllPagesCorrupted() const;
  bool WithoutIdentity() const;
  QCheckBox* AllPagesBox() const { return all_pages_; }
  QCheckBox* IdentityBox() const { return identity_; }

 private:
  QCheckBox* all_pages_;
  QCheckBox* identity_;
};

// Base of the two progress dialogs: a Stop button that asks first, and a
// check every 4 seconds whether the dialog should hide itself.
class ProgressDialogBase : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressDialogBase(QWidget* parent);

  // Set by the main window: true when the dialog should hide itself now.
  std::function<bool()> should_hide;

  QPushButton* StopButton() const { return stop_; }
  // Stop pressed (also Escape): asks, and on Yes reports and hides.
  void OnStop();
  void reject() override { OnStop(); }

 signals:
  void stopRequested();

 protected:
  QPushButton* stop_ = nullptr;

 private:
  QTimer* hide_check_;
};

class CDlgProgress : public ProgressDialogBase {
  Q_OBJECT
 public:
  explicit CDlgProgress(QWidget* parent = nullptr);
  void SetText(const QString& text);
  QString TextShown() const;
  void SetRange(qint64 low, qint64 high);
  void Step();
  QProgressBar* Bar() const { return bar_; }

 private:
  QLabel* text_;
  QProgressBar* bar_;
  qint64 low_ = 0;
  qint64 high_ = 0;
  qint64 position_ = 0;
};

class CDlgListFillProgress : public ProgressDialogBase {
  Q_OBJECT
 public:
  explicit CDlgListFillProgress(QWidget* parent = nullptr);
};

class CDlgTempClean : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgTempClean(QWidget* parent = nullptr);
  void reject() override {}  // Escape does not close it
};

class CDlgErrorLog : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgErrorLog(const QString& log_path, QWidget* parent = nullptr);
  // The lines shown, each followed by CR LF, or the success text.
  const QString& LogText() const { return text_; }

 private:
  QString text_;
  QPlainTextEdit* view_;
};

}  // namespace vx::app
