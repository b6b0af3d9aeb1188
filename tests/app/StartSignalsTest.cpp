// The signals as the program finds them when it starts, on the real program
// started as a second process: a signal ignored by whoever started it
// (nohup, a script's background job) stays ignored, and a signal that came
// while the program was still being made is served once its window is.
#include "AppTestSupport.h"
#include "CountingRegion.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "ProgramCopy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kLeft = 1400, kTop = 700, kWidth = 320, kHeight = 240;

// ASignals ignored in this process while it lives, as nohup or a shell's
// background job leaves them to the program it starts.
class TIgnoredSignals {
public:
  explicit TIgnoredSignals(const std::vector<int>& ASignals) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal : ASignals)
      sigaction(signal, &ignore, &FOld[signal]);
  }
  ~TIgnoredSignals() {
    for (const auto& [signal, old] : FOld)
      sigaction(signal, &old, nullptr);
  }
  TIgnoredSignals(const TIgnoredSignals&) = delete;
  TIgnoredSignals& operator=(const TIgnoredSignals&) = delete;

private:
  std::map<int, struct sigaction> FOld;
};

struct TIgnoredCase {
  const char* Name;
  std::vector<int> Ignored; // when the program starts
  int Ender;                // a signal not ignored, which ends it
};

// Shown in the test's name.
void PrintTo(const TIgnoredCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

class IgnoredSignals : public testing::TestWithParam<TIgnoredCase> {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  TTempFolder Folder;
  TCountingRegion Screen{kLeft, kTop, kWidth, kHeight};
};

// The ignored signals leave the recording running; its own Stop then
// finishes the file, and a signal the program was left to handle still
// ends it as it ends it always.
TEST_P(IgnoredSignals, StayIgnoredAndTheRecordingRunsOn) {
  const TIgnoredCase& c = GetParam();
  const std::string videos = Folder.File("videos");
  Screen.show();
  std::unique_ptr<TProgramCopy> program;
  {
    const TIgnoredSignals ignored(c.Ignored);
    program = std::make_unique<TProgramCopy>(Folder.File("program"), videos, [](TIniFile& AIni) {
      WriteRegionRecording(AIni, 4, kLeft, kTop, kWidth, kHeight);
    });
  }
  ASSERT_TRUE(program->Shown());
  ASSERT_TRUE(PressKey("F9") && program->Answers());
  ASSERT_EQ(FilesIn(videos).size(), 1u) << "F9 started no recording";
  Screen.Start();
  Serve(500ms);
  int status = 0;
  for (const int signal : c.Ignored) {
    program->Signal(signal);
    ASSERT_FALSE(program->WaitEnd(300ms, status)) << "ended by signal " << signal;
    ASSERT_TRUE(program->Answers());
  }
  // Recorded on past the signals, to the Stop.
  Serve(1000ms);
  const int first = Screen.Count();
  ASSERT_TRUE(PressKey("F11") && program->Answers());
  const int last = Screen.Count();
  // The signal the program handles comes a second after the Stop: the
  // recording must end at the Stop, and the program quit once it is whole.
  Serve(1000ms);
  const auto asked = TClock::now();
  program->Signal(c.Ender);
  ASSERT_TRUE(program->WaitEnd(20s, status)) << "the program did not end";
  EXPECT_LE(TClock::now() - asked, 2s) << "it ended late";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "it did not quit by itself: status " << status;
  const std::vector<fs::path> files = FilesIn(videos);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(EndsWithCounts(files[0].string(), first, last));
}

INSTANTIATE_TEST_SUITE_P(Starts, IgnoredSignals,
                         testing::Values(TIgnoredCase{"Nohup", {SIGHUP}, SIGTERM},
                                         TIgnoredCase{"BackgroundJob", {SIGHUP, SIGINT}, SIGTERM},
                                         TIgnoredCase{"TermToo", {SIGTERM, SIGHUP}, SIGINT}),
                         [](const testing::TestParamInfo<TIgnoredCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// A signal that comes while the program is being made (here while it shows
// the box that its keyboard hook's library cannot be loaded, before its
// window exists) ends it once the window is made: it quits by itself, not
// by the signal's bound ten seconds on.
TEST(StartUp, ASignalBeforeTheWindowIsMadeIsServedOnceItIs) {
  LoadLibAVForTest();
  const TTempFolder folder;
  const std::string videos = folder.File("videos");
  TProgramCopy program(folder.File("program"), videos, [&](TIniFile& AIni) {
    AIni.WriteBool("settings", "recordwithaudio", false);
    const std::string hook = folder.File("program/keyboardhook.so");
    fs::remove(hook);
    std::ofstream(hook) << "no library\n";
  });
  ASSERT_TRUE(program.ShowsWindow("Error")) << "no box at the start";
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.Answers());
  ASSERT_TRUE(program.AskToClose("Error"));
  const auto closed = TClock::now();
  int status = 0;
  ASSERT_TRUE(program.WaitEnd(20s, status)) << "the program did not end";
  EXPECT_LE(TClock::now() - closed, 2s) << "the signal was not served";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "it did not quit by itself: status " << status;
  EXPECT_TRUE(FilesIn(videos).empty());
}

} // namespace
