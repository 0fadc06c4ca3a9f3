// Shared helpers of the desktop-program tests: recording the messages a
// person would see, answering questions, and temporary folders.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>

namespace vx::app::testing {

// Replaces the message boxes while alive: informs are recorded, questions
// are recorded and answered with `answer`.
class PromptRecorder {
 public:
  explicit PromptRecorder(bool answer = true);
  ~PromptRecorder();
  PromptRecorder(const PromptRecorder&) = delete;
  PromptRecorder& operator=(const PromptRecorder&) = delete;

  QStringList informs;
  QStringList questions;
  bool answer;

  QString Last() const { return informs.isEmpty() ? QString() : informs.back(); }
};

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  QString QPath() const { return QString::fromStdString(path_.string()); }
  // A file path inside the folder.
  QString File(const std::string& name) const { return QString::fromStdString((path_ / name).string()); }

 private:
  std::filesystem::path path_;
};

// Keeps the program's settings (layout, recent files) in a folder of the
// test's own while alive, so no test reads what another left behind.
class SettingsSandbox {
 public:
  SettingsSandbox();
  ~SettingsSandbox();
  SettingsSandbox(const SettingsSandbox&) = delete;
  SettingsSandbox& operator=(const SettingsSandbox&) = delete;

 private:
  TempDir dir_;
};

// Creates a folder inside `parent` whose path, with a trailing '/', is
// exactly `length` characters long; returns it without the trailing '/'.
QString FolderOfLength(const QString& parent, int length);

}  // namespace vx::app::testing
