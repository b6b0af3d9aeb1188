// The program's end, in one place. A signal, the session's end and the
// window's close only ask for it: the program is marked as ending, the
// boxes, dialogs and menus it has open are closed, and the end is served
// from the main loop once nothing runs that it must wait for (no nested
// loop: a box, a dialog, Start's count-down; no Start or Stop under way).
// Whatever ran such a loop looks at the mark when the loop returns and
// unwinds by its normal road instead of going on, so nothing runs after a
// nested loop returns into a window that has closed.
#pragma once

#include <QTimer>

#include <functional>

class TProgramEnd {
public:
  // AWaitFor: something of the window is under way that the end must wait
  // for; AServe: closes the window, whose close does the end's work.
  TProgramEnd(std::function<bool()> AWaitFor, std::function<void()> AServe);
  TProgramEnd(const TProgramEnd&) = delete;
  TProgramEnd& operator=(const TProgramEnd&) = delete;

  // Marks the program as ending (again: nothing more).
  void Ask();
  bool Asked() const { return FAsked; }
  // The end's work may be done now (from the main loop, nothing under way):
  // true once, and again after; false while it must wait.
  bool Serve();
  bool Served() const { return FServed; }

private:
  bool CanServe() const;
  // The boxes, dialogs and menus open, closed as their Cancel closes them.
  static void CloseOpenBoxes();
  void Poll();
  std::function<bool()> FWaitFor;
  std::function<void()> FServe;
  bool FAsked = false, FServed = false;
  QTimer FTimer;
};
