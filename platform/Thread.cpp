// Thread helpers (see Thread.h).
#include "Thread.h"

#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void SetCurrentThreadPriority(TThreadPriority APriority) {
  // Indexed by the enum's order, from tpIdle (19) to tpTimeCritical (-15), with tpNormal at 0. On
  // Linux, a thread id given as PRIO_PROCESS changes only that thread.
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()),
                    kNice[static_cast<int>(APriority)]);
}

int CurrentThreadId() {
  return static_cast<int>(syscall(SYS_gettid));
}

void SetCurrentThreadName(const char* AName) {
  // The kernel refuses a longer name whole.
  const std::string name = std::string(AName).substr(0, 15);
  (void)pthread_setname_np(pthread_self(), name.c_str());
}

void BlockSigPipeOnCurrentThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

void TWorkerThread::Start(std::function<void()> ABody, TThreadPriority APriority) {
  // The earlier thread is joined first: assigning to a std::thread that is still joinable would
  // call std::terminate.
  Join();
  FThread = std::thread([this, body = std::move(ABody), APriority] {
    FId = std::this_thread::get_id();
    // TClear clears FId on every way out of body, an exception included.
    struct TClear {
      std::atomic<std::thread::id>& Id;
      ~TClear() { Id = std::thread::id(); }
    } clear{FId};
    if (APriority != TThreadPriority::tpNormal) SetCurrentThreadPriority(APriority);
    body();
  });
}

void TWorkerThread::Join() {
  // Join is skipped when the worker joins itself, because that would raise std::system_error.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}
