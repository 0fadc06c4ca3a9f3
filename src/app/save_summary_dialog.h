// What a save wrote, shown when it ends: where, the files, tables and rows,
// the tables that lost data, whether Stop cut it short, and the error log;
// with a button that opens the output folder in the desktop's file manager.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vx::app {

struct SaveSummary {
  bool live = false;
  QString destination;  // the output folder, or "database X on server Y"
  bool stopped = false;
  QStringList files;    // the files written, relative to the output folder
  int tables = 0;
  quint64 rows = 0;
  QStringList failures;  // one line per table that lost data
  QString log_text;      // the error log, as "Process Completed" shows it
};

class CDlgSaveSummary : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgSaveSummary(SaveSummary summary, QWidget* parent = nullptr);

  // The summary's lines as shown.
  QString SummaryText() const;
  QString LogText() const { return summary_.log_text; }
  const SaveSummary& Summary() const { return summary_; }
  QPushButton* OpenFolderButton() const { return open_folder_; }

  // Opens a folder's address; the desktop's handler unless replaced (tests).
  std::function<bool(const QUrl&)> open_url;

 private:
  SaveSummary summary_;
  QLabel* text_;
  QPlainTextEdit* details_;
  QPushButton* open_folder_;
};

}  // namespace vx::app
