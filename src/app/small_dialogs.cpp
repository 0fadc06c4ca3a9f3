#include "app/small_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_texts.h"
#include "app/prompts.h"
#include "app/qt_text.h"
#include "support/log_manager.h"

namespace vx::app {

// ---------------------------------------------------------------- Options

CDialogOptions::CDialogOptions(bool all_pages_corrupted, bool without_identity, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(texts::kOptionsCaption));
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  all_pages_ = new QCheckBox(Text(texts::kAllPagesCorrupted), this);
  identity_ = new QCheckBox(Text(texts::kWithoutIdentity), this);
  all_pages_->setChecked(all_pages_corrupted);
  identity_->setChecked(without_identity);
  layout->addWidget(all_pages_);
  layout->addWidget(identity_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CDialogOptions::AllPagesCorrupted() const { return all_pages_->isChecked(); }
bool CDialogOptions::WithoutIdentity() const { return identity_->isChecked(); }

// ---------------------------------------------------------------- progress

ProgressDialogBase::ProgressDialogBase(QWidget* parent) : QDialog(parent), hide_check_(new QTimer(this)) {
  setModal(false);
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  hide_check_->setInterval(4000);
  connect(hide_check_, &QTimer::timeout, this, [this] {
    if (isVisible() && should_hide && should_hide()) hide();
  });
  hide_check_->start();
}

void ProgressDialogBase::OnStop() {
  if (!Prompts::AskYesNo(this, Text(texts::kStopQuestion))) return;
  emit stopRequested();
  hide();
}

CDlgProgress::CDlgProgress(QWidget* parent) : ProgressDialogBase(parent) {
  setWindowTitle(Text(texts::kScanProgressCaption));
  auto* layout = new QVBoxLayout(this);
  text_ = new QLabel(Text(texts::kPhaseObjects), this);
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  stop_ = new QPushButton(Text(texts::kStop), this);
  stop_->setDefault(true);  // Enter stops too
  layout->addWidget(text_);
  layout->addWidget(bar_);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(stop_);
  layout->addLayout(row);
  setMinimumWidth(380);
  connect(stop_, &QPushButton::clicked, this, &ProgressDialogBase::OnStop);
}

void CDlgProgress::SetText(const QString& text) { text_->setText(text); }
QString CDlgProgress::TextShown() const { return text_->text(); }

void CDlgProgress::SetRange(qint64 low, qint64 high) {
  // The bar's range is int; the phase is mapped onto 0..1000 so that large
  // page counts keep moving smoothly.
  low_ = low;
  high_ = std::max(low, high);
  position_ = low;
  bar_->setRange(0, 1000);
  bar_->setValue(0);
}

void CDlgProgress::Step() {
  if (position_ < high_) ++position_;
  const qint64 span = high_ - low_;
  bar_->setValue(span > 0 ? static_cast<int>((position_ - low_) * 1000 / span) : 0);
}

CDlgListFillProgress::CDlgListFillProgress(QWidget* parent) : ProgressDialogBase(parent) {
  setWindowTitle(Text(texts::kSaveProgressCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Text(texts::kSavingObjects), this));
  auto* animation = new QProgressBar(this);  // runs for as long as the dialog lives
  animation->setRange(0, 0);
  animation->setTextVisible(false);
  layout->addWidget(animation);
  stop_ = new QPushButton(Text(texts::kStop), this);
  stop_->setAutoDefault(false);  // only the scan dialog stops on Enter
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(stop_);
  layout->addLayout(row);
  setMinimumWidth(380);
  connect(stop_, &QPushButton::clicked, this, &ProgressDialogBase::OnStop);
}

// ---------------------------------------------------------------- cleaning

CDlgTempClean::CDlgTempClean(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(texts::kCleaningCaption));
  setModal(false);
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Text(texts::kCleaningText), this));
}

// ---------------------------------------------------------------- error log

CDlgErrorLog::CDlgErrorLog(const QString& log_path, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(texts::kCompletedCaption));
  text_ = FromStd(CLogManager::ReadForDisplay(ToStd(log_path)));
  auto* layout = new QVBoxLayout(this);
  view_ = new QPlainTextEdit(this);
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setPlainText(ForDisplay(text_));
  layout->addWidget(view_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  resize(480, 320);
}

}  // namespace vx::app
