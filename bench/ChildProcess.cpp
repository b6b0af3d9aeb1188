// Child processes measured as they run and by wait4 (see ChildProcess.h).
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawnp gets the bench's current environment, so children see the variables the bench set
// with setenv before it spawned them.
extern char** environ;

namespace {

// A time of {2 s, 500000 µs} gives 2.5.
double Seconds(const timeval& ATime) {
  return static_cast<double>(ATime.tv_sec) + static_cast<double>(ATime.tv_usec) / 1e6;
}

// The pointers point into AArgs' strings, so AArgs must outlive the vector; the final null ends
// the list that posix_spawnp expects.
std::vector<char*> ArgvOf(const std::vector<std::string>& AArgs) {
  std::vector<char*> argv;
  for (const std::string& arg : AArgs)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// How often the child's high-water mark is read while it runs.
constexpr int kPeakPollMilliseconds = 5;

// Hands every whole line of AReadEnd to AOnLine until the writer closes it;
// past ADeadline (if any) the child gets SIGINT, once. Meanwhile APeakKb
// follows the child's high-water mark.
void ReadLines(int AReadEnd, pid_t APid, const TLineHandler& AOnLine,
               std::chrono::steady_clock::time_point ADeadline, bool& AInterrupted, long& APeakKb) {
  // Holds the tail of the stream that has no line feed yet, across reads.
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Read on each pass, which is at least every 5 ms when the child is quiet; once /proc no
    // longer has the child, the lookup gives 0 and max keeps the last value seen.
    APeakKb = std::max(APeakKb, PeakResidentKb(APid));
    if (ADeadline != std::chrono::steady_clock::time_point::max() && !AInterrupted &&
        std::chrono::steady_clock::now() >= ADeadline) {
      kill(APid, SIGINT);
      AInterrupted = true;
    }
    pollfd readable{AReadEnd, POLLIN, 0};
    // A timeout returns to the top of the loop to read the peak and check the deadline again.
    if (poll(&readable, 1, kPeakPollMilliseconds) == 0) continue;
    const ssize_t got = read(AReadEnd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero means every writer has closed the pipe, normally because the child ended; any other
    // read error also ends the loop.
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    // When pending is "a\nb", the handler gets "a" and pending keeps "b".
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      if (AOnLine) AOnLine(APid, pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  // A last line with no line feed is still handed over.
  if (!pending.empty() && AOnLine) AOnLine(APid, pending);
}

} // namespace

TChildResult RunChild(const std::vector<std::string>& AArgs, const std::string& AErrorFile,
                      const TLineHandler& AOnLine, double ALimitSeconds) {
  TChildResult result;
  int pipeFds[2];
  // pipe2 with O_CLOEXEC keeps both pipe ends out of the child, so only the descriptor copied onto
  // its standard output stays open there; if the pipe cannot be made, the result comes back with
  // Started false.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2,
                                   AErrorFile.empty() ? "/dev/null" : AErrorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv = ArgvOf(AArgs);
  const auto startedAt = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The bench's copy of the write end must close right after the spawn, or read() would never see
  // end of file and ReadLines would never return.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return result;
  }
  result.Started = true;
  // With a limit of 130 s, the deadline is startedAt plus 130 s; with 0 or less, time_point::max()
  // tells ReadLines there is no deadline.
  const auto deadline =
      ALimitSeconds > 0
          ? startedAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(ALimitSeconds))
          : std::chrono::steady_clock::time_point::max();
  // Reading runs until the child's output closes, so it also keeps the pipe drained while the
  // child runs.
  ReadLines(pipeFds[0], pid, AOnLine, deadline, result.Interrupted, result.PeakRssKb);
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  // wait4 both reaps the child and fills in its own resource usage; it is retried when a signal
  // interrupts it.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
  result.UserSeconds = Seconds(usage.ru_utime);
  result.SystemSeconds = Seconds(usage.ru_stime);
  // When a signal ended the child, ExitCode stays -1 and Ok() is false.
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

// Any earlier child is stopped and reaped first; standard error is left shared with the bench.
bool TBackgroundChild::Start(const std::vector<std::string>& AArgs) {
  Stop();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = ArgvOf(AArgs);
  const int spawned = posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) FPid = -1;
  return FPid > 0;
}

// waitpid blocks until the child has actually ended.
void TBackgroundChild::Stop() {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  int status = 0;
  while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
}

namespace {
// A field of /proc/PID/status given in kB; 0 when unknown.
long StatusKb(pid_t APid, const std::string& AField) {
  // Lines look like "VmHWM:  1234 kB"; atol skips the blanks and stops at " kB". A missing file or
  // field gives 0.
  std::ifstream status("/proc/" + std::to_string(APid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(AField, 0) == 0) return std::atol(line.c_str() + AField.size());
  return 0;
}
} // namespace

long ResidentKb(pid_t APid) {
  return StatusKb(APid, "VmRSS:");
}

long PeakResidentKb(pid_t APid) {
  return StatusKb(APid, "VmHWM:");
}

double ProcessCpuSeconds(pid_t APid) {
  std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The last ')' is used because the command name in parentheses may itself contain ')' or blanks.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  // Past the command name in parentheses, utime and stime are fields 14 and 15.
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  // The first field after the name is field 3, so the fields are counted from 3, and only the 14th
  // and 15th are added; 250 ticks at 100 ticks a second give 2.5 s.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string SelfPath() {
  char path[4096];
  // readlink adds no terminating null, so only the returned length is used; on failure the result
  // is an empty string.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string LastLineOf(const std::string& AFileName) {
  std::ifstream file(AFileName);
  std::string line, last;
  while (std::getline(file, line)) {
    // ffmpeg ends its status lines with carriage returns.
    if (const size_t cr = line.find_last_of('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    if (!line.empty()) last = line;
  }
  return last;
}

std::filesystem::path NewTemporaryFolder(const std::string& APrefix) {
  // mkdtemp replaces the six X's in place, which is why it is given the string's writable buffer.
  std::string name = (std::filesystem::temp_directory_path() / (APrefix + "-XXXXXX")).string();
  if (!mkdtemp(name.data())) return {};
  return name;
}
