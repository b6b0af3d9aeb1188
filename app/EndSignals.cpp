// The program's end asked by a signal (see EndSignals.h).
#include "EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Where the handler writes: a signal handler can reach nothing else. Set
// before the handlers are installed, cleared after they are removed.
volatile sig_atomic_t GEndPipe = -1;

void SetAction(void (*AHandler)(int)) {
  struct sigaction action {};
  action.sa_handler = AHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals)
    sigaction(signal, &action, nullptr);
}

// Only what is safe in a signal handler: sigaction and write.
void OnSignal(int) {
  const int saved = errno;
  SetAction(SIG_DFL);
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(GEndPipe, &byte, 1);
  errno = saved;
}

} // namespace

TEndSignals::TEndSignals(std::function<void()> AOnEnd) : FOnEnd(std::move(AOnEnd)) {
  if (pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) return; // the signals keep their defaults
  FNotifier = std::make_unique<QSocketNotifier>(FPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
    char byte = 0;
    while (read(FPipe[0], &byte, 1) > 0) {
    }
    FNotifier->setEnabled(false); // once
    if (FOnEnd) FOnEnd();
  });
  GEndPipe = FPipe[1];
  SetAction(OnSignal);
}

TEndSignals::~TEndSignals() {
  if (FPipe[0] < 0) return;
  SetAction(SIG_DFL);
  GEndPipe = -1;
  FNotifier.reset();
  close(FPipe[0]);
  close(FPipe[1]);
}
