// The script view (T-SQL colouring, Ctrl+F, Save As, scroll bars) and the
// value viewer (pictures found by their first bytes, hex, long text).
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <filesystem>

#include "app/app_test_support.h"
#include "app/script_pane.h"
#include "app/sql_highlighter.h"
#include "app/value_viewer.h"

using namespace vx::app;
using namespace vx::app::testing;
using Token = SqlHighlighter::Token;

Q_DECLARE_METATYPE(Token)

namespace {

// The token the highlighter gave the character at `column` of `line`.
Token TokenAt(const ScriptPane& pane, const SqlHighlighter& colours, int line, int column) {
  const QTextBlock block = pane.Editor()->document()->findBlockByNumber(line);
  for (const QTextLayout::FormatRange& range : block.layout()->formats())
    if (column >= range.start && column < range.start + range.length) return colours.TokenOf(range.format);
  return Token::kPlain;
}

QByteArray Picture(const char* format) {
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace

class ScriptAndViewerTest : public QObject {
  Q_OBJECT

 private slots:
  void colouring_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<Token>("token");
    // 0: SELECT [select], N'it''s -- no', 42 -- note
    // 1: /* a
    // 2:    b */ FROM t "of"
    QTest::newRow("keyword") << 0 << 0 << Token::kKeyword;
    QTest::newRow("bracketed name") << 0 << 8 << Token::kPlain;
    QTest::newRow("N string") << 0 << 17 << Token::kString;
    QTest::newRow("doubled quote inside") << 0 << 21 << Token::kString;
    QTest::newRow("dashes inside a string") << 0 << 25 << Token::kString;
    QTest::newRow("number") << 0 << 33 << Token::kNumber;
    QTest::newRow("line comment") << 0 << 37 << Token::kComment;
    QTest::newRow("comment start") << 1 << 0 << Token::kComment;
    QTest::newRow("comment over a line end") << 2 << 3 << Token::kComment;
    QTest::newRow("keyword after the comment") << 2 << 9 << Token::kKeyword;
    QTest::newRow("name") << 2 << 13 << Token::kPlain;
    QTest::newRow("quoted name") << 2 << 16 << Token::kPlain;
  }

  void colouring() {
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(Token, token);
    ScriptPane pane;
    pane.Editor()->setPlainText(QStringLiteral("SELECT [select], N'it''s -- no', 42 -- note\n/* a\n   b */ FROM t \"of\""));
    auto* colours = pane.findChild<SqlHighlighter*>();
    QVERIFY(colours);
    QCOMPARE(TokenAt(pane, *colours, line, column), token);
  }

  void scriptViewLooksLikeAnEditor() {
    ScriptPane pane;
    QVERIFY(QFontInfo(pane.Editor()->font()).fixedPitch());
    QCOMPARE(pane.Editor()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(pane.Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(pane.Editor()->isReadOnly());
  }

  void findGoesRoundAndSaysWhenNothingIsFound() {
    ScriptPane pane;
    pane.resize(600, 400);
    pane.show();
    pane.Editor()->setPlainText(QStringLiteral("GO\nSELECT 1\nGO\n"));
    QVERIFY(!pane.FindBar()->isVisible());
    pane.Editor()->setFocus();
    QTest::keyClick(pane.Editor(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(pane.FindBar()->isVisible());
    QTest::keyClicks(pane.FindField(), QStringLiteral("go"));
    QTest::keyClick(pane.FindField(), Qt::Key_Return);
    QCOMPARE(pane.Editor()->textCursor().selectionStart(), 0);
    QTest::keyClick(pane.FindField(), Qt::Key_Return);
    QCOMPARE(pane.Editor()->textCursor().selectionStart(), 12);
    QTest::keyClick(pane.FindField(), Qt::Key_Return);
    QCOMPARE(pane.Editor()->textCursor().selectionStart(), 0);
    QVERIFY(pane.FindStatus().isEmpty());
    QVERIFY(!pane.FindNext(QStringLiteral("DELETE")));
    QCOMPARE(pane.FindStatus(), QStringLiteral("Not found"));
  }

  void saveAsWritesANewFileOnly() {
    TempDir dir("script-save");
    ScriptPane pane;
    pane.Editor()->setPlainText(QStringLiteral("CREATE VIEW v AS SELECT N'\u00e9'"));
    const QString path = dir.File("v.sql");
    QString error;
    QVERIFY2(pane.SaveTo(path, false, &error), qPrintable(error));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), pane.Editor()->toPlainText());
    QVERIFY(!pane.SaveTo(path, false, &error));
    QVERIFY(error.contains(QStringLiteral("exists already")));

    // A link under the name is replaced, not written through.
    const QString elsewhere = dir.File("elsewhere.sql");
    const QString link = dir.File("link.sql");
    { QFile f(elsewhere); QVERIFY(f.open(QIODevice::WriteOnly)); f.write("keep"); }
    std::filesystem::create_symlink(elsewhere.toStdString(), link.toStdString());
    QVERIFY(!pane.SaveTo(link, false, &error));
    pane.ask_save_path = [&] { return link; };
    pane.SaveAs();
    QVERIFY(!QFileInfo(link).isSymLink());
    QFile kept(elsewhere);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
  }

  void picturesAreFoundByTheirFirstBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("offset");
    QTest::newRow("png") << Picture("PNG") << "PNG" << 0;
    QTest::newRow("jpeg") << Picture("JPEG") << "JPEG" << 0;
    QTest::newRow("bmp") << Picture("BMP") << "BMP" << 0;
    QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14) << "GIF" << 0;
    // A desktop database's OLE wrapper around a bitmap.
    QTest::newRow("wrapped bmp") << QByteArray("\x15\x1c", 2) + QByteArray(76, 'x') + Picture("BMP") << "BMP" << 78;
    // "BM" in the wrapper without a bitmap's size after it.
    QTest::newRow("wrapped letters") << QByteArray("\x15\x1c", 2) + QByteArray("xxBM\xff\xff\xff\x7f", 8) + QByteArray(40, 'y')
                                     << QString() << -1;
    QTest::newRow("other bytes") << QByteArray("\x00\x01\x02\x03", 4) << QString() << -1;
    QTest::newRow("empty") << QByteArray() << QString() << -1;
  }

  void picturesAreFoundByTheirFirstBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(int, offset);
    qsizetype at = -1;
    const char* found = ImageFormatOf(bytes, &at);
    QCOMPARE(found ? QString::fromLatin1(found) : QString(), format);
    if (found) QCOMPARE(at, qsizetype{offset});
  }

  void viewerShowsWhatTheValueIs() {
    const QByteArray png = Picture("PNG");
    ValueViewer picture(QStringLiteral("t \u2014 c"), CellValue{true, png, {}});
    QVERIFY(picture.ShowsImage());
    QCOMPARE(picture.Image()->pixmap().size(), QSize(16, 8));
    QCOMPARE(picture.Caption(), QStringLiteral("PNG image, 16 \u00d7 8 pixels, %1 bytes").arg(png.size()));

    // A wrapped bitmap is shown from where it starts.
    ValueViewer wrapped(QString(), CellValue{true, QByteArray("\x15\x1c", 2) + QByteArray(76, 'x') + Picture("BMP"), {}});
    QVERIFY(wrapped.ShowsImage());

    // Bytes that only start like a picture are shown as hex.
    ValueViewer broken(QString(), CellValue{true, QByteArray("\x89PNG\r\n\x1a\n\x00", 9), {}});
    QVERIFY(!broken.ShowsImage());
    QCOMPARE(broken.Caption(), QStringLiteral("9 bytes"));

    const QByteArray large(ValueViewer::kHexLimit + 1, 'a');
    ValueViewer hex(QString(), CellValue{true, large, {}});
    QCOMPARE(hex.Caption(), QStringLiteral("%1 bytes (the first %2 shown)").arg(large.size()).arg(ValueViewer::kHexLimit));
    QCOMPARE(hex.TextView()->document()->blockCount(), int(ValueViewer::kHexLimit / 16) + 1);

    const QString long_text = QString(5000, QLatin1Char('w')) + QStringLiteral("\nend");
    ValueViewer text(QString(), CellValue{false, {}, long_text});
    QVERIFY(!text.ShowsImage());
    QCOMPARE(text.TextView()->toPlainText(), long_text);
    QCOMPARE(text.Caption(), QStringLiteral("5004 characters"));
  }

  void hexDumpLines() {
    QCOMPARE(HexDump(QByteArray("AB\x00\x7f", 4), 100),
             QStringLiteral("00000000  41 42 00 7f                                      AB..\n"));
    const QString two = HexDump(QByteArray(20, 'z'), 100);
    QCOMPARE(two.count(QLatin1Char('\n')), 2);
    QVERIFY(two.startsWith(QStringLiteral("00000000  7a")));
    QVERIFY(two.contains(QStringLiteral("\n00000010  7a 7a 7a 7a    ")));
    QCOMPARE(HexDump(QByteArray(40, 'z'), 16).count(QLatin1Char('\n')), 1);
  }
};

QTEST_MAIN(ScriptAndViewerTest)
#include "script_and_viewer_test.moc"
