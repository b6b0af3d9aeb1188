// What a recording writes is on the disk as it goes: a recording of a quiet
// screen in a copy of the program killed by SIGKILL (as a crash or a power
// cut ends it) after 6 s keeps all but its last two seconds, in the
// containers that can be read while they are written; one of a counting
// screen killed 8 s into a pause keeps all but at most 0.6 s of what was
// recorded before the Pause.
#include "AppTestSupport.h"
#include "CountingRegion.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "MediaProbe.h"
#include "ProgramCopy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kLeft = 100, kTop = 100, kWidth = 600, kHeight = 320;

struct TKilledCase {
  const char* Name;
  int Format; // the container's place in the list
};

// Shown in the test's name.
void PrintTo(const TKilledCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

// The one file in AFolder, or empty.
std::string OnlyFile(const std::string& AFolder) {
  const std::vector<fs::path> files = FilesIn(AFolder);
  return files.size() == 1 ? files[0].string() : std::string();
}

class KilledRecording : public testing::TestWithParam<TKilledCase> {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  std::string Videos() const { return Folder.File("videos"); }
  // A copy of the program recording the region in the row's container
  // without sound, started with F9; null (the failure told) when no
  // recording is under way.
  std::unique_ptr<TProgramCopy> StartRecording() {
    auto program =
        std::make_unique<TProgramCopy>(Folder.File("program"), Videos(), [](TIniFile& AIni) {
          WriteRegionRecording(AIni, GetParam().Format, kLeft, kTop, kWidth, kHeight);
        });
    // Start has run once the copy answers: the recording is under way.
    if (!program->Shown() || !PressKey("F9") || !program->Answers()) {
      ADD_FAILURE() << "the copy of the program did not take F9";
      return nullptr;
    }
    if (OnlyFile(Videos()).empty()) {
      ADD_FAILURE() << "F9 started no recording";
      return nullptr;
    }
    return program;
  }
  TTempFolder Folder;
};

TEST_P(KilledRecording, KeepsAllButItsLastTwoSeconds) {
  // A quiet screen: a region that shows one colour, which codes to a few
  // bytes a picture.
  TCountingRegion screen(kLeft, kTop, kWidth, kHeight);
  screen.show();
  const auto program = StartRecording();
  ASSERT_TRUE(program);
  Serve(6s);
  program->Signal(SIGKILL);
  int status = 0;
  ASSERT_TRUE(program->WaitEnd(5s, status));

  std::vector<double> times;
  ForEachVideoPicture(OnlyFile(Videos()), [&](const AVFrame& AFrame) {
    times.push_back(static_cast<double>(AFrame.best_effort_timestamp) * av_q2d(AFrame.time_base));
  });
  ASSERT_FALSE(times.empty()) << "nothing of the recording is on the disk";
  EXPECT_GE(times.back() - times.front(), 4.0)
      << "more than its last two seconds are lost: " << times.back() - times.front() << " s kept";
}

// A pause holds nothing back: 5 s of a screen that counts a frame interval at
// a time, Pause, and SIGKILL 8 s later. The last picture that decodes shows
// what the screen showed at most 0.6 s before the Pause.
class KilledPause : public KilledRecording {};

TEST_P(KilledPause, KeepsWhatWasRecordedBeforeThePause) {
  constexpr double kMissing = 0.6; // seconds of what was recorded before the Pause
  TCountingRegion screen(kLeft, kTop, kWidth, kHeight);
  screen.show();
  const auto program = StartRecording();
  ASSERT_TRUE(program);
  screen.Start();
  Serve(5s);
  // The count on the screen before the Pause was asked for: the Pause comes
  // after it.
  const int beforePause = screen.Count();
  ASSERT_TRUE(PressKey("alt+p"));
  ASSERT_TRUE(program->Answers());
  Serve(8s);
  program->Signal(SIGKILL);
  int status = 0;
  ASSERT_TRUE(program->WaitEnd(5s, status));

  const std::vector<TCountedPicture> pictures = CountedPictures(OnlyFile(Videos()));
  ASSERT_FALSE(pictures.empty()) << "nothing of the recording is on the disk";
  const int last = pictures.back().Count;
  ASSERT_GE(last, 0) << "the last picture shows no count";
  EXPECT_GE(screen.ShownAt(last), screen.ShownAt(beforePause) - kMissing)
      << "the file ends with count " << last << ", shown "
      << screen.ShownAt(beforePause) - screen.ShownAt(last) << " s before count " << beforePause
      << ", which the screen showed before the Pause";
}

INSTANTIATE_TEST_SUITE_P(Containers, KilledPause,
                         testing::Values(TKilledCase{"mkv", 4}, TKilledCase{"webm", 6},
                                         TKilledCase{"flv", 2}, TKilledCase{"swf", 1},
                                         TKilledCase{"wmv", 3}, TKilledCase{"avi", 5}),
                         [](const testing::TestParamInfo<TKilledCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

INSTANTIATE_TEST_SUITE_P(Containers, KilledRecording,
                         testing::Values(TKilledCase{"mkv", 4}, TKilledCase{"webm", 6},
                                         TKilledCase{"flv", 2}),
                         [](const testing::TestParamInfo<TKilledCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

} // namespace
