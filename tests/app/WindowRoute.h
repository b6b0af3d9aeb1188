// Where to click on a copy of the program to reach a control of its main
// window: measured on a window of this process with the same settings (the
// window is closed again, its hotkeys given back, before the copy starts),
// then clicked on the copy's window from its top left corner.
#pragma once

#include <QPoint>
#include <QRect>

#include <functional>
#include <string>
#include <vector>

class TfrmMain;
class TProgramCopy;
class QWidget;

struct TWindowRoute {
  // From the window's corner, in the order a user clicks them.
  std::vector<QPoint> Clicks;
  // The title of the window the last click opens, if any.
  std::string Title;
};

// The route ASteps takes through a window with the settings of AIniFile:
// they do what the clicks do (open the settings, show a page) and note
// each click's place with AtCentre.
TWindowRoute MeasureRoute(const std::string& AIniFile,
                          const std::function<void(TfrmMain&, TWindowRoute&)>& ASteps);
// The centre of ARect of AWidget (the whole widget when empty), from the
// corner of the window it is in.
QPoint AtCentre(const QWidget* AWidget, const QRect& ARect = {});
// Clicks ARoute on AProgram's window, each click answered; false when one
// fails or the copy does not answer.
bool FollowRoute(TProgramCopy& AProgram, const TWindowRoute& ARoute);
