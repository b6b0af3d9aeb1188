// The program's end asked from outside it: SIGTERM (logging out, shutting
// down, kill), SIGINT (Ctrl+C in the terminal it was started from) and
// SIGHUP (that terminal closed). The signal handler only counts the signal
// and writes a byte into a pipe; Qt's loop reads it and calls the handler
// given, which marks the program as ending (the recording is then finished
// as Stop finishes it, and the program quits).
//
// Further signals do not cut the finishing short: a double Ctrl+C, or a
// session that sends SIGTERM and then SIGHUP, would lose the file. Only the
// fourth signal ends the program at once (what is not written by then is
// lost), and an end that takes longer than kFinishSeconds after the first
// signal (a finishing that hangs) is ended then; either way the program ends
// by the signal that came first, as it would without a handler, and what
// was written stays in the file. The handlers stay to the process's end.
//
// A signal that was ignored when the program started (nohup, a script's
// background job) stays ignored: whoever started the program chose so.
//
// The other roads to the end (the window's close, the session's end) wait
// only for a recording's finishing, which the window bounds alike and, past
// its bound, ends the program as the bound does (EndByBound).
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class TEndSignals {
public:
  // The signal that ends the program at once.
  static constexpr int kSignalsToEnd = 4;
  // Seconds from the first signal to the end, however far the finishing is.
  static constexpr unsigned kFinishSeconds = 10;

  TEndSignals();
  ~TEndSignals();
  TEndSignals(const TEndSignals&) = delete;
  TEndSignals& operator=(const TEndSignals&) = delete;

  // AOnEnd runs in Qt's loop after each signal, and at once when one came
  // before it was set.
  void SetOnEnd(std::function<void()> AOnEnd);

  // Ends the program now, as the bound does: by the first signal's default
  // action, or with status 1 when no signal asked for the end. What was
  // written stays in the file; what the threads still hold is lost.
  [[noreturn]] static void EndByBound();

private:
  void Read();
  std::function<void()> FOnEnd;
  bool FCame = false;
  int FPipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> FNotifier;
};
