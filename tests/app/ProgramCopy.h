// A copy of the recorder program started from a folder of its own (its
// settings file lies beside it, its videos go to a folder of the test's),
// ended with the object if it still runs.
#pragma once

#include "IniFile.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

class TProgramCopy {
public:
  // ASettings writes what the copy's settings file holds besides its videos
  // folder; it starts once that is written.
  TProgramCopy(const std::string& AFolder, const std::string& AVideos,
               const std::function<void(TIniFile&)>& ASettings);
  ~TProgramCopy();
  TProgramCopy(const TProgramCopy&) = delete;
  TProgramCopy& operator=(const TProgramCopy&) = delete;

  pid_t Pid() const { return FPid; }
  // Its window is on the screen.
  bool Shown() const;
  // Sends ASignal.
  void Signal(int ASignal) const;
  // Waits, serving the test's window, until the copy has ended; false when
  // it still runs after ALimit. AStatus: as waitpid gives it.
  bool WaitEnd(std::chrono::milliseconds ALimit, int& AStatus);

private:
  pid_t FPid = -1;
};
