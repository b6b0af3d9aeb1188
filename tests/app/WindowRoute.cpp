// Routes through a copy's main window (see WindowRoute.h).
#include "WindowRoute.h"

#include "AppTestSupport.h"
#include "MainForm.h"
#include "ProgramCopy.h"

#include <QMessageBox>

using namespace std::chrono_literals;

TWindowRoute MeasureRoute(const std::string& AIniFile,
                          const std::function<void(TfrmMain&, TWindowRoute&)>& ASteps) {
  TWindowRoute route;
  TfrmMain window(ProgramFolder(), AIniFile);
  window.show();
  // Waits up to five seconds so that the steps measure positions on a window that is already
  // shown.
  WaitFor([&] { return window.isVisible(); }, 5s);
  ASteps(window, route);
  // This is set before close, so any question the window asks on closing is answered Yes instead
  // of waiting for a user.
  window.SetAutoAnswer(QMessageBox::Yes);
  window.close();
  return route;
}

QPoint AtCentre(const QWidget* AWidget, const QRect& ARect) {
  return AWidget->mapTo(AWidget->window(), (ARect.isEmpty() ? AWidget->rect() : ARect).center());
}

bool FollowRoute(TProgramCopy& AProgram, const TWindowRoute& ARoute) {
  const QPoint corner = AProgram.WindowCorner();
  for (const QPoint& at : ARoute.Clicks) {
    // The measured offset is moved onto the copy's window: a corner at (100,50) and a click at
    // (30,20) give the screen point (130,70).
    const QPoint point = corner + at;
    // Stops at the first click that fails or goes unanswered, and the remaining clicks are never
    // made.
    if (!Xdotool(
            {"mousemove", std::to_string(point.x()), std::to_string(point.y()), "click", "1"}) ||
        !AProgram.Answers())
      return false;
  }
  return true;
}
