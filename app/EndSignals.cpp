// The program's end asked by a signal (see EndSignals.h).
#include "EndSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handlers reach: a signal handler can reach nothing else. The
// pipe is set before the handlers are installed and stays open to the end.
volatile sig_atomic_t GEndPipe = -1;
volatile sig_atomic_t GFirstSignal = 0;
std::atomic<int> GSignalCount{0}; // lock-free, so safe in a handler
static_assert(std::atomic<int>::is_always_lock_free);

template <size_t N> void Say(const char (&AText)[N]) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, AText, N - 1);
}

// Ends the program by ASignal, as its default action does: the signal is
// delivered again once the handler that raised it returns.
void EndBy(int ASignal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(ASignal, &action, nullptr);
  raise(ASignal);
}

// The end by the bound, as the alarm's handler and the window do it (so
// only what is safe in a signal handler): by the first signal's default
// action, which takes the process once the handler that raised it returns
// (at once outside a handler), or with status 1 when no signal asked.
void EndNow() {
  Say("vexmora: the end took longer than its bound; ended with what was written\n");
  if (GFirstSignal != 0) return EndBy(GFirstSignal);
  _exit(EXIT_FAILURE);
}

// Only what is safe in a signal handler: atomics, alarm, write, sigaction, raise.
void OnSignal(int ASignal) {
  const int saved = errno;
  const int count = GSignalCount.fetch_add(1) + 1;
  if (count == 1) {
    GFirstSignal = ASignal;
    alarm(TEndSignals::kFinishSeconds);
  } else if (count < TEndSignals::kSignalsToEnd) {
    Say("vexmora: ending; the fourth signal ends the program at once, losing what is not yet "
        "written\n");
  } else {
    Say("vexmora: ended at once; what was not yet written is lost\n");
    EndBy(GFirstSignal);
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(GEndPipe, &byte, 1);
  errno = saved;
}

void OnFinishBound(int) {
  EndNow();
}

void SetHandler(int ASignal, void (*AHandler)(int)) {
  struct sigaction action {};
  action.sa_handler = AHandler;
  // One handler at a time in a thread: the count and the first signal are
  // taken in order.
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals)
    sigaddset(&action.sa_mask, signal);
  sigaddset(&action.sa_mask, SIGALRM);
  action.sa_flags = SA_RESTART;
  sigaction(ASignal, &action, nullptr);
}

// ASignal was ignored when the program started.
bool Ignored(int ASignal) {
  struct sigaction current {};
  return sigaction(ASignal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

TEndSignals::TEndSignals() {
  if (pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) return; // the signals keep their defaults
  FNotifier = std::make_unique<QSocketNotifier>(FPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Read(); });
  GEndPipe = FPipe[1];
  SetHandler(SIGALRM, OnFinishBound);
  for (const int signal : kSignals)
    if (!Ignored(signal)) SetHandler(signal, OnSignal);
}

TEndSignals::~TEndSignals() {
  // The handlers and the pipe they write to stay: a signal that comes while
  // the program ends is counted, and the bound still holds.
  FNotifier.reset();
}

void TEndSignals::SetOnEnd(std::function<void()> AOnEnd) {
  FOnEnd = std::move(AOnEnd);
  if (FCame && FOnEnd) FOnEnd();
}

void TEndSignals::EndByBound() {
  EndNow();
  _exit(EXIT_FAILURE); // not reached: the signal raised outside a handler takes the process
}

void TEndSignals::Read() {
  char byte = 0;
  while (read(FPipe[0], &byte, 1) > 0) {
  }
  FCame = true;
  if (FOnEnd) FOnEnd();
}
