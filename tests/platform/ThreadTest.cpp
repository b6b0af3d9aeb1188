// What a thread may set for itself: its name, and writes to a gone reader
// that fail rather than end the program.
#include "Thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

std::string ThreadName(int ATid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(ATid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

bool SigPipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

} // namespace

// The kernel keeps 15 bytes of a name and refuses a longer one whole.
TEST(ThreadName, IsCutToWhatTheKernelKeeps) {
  const struct {
    const char* Given;
    const char* Shown;
  } cases[] = {{"Rec label", "Rec label"},
               {"0123456789abcde", "0123456789abcde"},
               {"0123456789abcdef", "0123456789abcde"},
               {"0123456789abcdefghij", "0123456789abcde"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Given);
    std::string shown;
    TWorkerThread thread;
    thread.Start([&] {
      SetCurrentThreadName(c.Given);
      shown = ThreadName(CurrentThreadId());
    });
    thread.Join();
    EXPECT_EQ(shown, c.Shown);
  }
}

// A write to a pipe whose reader has gone fails on the thread that blocked
// the signal, and the program lives on; the other threads keep theirs.
TEST(SigPipe, AThreadThatBlocksItGetsEpipeAndTheProgramGoesOn) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  ssize_t written = 0;
  int error = 0;
  TWorkerThread writer;
  writer.Start([&] {
    BlockSigPipeOnCurrentThread();
    written = write(ends[1], "x", 1);
    error = errno;
  });
  writer.Join();
  close(ends[1]);
  EXPECT_EQ(written, -1);
  EXPECT_EQ(error, EPIPE);
  EXPECT_FALSE(SigPipeBlocked()) << "the calling thread's mask is its own";
}
