// Work run in a forked child, so that what it allocates is measured apart
// from the test process and from other processes on a busy machine (the
// child's own peak resident set, from wait4, less what it held when it was
// forked), and so that a runaway allocation ends with the child, whose
// address space may be limited, instead of with the test or the machine.
#pragma once

#include "SanitizedBuild.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct TChildRun {
  bool Exited = false; // the child ended normally with status 0
  int Signal = 0;      // the signal that ended it, 0 none
  // What the work answered, or "exception: " and the text of what it raised.
  std::string Answer;
  // Peak resident set less the resident set at the fork, in KiB.
  long GrowthKb = 0;
};

namespace child_peak_memory {

// Size and resident set of this process in KiB, from /proc/self/statm.
inline void Statm(long& ASizeKb, long& AResidentKb) {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
  ASizeKb = size * pageKb;
  AResidentKb = resident * pageKb;
}

} // namespace child_peak_memory

// Runs AWork in a child. AExtraAddressSpace (bytes, 0 for none) limits the
// address space the child may map beyond what it had at the fork; sanitized
// builds ignore it, since their shadow memory is mapped already and huge.
inline TChildRun RunInChild(const std::function<std::string()>& AWork,
                            size_t AExtraAddressSpace = 0) {
  TChildRun run;
  long sizeKb = 0, residentKb = 0;
  child_peak_memory::Statm(sizeKb, residentKb);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return run;
  }
  if (pid == 0) {
    close(pipeEnds[0]);
    if (AExtraAddressSpace > 0 && !kSanitizedBuild) {
      const rlim_t limit = static_cast<rlim_t>(sizeKb) * 1024 + AExtraAddressSpace;
      const rlimit bound{limit, limit};
      setrlimit(RLIMIT_AS, &bound);
    }
    std::string answer;
    try {
      answer = AWork();
    } catch (const std::exception& AError) {
      answer = std::string("exception: ") + AError.what();
    } catch (...) {
      answer = "exception: (not a std::exception)";
    }
    size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = write(pipeEnds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.Answer.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) == pid) {
    run.Exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.GrowthKb = usage.ru_maxrss - residentKb;
  }
  return run;
}
