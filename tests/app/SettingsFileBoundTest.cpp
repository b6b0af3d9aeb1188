// The settings file is bounded: a file over the bound, or a name that is no
// regular file, is refused with one reason, reads as the defaults, is never
// written, and costs next to nothing however large it is. Each case runs in
// a child process doing what the window does with the file (46 reads, as
// many as the window and one Start make, and a write), so that its peak
// memory and processor time are its own and a hang or an abort is seen.
#include "IniFile.h"
#include "MediaFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TChildRun {
  bool Exited = false; // on its own, with status 0
  std::string How;     // otherwise
  double CpuSeconds = 0;
  long PeakKiB = 0;
};

// Runs ABody in a child of at most 1 GiB of address space (a runaway read
// ends there, not in the machine's memory); kills it after ALimit.
TChildRun InChild(const std::function<bool()>& ABody, std::chrono::seconds ALimit) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit space{1ul << 30, 1ul << 30};
    setrlimit(RLIMIT_AS, &space);
    int status = 1;
    try {
      status = ABody() ? 0 : 1;
    } catch (...) {
      status = 2; // the program would have ended here
    }
    _exit(status);
  }
  TChildRun run;
  int status = 0;
  rusage usage{};
  const auto until = std::chrono::steady_clock::now() + ALimit;
  pid_t done = 0;
  while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  if (done == 0) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    run.How = "still running after the time limit";
  } else if (WIFSIGNALED(status)) {
    run.How = std::string("killed by ") + strsignal(WTERMSIG(status));
  } else if (WEXITSTATUS(status) == 2) {
    run.How = "a read raised an exception, which ends the program";
  } else if (WEXITSTATUS(status) != 0) {
    run.How = "a read or write went wrong";
  } else {
    run.Exited = true;
  }
  run.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.PeakKiB = usage.ru_maxrss;
  return run;
}

// The file's bytes, or what a link or pipe is (never read through).
std::string Fingerprint(const std::string& AName) {
  struct stat info {};
  if (lstat(AName.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(AName).string();
  if (!S_ISREG(info.st_mode)) return "not a file";
  return std::to_string(info.st_size) + " bytes, changed " + std::to_string(info.st_mtim.tv_sec) +
         "." + std::to_string(info.st_mtim.tv_nsec);
}

void WriteRandom(const std::string& AName, size_t ASize) {
  std::mt19937 random(35);
  std::string bytes(ASize, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  std::ofstream(AName, std::ios::binary) << bytes;
}

struct TBoundCase {
  const char* Name;
  std::function<void(const std::string&)> Make;
  std::string Reason; // after "The settings file NAME "; empty: the file is used
  bool Writable;      // a write goes through (and reads back)
};

// A settings file of AKeys keys in one section, the key "left" not among them.
void WriteKeys(const std::string& AName, size_t ASize) {
  std::ofstream out(AName, std::ios::binary);
  out << "[settings]\n";
  for (size_t i = 0; static_cast<size_t>(out.tellp()) + 32 < ASize; ++i)
    out << "key" << i << "=value " << i << "\n";
}

TEST(SettingsFileBound, AFileOverTheBoundIsLeftAsItIsAndReadsAsTheDefaults) {
  TTempFolder folder;
  const std::string bound = std::to_string(TIniFile::kMaxFileSize);
  const std::string refused = ": it is left as it is, and the recorder runs with its default "
                              "settings.";
  const TBoundCase cases[] = {
      // 100 MB of random bytes, but only its first kilobytes on the disk.
      {"100 MB",
       [](const std::string& AName) {
         WriteRandom(AName, 4096);
         fs::resize_file(AName, 100'000'000);
       },
       "holds 100000000 bytes, more than the " + bound + " a settings file may hold" + refused,
       false},
      {"one byte over",
       [](const std::string& AName) {
         WriteRandom(AName, 4096);
         fs::resize_file(AName, TIniFile::kMaxFileSize + 1);
       },
       "holds " + std::to_string(TIniFile::kMaxFileSize + 1) + " bytes, more than the " + bound +
           " a settings file may hold" + refused,
       false},
      {"a link to /dev/zero",
       [](const std::string& AName) { fs::create_symlink("/dev/zero", AName); },
       "is not a regular file" + refused, false},
      {"a pipe nobody writes to",
       [](const std::string& AName) { ASSERT_EQ(mkfifo(AName.c_str(), 0600), 0); },
       "is not a regular file" + refused, false},
      // Within the bound a file is read, and quickly, however many keys it holds.
      {"the bound of keys",
       [](const std::string& AName) { WriteKeys(AName, TIniFile::kMaxFileSize); }, "", true},
      // Random bytes read as one 8-bit code page would be written back as
      // UTF-8 over the bound: it is read, and left as it is.
      {"the bound of random bytes",
       [](const std::string& AName) { WriteRandom(AName, TIniFile::kMaxFileSize); }, "", false},
  };
  int index = 0;
  for (const TBoundCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = folder.File("vexmora" + std::to_string(index++) + ".ini");
    c.Make(name);
    const std::string before = Fingerprint(name);
    EXPECT_EQ(TIniFile::Refusal(name),
              c.Reason.empty() ? "" : "The settings file " + name + " " + c.Reason);
    const bool used = c.Writable;
    const TChildRun run = InChild(
        [&] {
          TIniFile ini(name);
          for (int i = 0; i < 45; ++i)
            if (ini.ReadString("settings", "left", "10") != "10") return false;
          // A refused file is not written; one within the bound is.
          return ini.WriteString("settings", "left", "20") == used &&
                 ini.ReadString("settings", "left", "10") == (used ? "20" : "10");
        },
        20s);
    EXPECT_TRUE(run.Exited) << run.How;
    // The child of a small test program: a few megabytes of its own, and
    // the bound's worth of text a few times over.
    EXPECT_LT(run.PeakKiB, 48 * 1024) << "peak memory";
    EXPECT_LT(run.CpuSeconds, 5.0) << "processor time";
    if (!used) {
      EXPECT_EQ(Fingerprint(name), before) << "the file is left as it is";
    }
  }
}

} // namespace
