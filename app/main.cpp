// The recorder: the main window on Qt 6 Widgets, running until it closes, or
// until the desktop session or a signal ends it (the recording finished
// first, as Stop finishes it). However it ends, the end is served once,
// from the main loop (ProgramEnd.h).
#include "EndSignals.h"
#include "MainForm.h"
#include "RecorderStartup.h"
#include "RunSettings.h"

#include <QApplication>
#include <QSessionManager>

namespace {

// The session's end reaches Qt as a request to quit (its "die" message), as
// does the last window's close: until the window has served the program's
// end, it is the program's end to serve, not Qt's close of every window.
class TQuitAsEnd : public QObject {
public:
  explicit TQuitAsEnd(TfrmMain& AWindow) : FWindow(AWindow) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TQuitAsEnd() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override {
    if (AObject != QCoreApplication::instance() || AEvent->type() != QEvent::Quit ||
        FWindow.Ended())
      return false;
    FWindow.RequestEnd();
    return true;
  }

private:
  TfrmMain& FWindow;
};

} // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName("Vexmora");
  // From here on a signal is counted and served (EndSignals.h), and the
  // private settings of runs that ended without removing theirs (a crash,
  // SIGKILL) are removed.
  TEndSignals endSignals;
  TRunSettings::RemoveLeftovers();
  const TRecorderStartup startup;
  int result = 0;
  {
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    TfrmMain frmMain(folder);
    frmMain.OnEnded = [] { QCoreApplication::exit(0); };
    // A recording whose finishing outlives its bound ends the program as a
    // signal's bound does, whatever road asked for the end.
    frmMain.OnEndOverdue = [] { TEndSignals::EndByBound(); };
    endSignals.SetOnEnd([&] { frmMain.RequestEnd(); });
    const TQuitAsEnd quitAsEnd(frmMain);
    // The session asks its programs to save their work before it ends them:
    // the recording is finished as Stop finishes it.
    QObject::connect(&application, &QGuiApplication::commitDataRequest,
                     [&](QSessionManager&) { frmMain.SaveWork(); });
    frmMain.show();
    result = application.exec();
    endSignals.SetOnEnd(nullptr);
  }
  return result;
}
