#include "app/tindrel_app.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <QTimer>

#include "app/app_texts.h"
#include "app/instance_guard.h"
#include "app/main_frame.h"
#include "app/prompts.h"
#include "app/qt_text.h"

namespace vx::app {

int CTindrelApp::Run(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(Text(texts::kOrganisation));
  QCoreApplication::setApplicationName(Text(texts::kAppTitle));
  QCoreApplication::setApplicationVersion(QStringLiteral(VEXMORA_APP_VERSION));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vexmora-gui")));

  CInstanceGuard guard(Text(texts::kInstanceLockName));
  if (!guard.Acquire()) {
    Prompts::Inform(nullptr, Text(texts::kAlreadyRunning), Prompts::Icon::Information);
    return 0;
  }

  // The visual-style value is read for compatibility; the window always
  // uses the one style it selects by default.
  QSettings settings;
  (void)settings.value(QStringLiteral("ApplicationLook"), 215).toInt();

  CMainFrame frame;
  // A size of its own only the first time; later the remembered one.
  if (QSettings().contains(QStringLiteral("MainWindow/Geometry"))) frame.show();
  else frame.showMaximized();
  QTimer::singleShot(0, &frame, &CMainFrame::OnOpen);
  return app.exec();
}

}  // namespace vx::app
