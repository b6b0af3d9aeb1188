// Busy processes a benchmark starts itself, so that its figures can be taken
// on a machine that is known to be loaded (users record on busy machines
// too), and the load average it ran under.
#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

class TBusyLoad {
public:
  TBusyLoad() = default;
  ~TBusyLoad() { Stop(); }
  TBusyLoad(const TBusyLoad&) = delete;
  TBusyLoad& operator=(const TBusyLoad&) = delete;

  // Starts ACount shells that spin ("while :; do :; done"); false when one
  // did not start (those that did are stopped).
  bool Start(int ACount);
  // Ends exactly the processes Start made.
  void Stop();
  int Count() const { return static_cast<int>(FChildren.size()); }

private:
  std::vector<std::unique_ptr<TBackgroundChild>> FChildren;
};

// The system's one-minute load average, from /proc; negative when unknown.
double LoadAverage();

// The lowest and highest load average seen, for a figure's row.
struct TLoadRange {
  double Low = -1, High = -1;
  void Sample();
  std::string Text() const; // "low-high", "-" before any sample
};
