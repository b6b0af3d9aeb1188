// A finishing held up (a disk that stops answering, stood in for by a
// library preloaded into the copy of the program). A Stop leaves the window
// answering the window manager throughout; past the bound it tells that the
// disk does not answer, and a close then ends the program at once. Every
// road to the end (a signal, the window's close, the session's end) ends it
// at the bound; further signals do not end it until the fourth, which ends
// it at once. A signal's end is the first signal's default action, the
// others' status 1; what was written before the hold plays.
#include "AppTestSupport.h"
#include "CountingRegion.h"
#include "EndSignals.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "ProgramCopy.h"
#include "TestSessionManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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
  // Pings AProgram while it runs, each answered within a second, until it
  // has ended (false: it ran on past ALimit) or AUntil holds.
  bool AnswersUntilItEnds(TProgramCopy& AProgram, std::chrono::milliseconds ALimit, int& AStatus,
                          const std::function<bool()>& AUntil = {});
  // Agrees to the close question the copy shows.
  static bool Agree(TProgramCopy& AProgram);

  TTempFolder Folder;
  TCountingRegion Screen{kLeft, kTop, kWidth, kHeight};
  std::optional<TTestSessionManager> Session;
};

bool HeldFinishing::AnswersUntilItEnds(TProgramCopy& AProgram, std::chrono::milliseconds ALimit,
                                       int& AStatus, const std::function<bool()>& AUntil) {
  const auto until = TClock::now() + ALimit;
  while (!AProgram.WaitEnd(100ms, AStatus)) {
    if (AUntil && AUntil()) return true;
    if (TClock::now() > until) return false;
    // A program that ends as it is asked gives no answer.
    const bool answered = AProgram.Answers(1s);
    EXPECT_TRUE(answered || AProgram.WaitEnd(500ms, AStatus))
        << "the window gave no answer within a second";
    if (!answered) return true;
  }
  return true;
}

bool HeldFinishing::Agree(TProgramCopy& AProgram) {
  // The question is the newest box; Return takes its Yes.
  return AProgram.PressIn("Warning", "Return");
}

std::unique_ptr<TProgramCopy> HeldFinishing::RecordAndHold() {
  const std::string videos = Folder.File("videos");
  Screen.show();
  std::vector<std::string> environment{"LD_PRELOAD=" + ProgramFolder() + "/holdwrites.so",
                                       "VEXMORA_HOLD_WRITES=" + Folder.File("hold"),
                                       "VEXMORA_HOLD_FOLDER=" + videos};
  if (Session) environment.push_back(Session->Environment());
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
      environment);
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

TEST_F(HeldFinishing, AStopLeavesTheWindowAnsweringTellsTheDiskAndACloseThenEndsIt) {
  const std::unique_ptr<TProgramCopy> program = RecordAndHold();
  ASSERT_TRUE(program) << "the recording did not begin";
  const auto stopped = TClock::now();
  ASSERT_TRUE(PressKey("F11"));
  const std::chrono::seconds bound(TEndSignals::kFinishSeconds);
  int status = 0;
  ASSERT_TRUE(AnswersUntilItEnds(*program, bound + 5s, status, [&] {
    return program->CountWindows("Warning") > 0;
  })) << "nothing told that the disk does not answer";
  ASSERT_EQ(program->CountWindows("Warning"), 1) << "the program ended";
  const auto told = TClock::now() - stopped;
  EXPECT_GE(told, bound - 500ms);
  EXPECT_LE(told, bound + 2s);
  // The message waits for nobody: the window takes a close, and the close
  // agreed to ends the program at once.
  program->AskToClose();
  ASSERT_TRUE(WaitFor([&] { return program->CountWindows("Warning") == 2; }, 10s))
      << "no close question";
  const auto agreed = TClock::now();
  ASSERT_TRUE(Agree(*program));
  ASSERT_TRUE(program->WaitEnd(10s, status)) << "the close did not end it";
  EXPECT_LE(TClock::now() - agreed, 2s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << "not ended by the bound: status " << status;
  fs::remove(Folder.File("hold"));
  ExpectWhatWasWrittenPlays();
}

// The roads to the end besides a signal: the window's close (agreed to)
// and the session's end, its work saved as far as the disk let it.
enum class TRoad { Close, Session };

// Shown in the test's name.
void PrintTo(TRoad ARoad, std::ostream* AOut) {
  *AOut << (ARoad == TRoad::Close ? "Close" : "Session");
}

class HeldEnd : public HeldFinishing, public testing::WithParamInterface<TRoad> {};

TEST_P(HeldEnd, EndsAtTheBoundAnsweringMeanwhile) {
  if (GetParam() == TRoad::Session) {
    Session.emplace();
    ASSERT_FALSE(Session->Environment().empty()) << "no session manager";
  }
  const std::unique_ptr<TProgramCopy> program = RecordAndHold();
  ASSERT_TRUE(program) << "the recording did not begin";
  const std::chrono::seconds bound(TEndSignals::kFinishSeconds);
  int status = 0;
  TClock::time_point asked;
  if (GetParam() == TRoad::Close) {
    program->AskToClose();
    ASSERT_TRUE(program->ShowsWindow("Warning")) << "no close question";
    asked = TClock::now();
    ASSERT_TRUE(Agree(*program));
  } else {
    ASSERT_TRUE(Session->Registered()) << "the program did not join the session";
    asked = TClock::now();
    Session->AskToSave();
    // The work is saved as far as the disk lets it, within the bound.
    ASSERT_TRUE(AnswersUntilItEnds(*program, bound + 5s, status, [&] { return Session->Saved(); }));
    ASSERT_TRUE(Session->Saved()) << "the program ended before it answered";
    EXPECT_GE(TClock::now() - asked, bound - 500ms) << "saved before the recording was finished";
    EXPECT_LE(TClock::now() - asked, bound + 2s);
    asked = TClock::now();
    Session->Die();
    ASSERT_TRUE(program->WaitEnd(10s, status)) << "the session's end did not end it";
    EXPECT_LE(TClock::now() - asked, 2s) << "past the bound, the end waited again";
  }
  if (GetParam() == TRoad::Close) {
    ASSERT_TRUE(AnswersUntilItEnds(*program, bound + 10s, status)) << "the bound did not end it";
    const auto took = TClock::now() - asked;
    EXPECT_GE(took, bound - 500ms);
    EXPECT_LE(took, bound + 2s);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << "not ended by the bound: status " << status;
  fs::remove(Folder.File("hold"));
  ExpectWhatWasWrittenPlays();
}

INSTANTIATE_TEST_SUITE_P(Roads, HeldEnd, testing::Values(TRoad::Close, TRoad::Session),
                         [](const testing::TestParamInfo<TRoad>& AInfo) {
                           return testing::PrintToString(AInfo.param);
                         });

} // namespace
