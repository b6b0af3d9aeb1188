// What the recorder's window suites share (see AppTestSupport.h).
#include "AppTestSupport.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QCursor>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Helpers that let window tests act while Qt's loop keeps turning. WaitFor polls a predicate
// between short runs of Qt's events and the main-thread queue. Serve and Xdotool are built on it,
// so a pause or a child process never freezes the window, and Click chains two xdotool runs around
// a wait for the pointer. ChildrenOf scans /proc for each process's parent and name. environ hands
// xdotool this process's environment.
extern char** environ;

bool WaitFor(const std::function<bool()>& APredicate, std::chrono::milliseconds ALimit) {
  const auto until = std::chrono::steady_clock::now() + ALimit;
  // The predicate is tried before the deadline, so one that holds at the limit still counts as
  // met; each round runs at most 5 ms of events, then sleeps 2 ms.
  while (!APredicate()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    TMainThread::Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Serve(std::chrono::milliseconds ATime) {
  const auto until = std::chrono::steady_clock::now() + ATime;
  // The limit is a second past ATime, so the clock predicate, not the time-out, ends the wait.
  WaitFor([&] { return std::chrono::steady_clock::now() >= until; },
          ATime + std::chrono::seconds(1));
}

bool Xdotool(const std::vector<std::string>& AArgs) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("xdotool"));
  for (const std::string& a : AArgs)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // WNOHANG keeps the loop serving while xdotool runs instead of blocking in waitpid.
  WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
  Serve(std::chrono::milliseconds(50)); // what it caused reaches the window
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Click(QWidget* AWidget) {
  const QPoint at = AWidget->mapToGlobal(AWidget->rect().center());
  // "--sync" would wait for ever when the pointer is there already.
  return Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())}) &&
         WaitFor([&] { return QCursor::pos() == at; }, std::chrono::seconds(5)) &&
         Xdotool({"click", "1"});
}

bool PressKey(const std::string& AKey) {
  return Xdotool({"key", AKey});
}

std::vector<std::filesystem::path> FilesIn(const std::string& AFolder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(AFolder))
    files.push_back(entry.path());
  return files;
}

std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t AParent) {
  std::vector<std::pair<pid_t, std::string>> children;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name sits in parentheses and may itself hold ')' or spaces, so the last ')' ends it; the
    // state and the parent pid follow two characters on.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == AParent) children.emplace_back(pid, line.substr(open + 1, close - open - 1));
  }
  if (proc) closedir(proc);
  return children;
}

pid_t ChildNamed(const std::string& AName) {
  for (const auto& [pid, name] : ChildrenOf(getpid()))
    if (name == AName.substr(0, 15)) return pid;
  return 0;
}

long PeakResidentKb(pid_t AProcess) {
  std::ifstream status("/proc/" + std::to_string(AProcess) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
