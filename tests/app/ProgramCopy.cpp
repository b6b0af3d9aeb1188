// A copy of the recorder program (see ProgramCopy.h).
#include "ProgramCopy.h"

#include "AppTestSupport.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

TProgramCopy::TProgramCopy(const std::string& AFolder, const std::string& AVideos,
                           const std::function<void(TIniFile&)>& ASettings) {
  namespace fs = std::filesystem;
  fs::create_directories(AFolder);
  fs::create_directories(AVideos);
  fs::copy_file(ProgramFolder() + "/vexmora", AFolder + "/vexmora");
  for (const char* beside : {"LibAV", "keyboardhook.so", "mousehook.so", "language"})
    fs::create_symlink(ProgramFolder() + "/" + beside, AFolder + "/" + beside);
  TIniFile ini(AFolder + "/vexmora.ini");
  ini.WriteBool("settings", "firstrun", false);
  ini.WriteString("settings", "OutPutDir", AVideos);
  ASettings(ini);
  const std::string program = AFolder + "/vexmora";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&FPid, program.c_str(), nullptr, nullptr, argv, environ) != 0) FPid = -1;
}

TProgramCopy::~TProgramCopy() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  int status = 0;
  waitpid(FPid, &status, 0);
}

bool TProgramCopy::Shown() const {
  using namespace std::chrono_literals;
  return FPid > 0 && WaitFor(
                         [&] {
                           return Xdotool({"search", "--pid", std::to_string(FPid)});
                         },
                         20s);
}

void TProgramCopy::Signal(int ASignal) const {
  if (FPid > 0) kill(FPid, ASignal);
}

bool TProgramCopy::WaitEnd(std::chrono::milliseconds ALimit, int& AStatus) {
  if (FPid <= 0) return false;
  const bool ended = WaitFor([&] { return waitpid(FPid, &AStatus, WNOHANG) == FPid; }, ALimit);
  if (ended) FPid = -1;
  return ended;
}
