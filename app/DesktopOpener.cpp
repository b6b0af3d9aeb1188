// Opening addresses and folders the desktop's way (see DesktopOpener.h).
#include "DesktopOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {
// xdg-open answers at once when it finds nothing to start. Without a
// desktop it waits for the browser or file manager it started instead: an
// end after this long is that program's, which the user has seen.
constexpr auto kAnswerTime = std::chrono::seconds(10);
constexpr int kPollMs = 100;
// Past the answer, only the end of a browser that may run for hours is
// waited for.
constexpr int kLatePollMs = 1000;
} // namespace

void TDesktopOpener::Open(const QString& AUrl, std::function<void()> AOnFailure) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    // Qt looks for a browser of its own (the BROWSER variable, known names).
    if (!QDesktopServices::openUrl(QUrl(AUrl))) AOnFailure();
    return;
  }
  const std::string program = opener.toStdString(), url = AUrl.toStdString();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    AOnFailure();
    return;
  }
  Watch(pid, std::move(AOnFailure));
}

void TDesktopOpener::Watch(pid_t APid, std::function<void()> AOnFailure) {
  // The watch is the application's, not this object's: an opener still
  // running when the window goes is reaped when it ends all the same (else
  // it would stay a zombie until the program exits). A failure is told only
  // while this object lives.
  QObject* owner = QCoreApplication::instance();
  auto* timer = new QTimer(owner ? owner : this);
  const auto started = std::chrono::steady_clock::now();
  const QPointer<TDesktopOpener> self(this);
  connect(timer, &QTimer::timeout, timer, [timer, APid, started, AOnFailure, self] {
    int status = 0;
    const pid_t done = waitpid(APid, &status, WNOHANG);
    const bool answered = std::chrono::steady_clock::now() - started < kAnswerTime;
    if (done == 0) {
      if (!answered) timer->setInterval(kLatePollMs);
      return; // still at work
    }
    timer->stop();
    timer->deleteLater();
    if (self && done == APid && answered && WIFEXITED(status) && WEXITSTATUS(status) != 0)
      AOnFailure();
  });
  timer->start(kPollMs);
}
