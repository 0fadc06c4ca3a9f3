#include "app/sql_highlighter.h"

#include <QSet>

namespace vx::app {

namespace {

// Block states: inside a /* */ comment or a string carried over a line end.
constexpr int kInComment = 1;
constexpr int kInString = 2;

const QSet<QString>& Keywords() {
  static const QSet<QString> words = [] {
    QSet<QString> set;
    for (const char* w :
         {"ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BEGIN", "BETWEEN", "BIGINT", "BINARY",
          "BIT", "BREAK", "BY", "CASCADE", "CASE", "CAST", "CHAR", "CHECK", "CLUSTERED", "COLLATE", "COLUMN",
          "COMMIT", "CONSTRAINT", "CONTINUE", "CONVERT", "CREATE", "CROSS", "CURSOR", "DATE", "DATETIME",
          "DATETIME2", "DATETIMEOFFSET", "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP",
          "ELSE", "END", "EXEC", "EXECUTE", "EXISTS", "FETCH", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL",
          "FUNCTION", "GO", "GOTO", "GRANT", "GROUP", "HAVING", "IDENTITY", "IDENTITY_INSERT", "IF", "IMAGE", "IN",
          "INDEX", "INNER", "INSERT", "INT", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE", "MAX", "MONEY", "NCHAR",
          "NOCHECK", "NOCOUNT", "NONCLUSTERED", "NOT", "NTEXT", "NULL", "NUMERIC", "NVARCHAR", "OF", "OFF", "ON",
          "OR", "ORDER", "OUTER", "OUTPUT", "PRIMARY", "PRINT", "PROC", "PROCEDURE", "REAL", "REFERENCES",
          "RETURN", "RETURNS", "RIGHT", "ROLLBACK", "ROWGUIDCOL", "SCHEMA", "SELECT", "SET", "SMALLDATETIME",
          "SMALLINT", "SMALLMONEY", "TABLE", "TEXT", "THEN", "TIME", "TINYINT", "TOP", "TRAN", "TRANSACTION",
          "TRIGGER", "TRUNCATE", "UNION", "UNIQUE", "UNIQUEIDENTIFIER", "UPDATE", "USE", "VALUES", "VARBINARY",
          "VARCHAR", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "XML"})
      set.insert(QString::fromLatin1(w));
    return set;
  }();
  return words;
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#'); }

}  // namespace

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  keyword_.setForeground(QColor(0x00, 0x33, 0xb3));
  keyword_.setFontWeight(QFont::Bold);
  string_.setForeground(QColor(0xa3, 0x15, 0x15));
  comment_.setForeground(QColor(0x00, 0x80, 0x00));
  comment_.setFontItalic(true);
  number_.setForeground(QColor(0x09, 0x86, 0x58));
}

SqlHighlighter::Token SqlHighlighter::TokenOf(const QTextCharFormat& format) const {
  const QColor colour = format.foreground().color();
  if (!format.hasProperty(QTextFormat::ForegroundBrush)) return Token::kPlain;
  if (colour == keyword_.foreground().color()) return Token::kKeyword;
  if (colour == string_.foreground().color()) return Token::kString;
  if (colour == comment_.foreground().color()) return Token::kComment;
  if (colour == number_.foreground().color()) return Token::kNumber;
  return Token::kPlain;
}

void SqlHighlighter::highlightBlock(const QString& text) {
  const int n = static_cast<int>(text.size());
  int i = 0;
  int state = previousBlockState() < 0 ? 0 : previousBlockState();
  setCurrentBlockState(0);
  auto close_comment = [&](int from, int body) {
    const int end = static_cast<int>(text.indexOf(QLatin1String("*/"), body));
    if (end < 0) {
      setFormat(from, n - from, comment_);
      setCurrentBlockState(kInComment);
      return n;
    }
    setFormat(from, end + 2 - from, comment_);
    return end + 2;
  };
  // A string's end: a quote not doubled.
  auto close_string = [&](int from, int body) {
    int j = body;
    while (j < n) {
      if (text[j] == QLatin1Char('\'')) {
        if (j + 1 < n && text[j + 1] == QLatin1Char('\'')) {
          j += 2;
          continue;
        }
        setFormat(from, j + 1 - from, string_);
        return j + 1;
      }
      ++j;
    }
    setFormat(from, n - from, string_);
    setCurrentBlockState(kInString);
    return n;
  };
  if (state == kInComment) i = close_comment(0, 0);
  else if (state == kInString) i = close_string(0, 0);
  while (i < n) {
    const QChar c = text[i];
    if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
      setFormat(i, n - i, comment_);
      break;
    }
    if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
      i = close_comment(i, i + 2);
      continue;
    }
    if (c == QLatin1Char('\'')) {
      i = close_string(i, i + 1);
      continue;
    }
    if ((c == QLatin1Char('N') || c == QLatin1Char('n')) && i + 1 < n && text[i + 1] == QLatin1Char('\'') &&
        (i == 0 || !IsWordChar(text[i - 1]))) {
      i = close_string(i, i + 2);
      continue;
    }
    if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
      // A bracketed or quoted name is never a keyword.
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
      const int end = static_cast<int>(text.indexOf(close, i + 1));
      i = end < 0 ? n : end + 1;
      continue;
    }
    if (IsWordChar(c)) {
      int j = i;
      while (j < n && (IsWordChar(text[j]) || text[j] == QLatin1Char('.'))) {
        if (text[j] == QLatin1Char('.') && !c.isDigit()) break;
        ++j;
      }
      const QString word = text.mid(i, j - i);
      if (c.isDigit()) {
        setFormat(i, j - i, number_);
      } else if (Keywords().contains(word.toUpper())) {
        setFormat(i, j - i, keyword_);
      }
      i = j;
      continue;
    }
    ++i;
  }
}

}  // namespace vx::app
