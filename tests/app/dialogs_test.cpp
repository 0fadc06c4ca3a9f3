// The saving-mode, Options, progress, cleaning and "Process Completed"
// dialogs as a person fills and answers them.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/app_test_support.h"
#include "app/app_texts.h"
#include "app/connection_fields.h"
#include "app/qt_text.h"
#include "app/saving_mode_dialog.h"
#include "app/small_dialogs.h"
#include "support/log_manager.h"

using namespace vx::app;
using vx::app::testing::FolderOfLength;
using vx::app::testing::PromptRecorder;
using vx::app::testing::TempDir;

namespace {

// Presses OK; true when the dialog closed with OK.
bool PressOk(CDlgSavingMode& dialog) {
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  return dialog.result() == QDialog::Accepted && !dialog.isVisible();
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void savingModeStartsWithDefaults() {
    CDlgSavingMode dialog;
    QCOMPARE(dialog.windowTitle(), Text(texts::kSavingCaption));
    QCOMPARE(dialog.ServerEdit()->text(), QStringLiteral("(local)"));
    QCOMPARE(dialog.UserEdit()->text(), QStringLiteral("sa"));
    QVERIFY(dialog.DatabaseEdit()->text().isEmpty());
    QVERIFY(dialog.SqlServerRadio()->isChecked());
    QVERIFY(dialog.ServerAuthRadio()->isChecked());
    QCOMPARE(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
  }

  // Only a SQL Server login works here: there is no authentication to choose.
  void savingModeOffersOnlyWhatWorksHere() {
    CDlgSavingMode dialog;
    dialog.show();
#ifndef Q_OS_WIN
    QVERIFY(!dialog.WindowsAuthRadio()->isVisible());
    QVERIFY(!dialog.ServerAuthRadio()->isVisible());
#endif
    QVERIFY(dialog.UserEdit()->isVisible());
    QVERIFY(dialog.PasswordEdit()->isVisible());
  }

  void savingModeSwitchesControls() {
    CDlgSavingMode dialog;
    QVERIFY(dialog.ServerEdit()->isEnabled());
    QVERIFY(dialog.UserEdit()->isEnabled());
    QVERIFY(!dialog.FolderEdit()->isEnabled());
    QVERIFY(!dialog.BrowseButton()->isEnabled());
    dialog.WindowsAuthRadio()->click();
    QVERIFY(!dialog.UserEdit()->isEnabled());
    QVERIFY(!dialog.PasswordEdit()->isEnabled());
    dialog.BatchFileRadio()->click();
    for (QWidget* w : {static_cast<QWidget*>(dialog.ServerEdit()), static_cast<QWidget*>(dialog.DatabaseEdit()),
                       static_cast<QWidget*>(dialog.ServerAuthRadio()), static_cast<QWidget*>(dialog.WindowsAuthRadio()),
                       static_cast<QWidget*>(dialog.UserEdit()), static_cast<QWidget*>(dialog.PasswordEdit())})
      QVERIFY(!w->isEnabled());
    QVERIFY(dialog.FolderEdit()->isEnabled());
    QVERIFY(dialog.BrowseButton()->isEnabled());
    dialog.SqlServerRadio()->click();
    dialog.ServerAuthRadio()->click();
    QVERIFY(dialog.UserEdit()->isEnabled());
  }

  void batchFileFolderChecks_data() {
    QTest::addColumn<QString>("folder");  // "@" stands for the test folder
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << Text(texts::kInvalidFolder);
    QTest::newRow("unc") << "\\\\server\\share" << Text(texts::kFolderNetwork);
    QTest::newRow("network") << "//server/share/out" << Text(texts::kFolderNetwork);
    QTest::newRow("missing") << "@/missing" << Text(texts::kInvalidFolder);
    QTest::newRow("existing") << "@" << QString();
  }

  void batchFileFolderChecks() {
    QFETCH(QString, folder);
    QFETCH(QString, message);
    TempDir dir("saving");
    folder.replace(QStringLiteral("@"), dir.QPath());
    PromptRecorder prompts;
    CDlgSavingMode dialog;
    dialog.BatchFileRadio()->click();
    dialog.FolderEdit()->setText(folder);
    const bool closed = PressOk(dialog);
    QCOMPARE(closed, message.isEmpty());
    QCOMPARE(prompts.informs, message.isEmpty() ? QStringList{} : QStringList{message});
    if (closed) QCOMPARE(dialog.Fields().folder, dir.QPath() + QLatin1Char('/'));
  }

  void batchFileFolderLengthLimit() {
    TempDir dir("saving-long");
    const QString fits = FolderOfLength(dir.QPath() + QStringLiteral("/a"), texts::kMaxSavingFolder);
    const QString too_long = FolderOfLength(dir.QPath() + QStringLiteral("/b"), texts::kMaxSavingFolder + 1);
    QCOMPARE(fits.size() + 1, 180);
    QCOMPARE(too_long.size() + 1, 181);

    PromptRecorder prompts;
    CDlgSavingMode dialog;
    dialog.BatchFileRadio()->click();
    dialog.FolderEdit()->setText(too_long);
    QVERIFY(!PressOk(dialog));
    QCOMPARE(prompts.informs, QStringList{Text(texts::kFolderTooLong)});

    prompts.informs.clear();
    dialog.FolderEdit()->setText(fits + QLatin1Char('/'));
    QVERIFY(PressOk(dialog));
    QCOMPARE(prompts.informs, QStringList{});
  }

  void sqlServerChecks_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("asks_to_connect");
    QTest::newRow("no server") << "" << "db" << "sa" << false << Text(texts::kInvalidServer) << false;
    QTest::newRow("no database") << "srv" << "" << "sa" << false << Text(texts::kInvalidDatabase) << false;
    QTest::newRow("no user") << "srv" << "db" << "" << false << Text(texts::kInvalidUser) << false;
    QTest::newRow("windows without user") << "srv" << "db" << "" << true << QString() << true;
    QTest::newRow("empty password") << "srv" << "db" << "sa" << false << QString() << true;
  }

  void sqlServerChecks() {
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(bool, windows);
    QFETCH(QString, message);
    QFETCH(bool, asks_to_connect);
    PromptRecorder prompts;
    CDlgSavingMode dialog;
    int asked = 0;
    bool connects = false;
    dialog.connect_request = [&] {
      ++asked;
      return connects;
    };
    dialog.ServerEdit()->setText(server);
    dialog.DatabaseEdit()->setText(database);
    dialog.UserEdit()->setText(user);
    dialog.PasswordEdit()->clear();
    (windows ? dialog.WindowsAuthRadio() : dialog.ServerAuthRadio())->click();

    // A failed connection keeps the dialog open; a good one closes it.
    QVERIFY(!PressOk(dialog));
    QCOMPARE(prompts.informs, message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(asked, asks_to_connect ? 1 : 0);
    if (asks_to_connect) {
      connects = true;
      QVERIFY(PressOk(dialog));
    }
  }

  void fieldsAreKeptBetweenSaves() {
    CDlgSavingMode dialog;
    dialog.connect_request = [] { return true; };
    dialog.ServerEdit()->setText(QStringLiteral("db-host\\inst"));
    dialog.DatabaseEdit()->setText(QStringLiteral("Restored"));
    dialog.UserEdit()->setText(QStringLiteral("loader"));
    dialog.PasswordEdit()->setText(QStringLiteral("s3cret"));
    QVERIFY(PressOk(dialog));

    dialog.ServerEdit()->setText(QStringLiteral("typed but cancelled"));
    dialog.reject();
    dialog.LoadFields();
    QCOMPARE(dialog.ServerEdit()->text(), QStringLiteral("db-host\\inst"));
    QCOMPARE(dialog.DatabaseEdit()->text(), QStringLiteral("Restored"));
    QCOMPARE(dialog.UserEdit()->text(), QStringLiteral("loader"));
    QCOMPARE(dialog.PasswordEdit()->text(), QStringLiteral("s3cret"));
  }

  // How the server field reaches the driver: SQL Server's "host,port" and
  // "(local)" forms are taken apart; everything else goes as typed.
  void serverFieldForTheDriver_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");  // 0: none
    QTest::newRow("host") << "db-host" << "db-host" << 0;
    QTest::newRow("instance") << "db-host\\inst" << "db-host\\inst" << 0;
    QTest::newRow("port") << " db-host , 1533 " << "db-host" << 1533;
    QTest::newRow("local") << "(local)" << "localhost" << 0;
    QTest::newRow("local instance") << "(local)\\SQLEXPRESS" << "localhost\\SQLEXPRESS" << 0;
    QTest::newRow("dot and port") << ".,1444" << "localhost" << 1444;
    QTest::newRow("not a port") << "db-host,abc" << "db-host,abc" << 0;
    QTest::newRow("port out of range") << "db-host,70000" << "db-host,70000" << 0;
  }

  void serverFieldForTheDriver() {
    QFETCH(QString, typed);
    QFETCH(QString, server);
    QFETCH(int, port);
    const vx::ST_ConnectionParams p = ConnectionParamsOf({ToStd(typed), "Db", "sa", "pw", false});
    QCOMPARE(FromStd(p.server), server);
    QCOMPARE(p.port.value_or(0), port);
    QCOMPARE(p.user, std::string("sa"));
    QCOMPARE(p.password, std::string("pw"));
  }

  void windowsAuthenticationSendsNoLogin() {
    const vx::ST_ConnectionParams p = ConnectionParamsOf({"db-host", "Db", "sa", "pw", true});
    QVERIFY(p.windows_auth);
    QVERIFY(p.user.empty());
    QVERIFY(p.password.empty());
  }

  void helpLinkOpensTheSavingTopic() {
    PromptRecorder prompts;
    CDlgSavingMode dialog;
    int opened = 0;
    dialog.open_help_topic = [&opened](int id) { opened = id; };
    QLabel* link = dialog.findChild<QLabel*>(QStringLiteral("helpLink"));
    QVERIFY(link);
    emit link->linkActivated(QStringLiteral("help"));
    QCOMPARE(opened, 1510);
    QVERIFY(prompts.informs.isEmpty());
  }

  void optionsDialogShowsAndReturnsTheTwoOptions() {
    CDialogOptions dialog(true, false);
    QCOMPARE(dialog.AllPagesBox()->text(), Text(texts::kAllPagesCorrupted));
    QCOMPARE(dialog.IdentityBox()->text(), Text(texts::kWithoutIdentity));
    QVERIFY(dialog.AllPagesCorrupted());
    QVERIFY(!dialog.WithoutIdentity());
    dialog.AllPagesBox()->click();
    dialog.IdentityBox()->click();
    QVERIFY(!dialog.AllPagesCorrupted());
    QVERIFY(dialog.WithoutIdentity());
  }

  void stopAsksBeforeStopping_data() {
    QTest::addColumn<bool>("scan");
    QTest::addColumn<bool>("answer");
    QTest::newRow("scan, no") << true << false;
    QTest::newRow("scan, yes") << true << true;
    QTest::newRow("save, no") << false << false;
    QTest::newRow("save, yes") << false << true;
  }

  void stopAsksBeforeStopping() {
    QFETCH(bool, scan);
    QFETCH(bool, answer);
    PromptRecorder prompts(answer);
    std::unique_ptr<ProgressDialogBase> dialog;
    if (scan) dialog = std::make_unique<CDlgProgress>();
    else dialog = std::make_unique<CDlgListFillProgress>();
    QSignalSpy stop(dialog.get(), &ProgressDialogBase::stopRequested);
    dialog->show();
    QTest::mouseClick(dialog->StopButton(), Qt::LeftButton);
    QCOMPARE(prompts.questions, QStringList{Text(texts::kStopQuestion)});
    QCOMPARE(stop.count(), answer ? 1 : 0);
    QCOMPARE(dialog->isVisible(), !answer);
  }

  void scanProgressCaptionAndEnter() {
    PromptRecorder prompts(false);
    CDlgProgress dialog;
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8(" Please wait while the current process finishes\u2026"));
    QCOMPARE(dialog.TextShown(), Text(texts::kPhaseObjects));
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(prompts.questions.size(), 1);
  }

  void cleaningNoticeIgnoresEscape() {
    CDlgTempClean dialog;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
  }

  void processCompletedShowsTheErrorLog_data() {
    QTest::addColumn<QByteArray>("log");  // "-" for no log file at all
    QTest::addColumn<QString>("shown");
    QTest::newRow("no log") << QByteArray("-") << QStringLiteral("Saving done successfully...");
    QTest::newRow("only empty lines") << QByteArray("\r\n\r\n") << QStringLiteral("Saving done successfully...");
    QTest::newRow("failures") << QByteArray("dbo.T:  bad\r\n\r\nProcess aborted.\r\n")
                              << QStringLiteral("dbo.T:  bad\r\nProcess aborted.\r\n");
  }

  void processCompletedShowsTheErrorLog() {
    QFETCH(QByteArray, log);
    QFETCH(QString, shown);
    TempDir dir("log");
    const QString path = dir.File("ErrorLog.txt");
    if (log != "-") {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(log);
    }
    CDlgErrorLog dialog(path);
    QCOMPARE(dialog.windowTitle(), Text(texts::kCompletedCaption));
    QCOMPARE(dialog.LogText(), shown);
    auto* view = dialog.findChild<QPlainTextEdit*>();
    QVERIFY(view && view->isReadOnly());
    QCOMPARE(view->toPlainText() + QString(), ForDisplay(shown));
  }

  void processCompletedReadsWhatTheLogWrote() {
    TempDir dir("log-append");
    const std::string path = (dir.Path() / "ErrorLog.txt").string();
    vx::CLogManager().AppendLine(path, "A");
    vx::CLogManager().AppendLine(path, "B");
    CDlgErrorLog dialog(FromStd(path));
    QCOMPARE(dialog.LogText(), QStringLiteral("A\r\nB\r\n"));
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
