// A window for one cell's whole value: long text in a scrolling text view,
// pictures (PNG, JPEG, GIF, BMP, found by their first bytes) as an image
// beside their hex, any other binary value as a hex dump.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace vx::app {

// The picture format the bytes start with ("PNG", "JPEG", "GIF", "BMP"),
// or the one an OLE object wrapper (as desktop databases store pictures)
// holds; with `offset` where the picture starts. Null when none.
const char* ImageFormatOf(const QByteArray& bytes, qsizetype* offset = nullptr);

// Offset, sixteen bytes in hex and their printable characters per line,
// for at most `limit` bytes.
QString HexDump(const QByteArray& bytes, qsizetype limit);

struct CellValue {
  bool binary = false;
  QByteArray bytes;  // binary values
  QString text;      // the others
};

class ValueViewer : public QDialog {
  Q_OBJECT
 public:
  ValueViewer(const QString& title, const CellValue& value, QWidget* parent = nullptr);

  // What the window says about the value ("PNG image, 16 × 8 pixels, 93 bytes").
  QString Caption() const;
  bool ShowsImage() const { return image_ != nullptr; }
  QLabel* Image() const { return image_; }
  QPlainTextEdit* TextView() const { return text_; }

  // Hex dumps stop here; the caption says how much was shown.
  static constexpr qsizetype kHexLimit = 64 * 1024;

 private:
  QLabel* caption_;
  QLabel* image_ = nullptr;
  QPlainTextEdit* text_;
};

}  // namespace vx::app
