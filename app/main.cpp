// The recorder: the main window on Qt 6 Widgets, running until it closes, or
// until the desktop session or a signal ends it (the recording finished
// first, as Stop finishes it).
#include "EndSignals.h"
#include "MainForm.h"
#include "RecorderStartup.h"

#include <QApplication>
#include <QSessionManager>

#include <filesystem>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName("Vexmora");
  const TRecorderStartup startup;
  int result = 0;
  {
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    TfrmMain frmMain(folder);
    // Quit first: a message the stop would show returns at once instead of
    // waiting for a user who is leaving.
    const TEndSignals endSignals([&] {
      QCoreApplication::exit(0);
      frmMain.CloseWithoutQuestion();
    });
    // The session asks its programs to save their work before it ends them.
    QObject::connect(&application, &QGuiApplication::commitDataRequest,
                     [&](QSessionManager&) { frmMain.btnStopClick(); });
    frmMain.show();
    result = application.exec();
  }
  return result;
}
