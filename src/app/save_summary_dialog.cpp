#include "app/save_summary_dialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_texts.h"
#include "app/qt_text.h"
#include "writers/incomplete_mark.h"

namespace vx::app {

CDlgSaveSummary::CDlgSaveSummary(SaveSummary summary, QWidget* parent)
    : QDialog(parent), summary_(std::move(summary)) {
  setWindowTitle(Text(texts::kCompletedCaption));
  open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  auto* layout = new QVBoxLayout(this);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("summary"));
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setText(SummaryText());
  layout->addWidget(text_);

  // The files written and the error log, for whoever wants the details.
  QString details;
  if (!summary_.files.isEmpty()) details += Text(texts::kSummaryFilesList) + summary_.files.join(QLatin1Char('\n'));
  if (!summary_.log_text.isEmpty()) {
    if (!details.isEmpty()) details += QStringLiteral("\n\n");
    details += Text(texts::kSummaryLog) + ForDisplay(summary_.log_text);
  }
  details_ = new QPlainTextEdit(details, this);
  details_->setObjectName(QStringLiteral("details"));
  details_->setReadOnly(true);
  details_->setVisible(!details.isEmpty());
  layout->addWidget(details_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  open_folder_ = buttons->addButton(Text(texts::kOpenFolder), QDialogButtonBox::ActionRole);
  open_folder_->setObjectName(QStringLiteral("openFolder"));
  open_folder_->setVisible(!summary_.live && !summary_.destination.isEmpty());
  connect(open_folder_, &QPushButton::clicked, this,
          [this] { open_url(QUrl::fromLocalFile(summary_.destination)); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(sizeHint().expandedTo(QSize(560, 360)));
}

QString CDlgSaveSummary::SummaryText() const {
  const QLocale locale = QLocale::c();
  QStringList lines;
  if (summary_.stopped) {
    lines << (summary_.live ? Text(texts::kSummaryStoppedLive).arg(summary_.destination)
                            : Text(texts::kSummaryStoppedFolder).arg(summary_.destination, QLatin1String(kIncompleteFile)));
  } else {
    lines << Text(summary_.live ? texts::kSummarySavedLive : texts::kSummarySavedFolder).arg(summary_.destination);
  }
  if (!summary_.live) lines << Text(texts::kSummaryFiles).arg(summary_.files.size());
  lines << Text(texts::kSummaryTables).arg(summary_.tables).arg(locale.toString(summary_.rows));
  if (summary_.failures.isEmpty()) {
    if (!summary_.stopped) lines << Text(texts::kSummaryNoFailures);
  } else {
    lines << Text(texts::kSummaryFailures).arg(summary_.failures.size());
    lines << summary_.failures;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace vx::app
