// A paused recording is on the disk: while the task waits in its pause, the
// file already holds what was recorded up to the Pause (a copy of it taken
// then is what a crash would leave), although libx264 holds a second of
// pictures in its look-ahead and threads; and after the Resume the
// recording goes on as before, every picture decoding and following the
// screen.
#include "CaptureTestSupport.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kRate = 15;
// The screen counts about a picture at a time, in 64 colours: 50 counts in
// the test's 3.5 s.
constexpr auto kTick = 70ms;
// What may be missing of what was recorded before the Pause.
constexpr double kMissing = 0.6;

std::vector<int> Counts(const std::string& AFile) {
  std::vector<int> counts;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) { counts.push_back(CountOf(AFrame)); });
  return counts;
}

class PauseOnDisk : public TLoggedCaptureTest, public testing::WithParamInterface<const char*> {};

TEST_P(PauseOnDisk, HoldsWhatCameBeforeThePauseAndGoesOnAfterIt) {
  const std::string extension = GetParam();
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, 160, 120, kTick);
  const std::string file = Folder.File("paused." + extension);
  const std::string copy = Folder.File("copy." + extension);
  TTaskRun run;
  ASSERT_TRUE(run.Add("video=0", RecorderInput(160, 120, kRate), file,
                      WithSize(RecorderContainer(extension).Options, 160, 120)))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  screen.Start();
  TTaskRun::Serve(1500ms);
  // The count on the screen before the Pause was asked for.
  const int beforePause = screen.CountAt(TClock::now());
  run.Encoder.Pause();
  TTaskRun::Serve(1000ms);
  std::filesystem::copy_file(file, copy);
  const int beforeResume = screen.CountAt(TClock::now());
  run.Encoder.Resume();
  TTaskRun::Serve(1000ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  const std::vector<int> kept = Counts(copy);
  ASSERT_FALSE(kept.empty()) << "nothing recorded before the Pause is on the disk";
  EXPECT_GE(kept.back(), beforePause - static_cast<int>(kMissing / 0.070))
      << "the file ends with count " << kept.back() << " during the pause; the screen showed "
      << beforePause << " before it";

  const std::vector<int> counts = Counts(file);
  EXPECT_EQ(static_cast<int64_t>(counts.size()), ProbeFile(file).Find(AVMEDIA_TYPE_VIDEO)->Packets)
      << "every picture decodes";
  int after = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    ASSERT_NE(counts[i], -1) << "picture " << i << " shows no count";
    if (i > 0) {
      EXPECT_GE(counts[i], counts[i - 1]) << "picture " << i;
    }
    after += counts[i] >= beforeResume;
  }
  // A second after the Resume, at 15 pictures a second.
  EXPECT_GE(after, kRate / 2) << "the recording did not go on after the pause";
}

INSTANTIATE_TEST_SUITE_P(Containers, PauseOnDisk, testing::Values("mkv", "webm", "avi"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

} // namespace
