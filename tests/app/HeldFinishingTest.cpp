// A finishing held up (a disk that stops answering, stood in for by a
// library preloaded into the copy of the program): further signals do not
// end the program until the fourth, which ends it at once, and a finishing
// held up for good is ended at its bound; either way it ends by the first
// signal's default action, and what was written before plays.
#include "AppTestSupport.h"
#include "CountingRegion.h"
#include "EndSignals.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "ProgramCopy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kLeft = 1400, kTop = 700, kWidth = 320, kHeight = 240;

// A recording (flv: written as it comes) of the counting region in a copy
// whose writes into its videos folder wait while the file "hold" exists: a
// finishing held up.
class HeldFinishing : public testing::Test {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  // The copy, recording for a second; the hold begins.
  std::unique_ptr<TProgramCopy> RecordAndHold();
  // What the copy wrote before the hold plays.
  void ExpectWhatWasWrittenPlays() const;

  TTempFolder Folder;
  TCountingRegion Screen{kLeft, kTop, kWidth, kHeight};
};

std::unique_ptr<TProgramCopy> HeldFinishing::RecordAndHold() {
  const std::string videos = Folder.File("videos");
  Screen.show();
  auto program = std::make_unique<TProgramCopy>(
      Folder.File("program"), videos,
      [&](TIniFile& AIni) {
        AIni.WriteBool("settings", "recordwithaudio", false);
        AIni.WriteInteger("settings", "format", 2);
        AIni.WriteString("settings", "left", std::to_string(kLeft));
        AIni.WriteString("settings", "top", std::to_string(kTop));
        AIni.WriteString("settings", "width", std::to_string(kWidth));
        AIni.WriteString("settings", "height", std::to_string(kHeight));
      },
      std::vector<std::string>{"LD_PRELOAD=" + ProgramFolder() + "/holdwrites.so",
                               "VEXMORA_HOLD_WRITES=" + Folder.File("hold"),
                               "VEXMORA_HOLD_FOLDER=" + videos});
  if (!program->Shown() || !PressKey("F9") || !program->Answers() || FilesIn(videos).empty())
    return nullptr;
  Screen.Start();
  Serve(1000ms);
  std::ofstream(Folder.File("hold")) << "held\n";
  return program;
}

void HeldFinishing::ExpectWhatWasWrittenPlays() const {
  const std::vector<fs::path> files = FilesIn(Folder.File("videos"));
  ASSERT_EQ(files.size(), 1u);
  ASSERT_FALSE(CountedPictures(files[0].string()).empty()) << "what was written is lost";
}

TEST_F(HeldFinishing, TheFourthSignalEndsItAtOnce) {
  const std::unique_ptr<TProgramCopy> program = RecordAndHold();
  ASSERT_TRUE(program) << "the recording did not begin";
  int status = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    program->Signal(signal);
    // A signal that ends the program does so at once: not then.
    ASSERT_FALSE(program->WaitEnd(300ms, status)) << "ended by a signal before the fourth";
  }
  // Another signal than the first: the end is still the first's.
  const auto fourth = TClock::now();
  program->Signal(SIGINT);
  ASSERT_TRUE(program->WaitEnd(5s, status)) << "the fourth signal did not end it";
  EXPECT_LE(TClock::now() - fourth, 1s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "not ended by the first signal's default action: status " << status;
  fs::remove(Folder.File("hold"));
  ExpectWhatWasWrittenPlays();
}

TEST_F(HeldFinishing, EndsAtItsBound) {
  const std::unique_ptr<TProgramCopy> program = RecordAndHold();
  ASSERT_TRUE(program) << "the recording did not begin";
  const auto first = TClock::now();
  program->Signal(SIGHUP);
  int status = 0;
  const std::chrono::seconds bound(TEndSignals::kFinishSeconds);
  ASSERT_TRUE(program->WaitEnd(bound + 10s, status)) << "the bound did not end it";
  const auto took = TClock::now() - first;
  EXPECT_GE(took, bound - 500ms);
  EXPECT_LE(took, bound + 2s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
      << "not ended by the signal's default action: status " << status;
  fs::remove(Folder.File("hold"));
  ExpectWhatWasWrittenPlays();
}

} // namespace
