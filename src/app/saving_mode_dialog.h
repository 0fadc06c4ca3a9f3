// The saving-mode dialog: a live SQL Server or a folder of script files.
// One object lives as long as the main window, so the fields keep their
// last values between saves.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vx::app {

struct SavingFields {
  QString server = QStringLiteral("(local)");
  QString database;
  QString user = QStringLiteral("sa");
  QString password;
  int mode = 0;            // 0 SQL Server, 1 Batch File
  int authentication = 0;  // 0 Server Authentication, 1 Windows Authentication
  QString folder;
};

class CDlgSavingMode : public QDialog {
  Q_OBJECT
 public:
  enum Mode { kModeSqlServer = 0, kModeBatchFile = 1 };

  explicit CDlgSavingMode(QWidget* parent = nullptr);

  // Shows the kept fields in the controls; call before every exec().
  void LoadFields();
  const SavingFields& Fields() const { return fields_; }

  // Asked on OK in SQL Server mode: true when the connection opened (the
  // asker shows its own failure message).
  std::function<bool()> connect_request;
  // Opens the program's help at the saving topic.
  std::function<void(int map_id)> open_help_topic;

  void accept() override;

  // Controls, for tests and the main window.
  QLineEdit* ServerEdit() const { return server_; }
  QLineEdit* DatabaseEdit() const { return database_; }
  QLineEdit* UserEdit() const { return user_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLineEdit* FolderEdit() const { return folder_; }
  QRadioButton* SqlServerRadio() const { return sql_server_; }
  QRadioButton* BatchFileRadio() const { return batch_file_; }
  QRadioButton* ServerAuthRadio() const { return server_auth_; }
  QRadioButton* WindowsAuthRadio() const { return windows_auth_; }
  QPushButton* BrowseButton() const { return browse_; }
  QPushButton* OkButton() const { return ok_; }

  static constexpr int kHelpTopic = 1510;

 private:
  void ReadControls();
  void UpdateEnabled();
  void Browse();
  void ShowDatabaseTip();
  void OpenHelp();
  bool CheckBatchFile();
  bool CheckSqlServer();

  SavingFields fields_;
  QLineEdit* server_;
  QLineEdit* database_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* folder_;
  QRadioButton* sql_server_;
  QRadioButton* batch_file_;
  QRadioButton* server_auth_;
  QRadioButton* windows_auth_;
  QPushButton* browse_;
  QToolButton* info_;
  QPushButton* ok_;
};

}  // namespace vx::app
