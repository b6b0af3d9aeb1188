// The program's end asked from outside it: SIGTERM (logging out, shutting
// down, kill), SIGINT (Ctrl+C in the terminal it was started from) and
// SIGHUP (that terminal closed). The signal handler only writes a byte into a
// pipe; Qt's loop reads it and calls the handler given, which does the work
// (the recording finished as Stop finishes it, then the program quits). The
// first signal puts the three back to their default action, so that a
// second one ends the program at once, whatever the first one's work is
// waiting for.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class TEndSignals {
public:
  explicit TEndSignals(std::function<void()> AOnEnd);
  // The signals' default actions come back.
  ~TEndSignals();
  TEndSignals(const TEndSignals&) = delete;
  TEndSignals& operator=(const TEndSignals&) = delete;

private:
  std::function<void()> FOnEnd;
  int FPipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> FNotifier;
};
