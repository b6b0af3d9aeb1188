// A stretch of slots in which the device took no picture, while the loop
// keeps up: the slots are filled with copies of the picture taken before
// them, and the picture taken after them shows only from its own slot on,
// never before it was taken. The device's pause flag makes the stretch; the
// screen changes its count while the device takes nothing.
#include "CaptureTestSupport.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "PauseFlags.h"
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
  const auto flag = std::make_shared<std::atomic<int32_t>>(0);
  const int32_t handle = RegisterCapturePauseFlag(flag);
  struct TUnregister {
    int32_t Handle;
    ~TUnregister() { UnregisterCapturePauseFlag(Handle); }
  } unregister{handle};
  const std::string input =
      RecorderInput(160, 120, kRate, "", "0") + " -pause_pointer " + std::to_string(handle);
  const std::string file = Folder.File("gap." + extension);
  TTaskRun run;
  ASSERT_TRUE(run.Add("video=0", input, file, WithSize(container.Options, 160, 120))) << run.Error;
  ASSERT_TRUE(StartRecording(run));
  const int64_t started = DeviceStartTime(run);
  TTaskRun::Serve(500ms);
  // The device takes nothing from here on (a grab under way is answered
  // within a slot). Then the screen shows a new count, which the device
  // takes from the first slot after it goes on.
  *flag = 1;
  TTaskRun::Serve(150ms);
  screen.Fill(CountColour(1));
  TTaskRun::Serve(400ms);
  const int64_t resumed = AV.av_gettime_relative();
  *flag = 0;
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
  for (size_t i = 0; i < counts.size(); ++i) {
    const auto [time, count] = counts[i];
    SCOPED_TRACE("picture " + std::to_string(i) + " at " + std::to_string(time) + " s");
    EXPECT_TRUE(count == 0 || count == 1) << "a count the screen showed: " << count;
    if (count == 1 && firstNew < 0) firstNew = time;
    if (i > 0) {
      EXPECT_NEAR(time - counts[i - 1].first, kFrame, 1e-3) << "a picture in every slot";
      EXPECT_GE(count, counts[i - 1].second) << "the counts in the order they were shown";
    }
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
