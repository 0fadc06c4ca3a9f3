#include "app/saving_mode_dialog.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/app_texts.h"
#include "app/path_checks.h"
#include "app/prompts.h"
#include "app/qt_text.h"

namespace vx::app {

CDlgSavingMode::CDlgSavingMode(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(texts::kSavingCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Text(texts::kSavingInstruction), this));

  auto* modes = new QButtonGroup(this);
  sql_server_ = new QRadioButton(Text(texts::kModeServer), this);
  batch_file_ = new QRadioButton(Text(texts::kModeBatch), this);
  modes->addButton(sql_server_, kModeSqlServer);
  modes->addButton(batch_file_, kModeBatchFile);

  auto* server_box = new QGroupBox(this);
  auto* server_grid = new QGridLayout(server_box);
  server_ = new QLineEdit(server_box);
  database_ = new QLineEdit(server_box);
  user_ = new QLineEdit(server_box);
  password_ = new QLineEdit(server_box);
  password_->setEchoMode(QLineEdit::Password);
  info_ = new QToolButton(server_box);
  info_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  info_->setIconSize(QSize(16, 16));
  info_->setAutoRaise(true);
  auto* auths = new QButtonGroup(this);
  server_auth_ = new QRadioButton(Text(texts::kServerAuth), server_box);
  windows_auth_ = new QRadioButton(Text(texts::kWindowsAuth), server_box);
  auths->addButton(server_auth_, 0);
  auths->addButton(windows_auth_, 1);
  server_grid->addWidget(sql_server_, 0, 0, 1, 3);
  server_grid->addWidget(new QLabel(Text(texts::kServerName), server_box), 1, 0);
  server_grid->addWidget(server_, 1, 1);
  server_grid->addWidget(new QLabel(Text(texts::kDatabaseName), server_box), 2, 0);
  server_grid->addWidget(database_, 2, 1);
  server_grid->addWidget(info_, 2, 2);
  server_grid->addWidget(server_auth_, 3, 0);
  server_grid->addWidget(windows_auth_, 3, 1);
  server_grid->addWidget(new QLabel(Text(texts::kUserName), server_box), 4, 0);
  server_grid->addWidget(user_, 4, 1);
  server_grid->addWidget(new QLabel(Text(texts::kPassword), server_box), 5, 0);
  server_grid->addWidget(password_, 5, 1);
  layout->addWidget(server_box);
#ifndef Q_OS_WIN
  // Windows Authentication needs a Windows login to pass on; here only a
  // SQL Server login works, so there is nothing to choose.
  server_auth_->hide();
  windows_auth_->hide();
#endif

  auto* batch_box = new QGroupBox(this);
  auto* batch_grid = new QGridLayout(batch_box);
  folder_ = new QLineEdit(batch_box);
  browse_ = new QPushButton(Text(texts::kBrowse), batch_box);
  batch_grid->addWidget(batch_file_, 0, 0, 1, 3);
  batch_grid->addWidget(new QLabel(Text(texts::kSavingFolder), batch_box), 1, 0);
  batch_grid->addWidget(folder_, 1, 1);
  batch_grid->addWidget(browse_, 1, 2);
  layout->addWidget(batch_box);

  auto* help = new QLabel(QStringLiteral("<a href=\"help\">%1</a>").arg(Text(texts::kSavingHelpLink)), this);
  help->setObjectName(QStringLiteral("helpLink"));
  help->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  layout->addWidget(help);

  auto* buttons = new QHBoxLayout();
  ok_ = new QPushButton(Text(texts::kOk), this);
  ok_->setDefault(true);
  auto* cancel = new QPushButton(Text(texts::kCancel), this);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, &CDlgSavingMode::accept);
  connect(cancel, &QPushButton::clicked, this, &CDlgSavingMode::reject);
  connect(sql_server_, &QRadioButton::toggled, this, &CDlgSavingMode::UpdateEnabled);
  connect(batch_file_, &QRadioButton::toggled, this, &CDlgSavingMode::UpdateEnabled);
  connect(server_auth_, &QRadioButton::toggled, this, &CDlgSavingMode::UpdateEnabled);
  connect(windows_auth_, &QRadioButton::toggled, this, &CDlgSavingMode::UpdateEnabled);
  connect(browse_, &QPushButton::clicked, this, &CDlgSavingMode::Browse);
  connect(info_, &QToolButton::clicked, this, &CDlgSavingMode::ShowDatabaseTip);
  connect(help, &QLabel::linkActivated, this, &CDlgSavingMode::OpenHelp);

  LoadFields();
}

void CDlgSavingMode::LoadFields() {
  server_->setText(fields_.server);
  database_->setText(fields_.database);
  user_->setText(fields_.user);
  password_->setText(fields_.password);
  folder_->setText(fields_.folder);
  (fields_.mode == kModeBatchFile ? batch_file_ : sql_server_)->setChecked(true);
  (fields_.authentication == 1 ? windows_auth_ : server_auth_)->setChecked(true);
  UpdateEnabled();
}

void CDlgSavingMode::ReadControls() {
  fields_.server = server_->text();
  fields_.database = database_->text();
  fields_.user = user_->text();
  fields_.password = password_->text();
  fields_.folder = folder_->text();
  fields_.mode = batch_file_->isChecked() ? kModeBatchFile : kModeSqlServer;
  fields_.authentication = windows_auth_->isChecked() ? 1 : 0;
}

void CDlgSavingMode::UpdateEnabled() {
  const bool server_mode = sql_server_->isChecked();
  const bool server_auth = server_auth_->isChecked();
  server_->setEnabled(server_mode);
  database_->setEnabled(server_mode);
  info_->setEnabled(server_mode);
  server_auth_->setEnabled(server_mode);
  windows_auth_->setEnabled(server_mode);
  user_->setEnabled(server_mode && server_auth);
  password_->setEnabled(server_mode && server_auth);
  folder_->setEnabled(!server_mode);
  browse_->setEnabled(!server_mode);
}

void CDlgSavingMode::Browse() {
  const QString folder = QFileDialog::getExistingDirectory(this, Text(texts::kSaveDialogTitle));
  if (folder.isEmpty()) return;
  if (IsOpticalMediaPath(folder)) {
    Prompts::Inform(this, Text(texts::kSaveOnCdRom));
    folder_->clear();
    return;
  }
  folder_->setText(folder);
}

void CDlgSavingMode::ShowDatabaseTip() {
  const QString tip = QStringLiteral("<b>%1</b><br>%2")
                          .arg(Text(texts::kDatabaseTipTitle).toHtmlEscaped(),
                               ForDisplay(Text(texts::kDatabaseTip)).toHtmlEscaped().replace('\n', "<br>"));
  QToolTip::showText(database_->mapToGlobal(QPoint(0, database_->height())), tip, database_);
}

void CDlgSavingMode::OpenHelp() {
  if (open_help_topic) open_help_topic(kHelpTopic);
}

bool CDlgSavingMode::CheckBatchFile() {
  QString folder = fields_.folder;
  if (folder.isEmpty()) {
    Prompts::Inform(this, Text(texts::kInvalidFolder));
    return false;
  }
  if (IsNetworkPath(folder)) {
    Prompts::Inform(this, Text(texts::kFolderNetwork));
    return false;
  }
  folder = WithTrailingSeparator(folder);
  fields_.folder = folder;
  if (!QFileInfo(folder).isDir()) {
    Prompts::Inform(this, Text(texts::kInvalidFolder));
    return false;
  }
  if (folder.size() > texts::kMaxSavingFolder) {
    Prompts::Inform(this, Text(texts::kFolderTooLong));
    return false;
  }
  return true;
}

bool CDlgSavingMode::CheckSqlServer() {
  if (fields_.server.isEmpty()) {
    Prompts::Inform(this, Text(texts::kInvalidServer));
    return false;
  }
  if (fields_.database.isEmpty()) {
    Prompts::Inform(this, Text(texts::kInvalidDatabase));
    return false;
  }
  if (fields_.authentication == 0 && fields_.user.isEmpty()) {
    Prompts::Inform(this, Text(texts::kInvalidUser));
    return false;
  }
  return connect_request && connect_request();
}

void CDlgSavingMode::accept() {
  ReadControls();
  const bool ok = fields_.mode == kModeBatchFile ? CheckBatchFile() : CheckSqlServer();
  folder_->setText(fields_.folder);
  if (ok) QDialog::accept();
}

}  // namespace vx::app
