// A copy of the recorder program started from a folder of its own (its
// settings file lies beside it, its videos go to a folder of the test's, its
// runtime folder is its own), ended with the object if it still runs. The
// test sees its windows and asks it what a window manager and a user would,
// on the X server they share.
#pragma once

#include "IniFile.h"

#include <QPoint>

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class TProgramCopy {
public:
  // ASettings writes what the copy's settings file holds besides its videos
  // folder; it starts once that is written, with AEnvironment ("NAME=value")
  // added to or replacing the test's own.
  TProgramCopy(const std::string& AFolder, const std::string& AVideos,
               const std::function<void(TIniFile&)>& ASettings,
               const std::vector<std::string>& AEnvironment = {});
  ~TProgramCopy();
  TProgramCopy(const TProgramCopy&) = delete;
  TProgramCopy& operator=(const TProgramCopy&) = delete;

  pid_t Pid() const { return FPid; }
  // Its XDG_RUNTIME_DIR, where its private settings would go.
  const std::string& RuntimeFolder() const { return FRuntime; }
  // Its window is on the screen and it answers (Answers).
  bool Shown();
  // It has handled all that came before this call (keys pressed, clicks,
  // messages): its window answered a ping, which it handles in turn. False
  // when no answer came within ALimit.
  bool Answers(std::chrono::milliseconds ALimit = std::chrono::seconds(10));
  // A window of the copy titled ATitle is shown (a message box: "Warning").
  bool ShowsWindow(const std::string& ATitle,
                   std::chrono::milliseconds ALimit = std::chrono::seconds(10));
  // Its window is asked to close, as a window manager's close button does.
  void AskToClose();
  // The shown window titled ATitle (the newest of them) is asked to close;
  // false when none is shown.
  bool AskToClose(const std::string& ATitle);
  // AKey is pressed in the shown window titled ATitle (the newest of them),
  // which gets the keyboard's focus first; false when none is shown.
  bool PressIn(const std::string& ATitle, const std::string& AKey);
  // How many windows titled ATitle it shows.
  int CountWindows(const std::string& ATitle) const;
  // Where its window's top left corner is on the screen.
  QPoint WindowCorner() const;
  // Sends ASignal.
  void Signal(int ASignal) const;
  // Waits, serving the test's window, until the copy has ended; false when
  // it still runs after ALimit. AStatus: as waitpid gives it.
  bool WaitEnd(std::chrono::milliseconds ALimit, int& AStatus);

private:
  // The copy's folder, its settings file and its runtime folder.
  void Prepare(const std::string& AFolder, const std::string& AVideos,
               const std::function<void(TIniFile&)>& ASettings);
  // The property AName of AWindow, of type AType, as bytes.
  std::string Property(xcb_window_t AWindow, const char* AName, const char* AType) const;
  // The copy's windows that are shown, with their titles.
  std::vector<std::pair<xcb_window_t, std::string>> Windows() const;
  xcb_window_t MainWindow() const;
  // The newest of its shown windows titled ATitle, or none.
  xcb_window_t NewestWindow(const std::string& ATitle) const;
  xcb_atom_t Atom(const char* AName) const;
  void SendProtocol(xcb_window_t AWindow, const char* AProtocol, uint32_t AStamp);
  pid_t FPid = -1;
  std::string FRuntime;
  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = XCB_WINDOW_NONE;
  uint32_t FPings = 0;
};
