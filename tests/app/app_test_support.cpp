#include "app/app_test_support.h"

#include <QDir>
#include <QSettings>

#include "app/prompts.h"
#include "tests_temp_dir.h"

namespace vx::app::testing {

PromptRecorder::PromptRecorder(bool answer_questions) : answer(answer_questions) {
  Prompts::SetHooks({[this](const QString& text) { informs.push_back(text); },
                     [this](const QString& text) {
                       questions.push_back(text);
                       return answer;
                     }});
}

PromptRecorder::~PromptRecorder() { Prompts::ClearHooks(); }

SettingsSandbox::SettingsSandbox() : dir_("settings") {
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.QPath());
}

SettingsSandbox::~SettingsSandbox() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString()); }

TempDir::TempDir(const std::string& tag) : path_(vx::testing::MakeTempDir(tag)) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

QString FolderOfLength(const QString& parent, int length) {
  QString path = parent;
  // Grow by components of at most 100 characters until one more component
  // reaches the wanted length (the trailing '/' counts).
  while (length - (path.size() + 1) - 1 > 100) path += QLatin1Char('/') + QString(100, QLatin1Char('d'));
  const int last = length - static_cast<int>(path.size()) - 2;
  if (last < 1) return QString();
  path += QLatin1Char('/') + QString(last, QLatin1Char('e'));
  QDir().mkpath(path);
  return path;
}

}  // namespace vx::app::testing
