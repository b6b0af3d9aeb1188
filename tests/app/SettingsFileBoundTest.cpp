// The settings file is bounded in characters: a file over the bound, or a
// name that is no regular file, is refused with one reason, reads as the
// defaults, is never written, and costs next to nothing however large it
// is; a file within the bound stays writable, whatever its code page, and a
// write that would take it past the bound is refused with its reason. Each
// case runs in a child process doing what the window does with the file
// (46 reads, as many as the window and one Start make, and a write), so
// that its peak memory and processor time are its own and a hang or an
// abort is seen.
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
  // The key "accents" of section "other" before and after the write.
  std::string Accents = "";
};

// A settings file of keys in one section, the key "left" not among them,
// of at most ASize characters.
void WriteKeys(const std::string& AName, size_t ASize) {
  std::ofstream out(AName, std::ios::binary);
  out << "[settings]\n";
  for (size_t i = 0; static_cast<size_t>(out.tellp()) + 32 < ASize; ++i)
    out << "key" << i << "=value " << i << "\n";
}

// Keys and then a line of padding: exactly AChars characters.
void WriteCharacters(const std::string& AName, size_t AChars) {
  WriteKeys(AName, AChars);
  std::ofstream(AName, std::ios::app)
      << std::string(AChars - 1 - fs::file_size(AName), 'x') << "\n";
}

// A settings file of AChars characters in the single-byte code page, nearly
// all of them letters that take two bytes of UTF-8.
void WriteAccented(const std::string& AName, size_t AChars) {
  std::ofstream out(AName, std::ios::binary);
  out << "[other]\n";
  for (size_t i = 0; static_cast<size_t>(out.tellp()) + 300 < AChars; ++i)
    out << "k" << i << "=" << std::string(280, '\xE9') << "\n";
  out << "accents=\xE9\xE8\xE0\xFC\n";
}

TEST(SettingsFileBound, AFileOverTheBoundIsLeftAsItIsAndReadsAsTheDefaults) {
  TTempFolder folder;
  const std::string bound = std::to_string(TIniFile::kMaxCharacters);
  const std::string refused = ": it is left as it is, and the recorder runs with its default "
                              "settings.";
  const TBoundCase cases[] = {
      // 100 MB of random bytes, but only its first kilobytes on the disk.
      {"100 MB",
       [](const std::string& AName) {
         WriteRandom(AName, 4096);
         fs::resize_file(AName, 100'000'000);
       },
       "holds 100000000 bytes, more than the " + bound + " characters a settings file may hold" +
           refused,
       false},
      // More bytes than that many characters take even as UTF-8.
      {"one byte over the most the characters take",
       [](const std::string& AName) {
         WriteRandom(AName, 4096);
         fs::resize_file(AName, TIniFile::kMaxFileBytes + 1);
       },
       "holds " + std::to_string(TIniFile::kMaxFileBytes + 1) + " bytes, more than the " + bound +
           " characters a settings file may hold" + refused,
       false},
      {"one character over",
       [](const std::string& AName) { WriteCharacters(AName, TIniFile::kMaxCharacters + 1); },
       "holds " + std::to_string(TIniFile::kMaxCharacters + 1) + " characters, more than the " +
           bound + " a settings file may hold" + refused,
       false},
      {"a link to /dev/zero",
       [](const std::string& AName) { fs::create_symlink("/dev/zero", AName); },
       "is not a regular file" + refused, false},
      {"a pipe nobody writes to",
       [](const std::string& AName) { ASSERT_EQ(mkfifo(AName.c_str(), 0600), 0); },
       "is not a regular file" + refused, false},
      // Within the bound a file is read, and quickly, however many keys it holds.
      {"the bound of keys",
       [](const std::string& AName) { WriteKeys(AName, TIniFile::kMaxCharacters); }, "", true},
      // Written back as UTF-8 (1.2 MB), it stays within the bound: once it
      // was taken at start and then every write failed.
      {"600 KB in the single-byte code page",
       [](const std::string& AName) { WriteAccented(AName, 600'000); }, "", true,
       "\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xBC"},
      {"random bytes, taken as the single-byte code page",
       [](const std::string& AName) { WriteRandom(AName, 900'000); }, "", true},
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
          // A refused file is not written; one within the bound is, and
          // keeps what it held.
          return ini.ReadString("other", "accents", "") == c.Accents &&
                 ini.WriteString("settings", "left", "20") == used &&
                 ini.ReadString("settings", "left", "10") == (used ? "20" : "10") &&
                 ini.ReadString("other", "accents", "") == c.Accents;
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

// A write that would take the file past its bound leaves it as it is and
// says why, naming the file and the key; a change that keeps it within the
// bound goes through.
TEST(SettingsFileBound, AWriteThatWouldPassTheBoundIsRefusedWithItsReason) {
  TTempFolder folder;
  const std::string name = folder.File("vexmora.ini");
  WriteCharacters(name, TIniFile::kMaxCharacters - 4);
  const std::string before = Fingerprint(name);
  std::vector<std::string> told;
  TIniFile ini(name, [&](const TIniFile::TWriteRefusal& ARefusal) {
    told.push_back(ARefusal.Message);
    EXPECT_EQ(ARefusal.Section, "settings");
    EXPECT_EQ(ARefusal.Key, "left");
    EXPECT_EQ(ARefusal.Reason, "the settings file " + name +
                                   " would hold 1048580 characters, more than the 1048576 a "
                                   "settings file may hold");
  });
  EXPECT_FALSE(ini.WriteString("settings", "left", "20"));
  EXPECT_EQ(told, std::vector<std::string>{
                      "The settings file " + name +
                      " cannot take the change of \"left\" in [settings]: it would hold 1048580 "
                      "characters, more than the 1048576 a settings file may hold. Changes that "
                      "make it larger are not saved."});
  EXPECT_EQ(Fingerprint(name), before) << "the file is left as it is";
  EXPECT_EQ(ini.ReadString("settings", "left", "10"), "10");
  // "value 0" becomes "0": within the bound.
  EXPECT_TRUE(ini.WriteString("settings", "key0", "0"));
  EXPECT_EQ(ini.ReadString("settings", "key0", ""), "0");
  EXPECT_EQ(told.size(), 1u);
}

} // namespace
