// T-SQL colouring for the script views: keywords, strings (N'...' too),
// comments (-- to the line's end and /* ... */ across lines) and numbers;
// names in brackets or double quotes are left plain.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace vx::app {

class SqlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  explicit SqlHighlighter(QTextDocument* document);

  // What the colouring calls each kind of text (for tests and the legend).
  enum class Token { kPlain, kKeyword, kString, kComment, kNumber };
  // The kind a character of the block got, by its format.
  Token TokenOf(const QTextCharFormat& format) const;

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat keyword_;
  QTextCharFormat string_;
  QTextCharFormat comment_;
  QTextCharFormat number_;
};

}  // namespace vx::app
