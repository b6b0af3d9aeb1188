// A stretch of slots in which the device took no picture, while the loop
// keeps up: the slots are filled with copies of the picture taken before
// them, and the picture taken after them shows only from its own slot on,
// never before it was taken. The device's pause flag makes the stretch; the
// screen changes its count while the device takes nothing. A loop that a
// busy machine holds up falls behind the screen and leaves the slots of the
// pictures it leaves out as time.
#include "CaptureTestSupport.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RealTimeTimeline.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 15;
constexpr double kFrame = 1.0 / kRate;

// The count each decoded picture of AFile shows, with its time (seconds).
std::vector<std::pair<double, int>> CountsInTime(const std::string& AFile) {
  std::vector<std::pair<double, int>> counts;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) {
    counts.emplace_back(AFrame.pts * av_q2d(AFrame.time_base), CountOf(AFrame));
  });
  return counts;
}

class HeldCopies : public TLoggedCaptureTest, public testing::WithParamInterface<const char*> {};

TEST_P(HeldCopies, FillAGapWithThePictureBeforeItAndShowTheNextOnlyFromItsOwnSlot) {
  const std::string extension = GetParam();
  const TRecorderContainer& container = RecorderContainer(extension);
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TColourWindow screen(display, 0, 0, 160, 120, CountColour(0));
  TRegisteredPauseFlag flag;
  const std::string input = RecorderInput(160, 120, kRate, "", "0") + flag.Option();
  const std::string file = Folder.File("gap." + extension);
  TTaskRun run;
  // How late the loop took the first picture after the gap, behind when it
  // was taken (microseconds).
  std::atomic<int64_t> lateAfterGap{-1};
  run.Encoder.OnVideoInputHook = [&](TCustomEncoder*, PHookInfo AInfo) {
    if (lateAfterGap < 0 && CountOf(*AInfo->Bitmap) == 1)
      lateAfterGap = AV.av_gettime_relative() - DeviceStartTime(run) - AInfo->PTS;
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoInputHook = true;
  ASSERT_TRUE(run.Add("video=0", input, file, WithSize(container.Options, 160, 120), &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  const int64_t started = DeviceStartTime(run);
  TTaskRun::Serve(500ms);
  // The device takes nothing from here on (a grab under way is answered
  // within a slot). Then the screen shows a new count, which the device
  // takes from the first slot after it goes on.
  flag.Set(true);
  TTaskRun::Serve(150ms);
  screen.Fill(CountColour(1));
  TTaskRun::Serve(400ms);
  const int64_t resumed = AV.av_gettime_relative();
  flag.Set(false);
  TTaskRun::Serve(500ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  const std::vector<std::pair<double, int>> counts = CountsInTime(file);
  ASSERT_FALSE(counts.empty());
  // The slot the device went on in: no picture before it was taken then.
  const double resumedAt = (resumed - started) / 1e6;
  const double firstTaken = std::floor(resumedAt / kFrame) * kFrame;
  double firstNew = -1;
  int64_t leftOut = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    const auto [time, count] = counts[i];
    SCOPED_TRACE("picture " + std::to_string(i) + " at " + std::to_string(time) + " s");
    EXPECT_TRUE(count == 0 || count == 1) << "a count the screen showed: " << count;
    if (count == 1 && firstNew < 0) firstNew = time;
    if (i > 0) {
      const double slots = (time - counts[i - 1].first) / kFrame;
      EXPECT_NEAR(slots, std::round(slots), 0.02) << "a picture off the grid";
      EXPECT_GE(slots, 0.98) << "two pictures in one slot";
      leftOut += std::max<int64_t>(std::llround(slots) - 1, 0);
      EXPECT_GE(count, counts[i - 1].second) << "the counts in the order they were shown";
    }
  }
  // A loop that keeps up fills the gap with copies. One behind the screen
  // (a busy machine held it up) by more than the engine allows for copies
  // leaves the gap as time, and the slots of pictures it left out to take
  // the newest; the loop is judged behind here from half that lateness on,
  // since it took the picture a moment before the copies are judged.
  ASSERT_GE(lateAfterGap, 0) << "the picture after the gap did not reach the loop";
  if (lateAfterGap < TRealTimeTimeline::kCopyLag / 2) {
    EXPECT_LE(leftOut, run.Encoder.Task(0)->DropFrames)
        << "slots left as time while the loop kept up (" << lateAfterGap / 1000
        << " ms behind the picture after the gap)";
  }
  ASSERT_GE(firstNew, 0) << "the picture taken after the gap is missing";
  EXPECT_GE(firstNew, firstTaken - 1e-3)
      << "the new picture shows before the device went on (at " << resumedAt
      << " s): the gap was filled with it instead of the one before";
  EXPECT_LE(firstNew, resumedAt + 2 * kFrame) << "the new picture comes late";
}

INSTANTIATE_TEST_SUITE_P(Containers, HeldCopies, testing::Values("mp4", "mkv"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

} // namespace
