#include "app/value_viewer.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_texts.h"
#include "app/qt_text.h"

namespace vx::app {

namespace {

const char* FormatAt(const QByteArray& bytes, qsizetype at) {
  const QByteArray head = bytes.mid(at, 8);
  if (head.startsWith("\x89PNG\r\n\x1a\n")) return "PNG";
  if (head.startsWith("\xff\xd8\xff")) return "JPEG";
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return "GIF";
  if (head.startsWith("BM") && head.size() >= 6) return "BMP";
  return nullptr;
}

// An OLE object wrapper starts with 0x1C15; the picture follows the
// wrapper's headers within its first few hundred bytes.
constexpr qsizetype kWrapperSearch = 512;

}  // namespace

const char* ImageFormatOf(const QByteArray& bytes, qsizetype* offset) {
  if (const char* format = FormatAt(bytes, 0)) {
    if (offset) *offset = 0;
    return format;
  }
  if (!bytes.startsWith("\x15\x1c")) return nullptr;
  for (qsizetype at = 2; at < std::min(bytes.size(), kWrapperSearch); ++at) {
    const char* format = FormatAt(bytes, at);
    if (!format) continue;
    // "BM" is two common letters: the bitmap's stored size must fit.
    if (format[0] == 'B') {
      const QByteArray size = bytes.mid(at + 2, 4);
      const quint32 stored = static_cast<quint8>(size[0]) | static_cast<quint8>(size[1]) << 8 |
                             static_cast<quint8>(size[2]) << 16 | static_cast<quint32>(static_cast<quint8>(size[3])) << 24;
      if (stored < 26 || stored > static_cast<quint32>(bytes.size() - at)) continue;
    }
    if (offset) *offset = at;
    return format;
  }
  return nullptr;
}

QString HexDump(const QByteArray& bytes, qsizetype limit) {
  QString out;
  const qsizetype end = std::min(bytes.size(), limit);
  for (qsizetype line = 0; line < end; line += 16) {
    out += QStringLiteral("%1  ").arg(line, 8, 16, QLatin1Char('0'));
    QString printable;
    for (qsizetype i = line; i < line + 16; ++i) {
      if (i < end) {
        const auto b = static_cast<quint8>(bytes[i]);
        out += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
        printable += b >= 0x20 && b < 0x7f ? QChar(b) : QLatin1Char('.');
      } else {
        out += QStringLiteral("   ");
      }
    }
    out += QLatin1Char(' ') + printable + QLatin1Char('\n');
  }
  return out;
}

ValueViewer::ValueViewer(const QString& title, const CellValue& value, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setObjectName(QStringLiteral("valueViewer"));
  auto* layout = new QVBoxLayout(this);
  caption_ = new QLabel(this);
  caption_->setWordWrap(true);
  layout->addWidget(caption_);

  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  if (!value.binary) {
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setPlainText(value.text);
    caption_->setText(Text(texts::kTextCaption).arg(value.text.size()));
    layout->addWidget(text_, 1);
  } else {
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setPlainText(HexDump(value.bytes, kHexLimit));
    caption_->setText(value.bytes.size() > kHexLimit ? Text(texts::kBinaryShownPart).arg(value.bytes.size()).arg(kHexLimit)
                                                      : Text(texts::kBinaryCaption).arg(value.bytes.size()));
    qsizetype offset = 0;
    QImage picture;
    if (const char* format = ImageFormatOf(value.bytes, &offset))
      if (picture.loadFromData(value.bytes.mid(offset), format))
        caption_->setText(Text(texts::kImageCaption)
                              .arg(QString::fromLatin1(format))
                              .arg(picture.width())
                              .arg(picture.height())
                              .arg(value.bytes.size()));
    if (!picture.isNull()) {
      auto* tabs = new QTabWidget(this);
      auto* scroll = new QScrollArea(tabs);
      image_ = new QLabel(scroll);
      image_->setObjectName(QStringLiteral("valueImage"));
      image_->setPixmap(QPixmap::fromImage(picture));
      image_->setAlignment(Qt::AlignCenter);
      scroll->setWidget(image_);
      scroll->setWidgetResizable(true);
      tabs->addTab(scroll, Text(texts::kImageTab));
      tabs->addTab(text_, Text(texts::kHexTab));
      layout->addWidget(tabs, 1);
    } else {
      layout->addWidget(text_, 1);
    }
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(640, 480);
}

QString ValueViewer::Caption() const { return caption_->text(); }

}  // namespace vx::app
