// The sound of a long recording: the device bounds the sound it holds for a
// reader that falls behind ("-rtbufsize", ten times over), and what the
// reader takes frees that room again, so the sound goes on to the stop
// however much was recorded before. With the default bound that is three
// minutes of CD sound; here the bound is made small enough to be passed in
// a second and a half of the tone device's sound, whose every sample says
// where it was taken.
#include "AlsaTestConfig.h"
#include "CaptureDevice.h"
#include "CaptureTestSupport.h"
#include "GDICapture.h"
#include "LibAVOwners.h"
#include "MediaFiles.h"
#include "RoadTestSupport.h"
#include "SanitizedBuild.h"
#include "TaskRun.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kBytesPerSecond = kToneRate * 4; // stereo s16
// "-rtbufsize": the device holds ten times as many bytes of sound at most,
// here 1.5 s of it (four wave buffers).
constexpr int kRealTimeBuffer = kBytesPerSecond * 3 / 20;
constexpr double kBoundSeconds = 10.0 * kRealTimeBuffer / kBytesPerSecond;
// Recorded from the first sample kept: twice the bound.
constexpr auto kRecording = 3000ms;
// How far off the stop the sound may end: the stop cuts the sound by the
// stamps of its buffers, which the device gives each when its reader thread
// hands it over, tens of milliseconds late on a loaded machine. The bound
// would cut off more than a second.
constexpr double kStopPlacing = kSanitizedBuild ? 0.2 : 0.1;

class LongSound : public TLoggedCaptureTest {};

TEST_F(LongSound, GoesOnToTheStopPastTheDevicesBound) {
  const std::string file = Folder.File("long.mkv");
  TTaskRun run;
  const std::string input = " -f gdicapture -ar 44100 -ac 2 -sample_fmt s16 -rtbufsize " +
                            std::to_string(kRealTimeBuffer) + " ";
  ASSERT_TRUE(run.Add("audio=-1", input, file, " -c:a pcm_s16le")) << run.Error;
  run.Start();
  // The device keeps what it records from the loop's first read on.
  ASSERT_TRUE(WaitUntil([&] { return DeviceStartTime(run) != 0 || !run.Notices.empty(); },
                        TWaitMode::ServiceMainThread, 60s));
  TTaskRun::Serve(kRecording);
  ASSERT_TRUE(run.Notices.empty()) << run.Notices[0].ExceptionMsg;
  const int64_t started = DeviceStartTime(run);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  const double stop = (run.Encoder.Task(0)->StopRequestTime() - started) / 1e6;
  ASSERT_GT(stop, 1.8 * kBoundSeconds) << "far enough past the bound";

  const std::vector<uint16_t> numbers = ToneNumbers(file);
  ASSERT_FALSE(numbers.empty());
  // Every sample the device recorded from the first one kept on, none lost
  // on the way, and on to the stop.
  for (size_t i = 1; i < numbers.size(); ++i)
    ASSERT_EQ(numbers[i], static_cast<uint16_t>(numbers[i - 1] + 1))
        << "samples lost after " << i / double(kToneRate) << " s ("
        << i * 4.0 / kRealTimeBuffer / 10 << " times the bound)";
  EXPECT_NEAR(numbers.size() / double(kToneRate), stop, kStopPlacing)
      << "the sound ends at the stop";
}

} // namespace
