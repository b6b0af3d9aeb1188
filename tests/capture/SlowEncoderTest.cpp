// A recording whose encoder is slower than real time: a video output hook
// that takes longer than a frame interval for every picture the encoder gets,
// copies included. The device loses at the source the frames the encoder
// cannot take, yet the file lasts as long as the recording, the encoder's
// time goes to pictures the device took rather than to copies, each picture
// keeps the time it was taken at, and the stop is prompt. A muxer that keeps
// no time stamps (swf) counts pictures instead: it gets copies where the
// others keep a gap, and keeps the whole time line too.
#include "CaptureDevice.h"
#include "CaptureTestSupport.h"
#include "GDICapture.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RealTimeTimeline.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "SanitizedBuild.h"
#include "Seconds.h"
#include "TaskRun.h"
#include "Thread.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kRate = 15;
constexpr double kFrame = 1.0 / kRate;
const std::string kInput = RecorderInput(160, 120, kRate);
// Twice a frame interval for each picture: the encoder takes about half the
// frames real time brings.
constexpr auto kHookTime = std::chrono::milliseconds(130);
constexpr auto kRecording = std::chrono::milliseconds(2400);
// The screen shows a count that goes up every kTick, as one of 64 colours
// whose channels are 0, 80, 160 or 240.
constexpr auto kTick = std::chrono::milliseconds(50);
constexpr double kTickSeconds = 0.05;
// The longest the file may hold an older picture: frames the device could
// not queue leave gaps that show the picture before them. The encoder takes
// a frame every two intervals or so, and the device's drop rule lets one in
// about as often.
constexpr double kLongestHold = kSanitizedBuild ? 0.9 : 0.5;

// The hook calls a Stop may make with a hook of AHookTime: the call under
// way, those the drain's budget starts, the newest picture and the one that
// ends the file. The device's backlog (a full queue of pictures) and its
// copies would take many more.
int HookCallsOfAStop(std::chrono::milliseconds AHookTime) {
  const double budget = TRealTimeTimeline::kDrainBudget / 1e3;
  return 1 + static_cast<int>(std::ceil(budget / AHookTime.count())) + 2;
}

struct TPicture {
  double Time; // seconds from the first picture
  int Count;   // what the screen showed, -1 unreadable
};

std::vector<TPicture> Pictures(const std::string& AFile) {
  std::vector<TPicture> pictures;
  double first = -1;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) {
    const double time =
        static_cast<double>(AFrame.best_effort_timestamp) * av_q2d(AFrame.time_base);
    if (first < 0) first = time;
    pictures.push_back({time - first, CountOf(AFrame)});
  });
  return pictures;
}

class SlowEncoder : public TLoggedCaptureTest, public testing::WithParamInterface<const char*> {};

TEST_P(SlowEncoder, KeepsTheWholeTimeLineAndStopsPromptly) {
  const std::string extension = GetParam();
  const TRecorderContainer& container = RecorderContainer(extension);
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, 160, 120, kTick);
  const std::string file = Folder.File("slow." + extension);
  TTaskRun run;
  std::atomic<int> hooked{0};
  run.Encoder.OnVideoOutputHook = [&](TCustomEncoder*, PHookInfo) {
    ++hooked;
    std::this_thread::sleep_for(kHookTime);
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoOutputHook = true;
  ASSERT_TRUE(run.Add("video=0", kInput, file, WithSize(container.Options, 160, 120), &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  screen.Start();
  // Where the screen's count starts on the device's time line, which a
  // busy machine puts some way after the device's first grab.
  const int64_t deviceStart = DeviceStartTime(run);
  const double lead = (AV.av_gettime_relative() - deviceStart) / 1e6;
  TTaskRun::Serve(kRecording);
  const auto stopping = TClock::now();
  const int hookedAtStop = hooked;
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  const double stopped = SecondsSince(stopping);
  const int64_t dups = run.Encoder.Task(0)->DupFrames;
  screen.Stop();
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  // From the first grab to the Stop, as the engine stamped it.
  const double recorded = (run.Encoder.Task(0)->StopRequestTime() - deviceStart) / 1e6;
  // Slower than real time indeed: fewer pictures encoded than the time held.
  EXPECT_LT(hooked, 0.75 * recorded * kRate);

  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  const double span = video->EndPts - video->FirstPts;
  // The pictures end with the slot the stop lies in.
  EXPECT_GT(span, recorded - 0.015) << "the file lasts as long as the recording";
  EXPECT_LE(span, recorded + kFrame + 0.002) << "the file lasts as long as the recording";
  // The device's queue at the stop would take the encoder about a second.
  EXPECT_LE(hooked - hookedAtStop, HookCallsOfAStop(kHookTime))
      << "the stop does not wait for a backlog";
  EXPECT_LT(stopped, kSanitizedBuild ? 5.0 : 2.0);

  const std::vector<TPicture> pictures = Pictures(file);
  ASSERT_GE(pictures.size(), 6u);
  int distinct = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const TPicture& picture = pictures[i];
    SCOPED_TRACE(picture.Time);
    ASSERT_GE(picture.Count, 0) << "a count the screen showed";
    distinct += i == 0 || picture.Count != pictures[i - 1].Count;
    // Taken no later than its slot allows and not long before: the
    // pictures keep the time they were taken at.
    const double shown = lead + picture.Count * kTickSeconds;
    EXPECT_LE(shown, picture.Time + kFrame + kTickSeconds);
    EXPECT_GE(shown + kTickSeconds, picture.Time - kLongestHold);
  }
  // The hooks drew every picture written, once.
  EXPECT_EQ(static_cast<size_t>(hooked.load()), pictures.size());
  // The encoder's time went to what the device took: copies fill the slots
  // of frames it lost only while the loop keeps up (at the start, on a busy
  // machine, over a quarter of the calls); a loop that encoded them behind
  // it would spend every other hook call on one.
  EXPECT_LE(3 * dups, hooked);
  // The status line's dup counts the copies written, not the slots left as time.
  EXPECT_LE(dups, hooked - distinct);
}

INSTANTIATE_TEST_SUITE_P(Containers, SlowEncoder, testing::Values("mp4", "mkv", "avi"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

// swf counts pictures for its time and writes its sound along with them: a
// loop behind the device fills the slots it has no time for with copies of
// the picture it encoded last, without the slow hook, and the stop fills
// them up to its own time. The file keeps the whole time line, picture and
// sound, and ends with what the screen showed at the stop.
// Long enough that a loop behind the device loses seconds at the stop when
// it leaves the gaps as time.
constexpr auto kNoTimeStampsRecording = std::chrono::milliseconds(10000);
// What the MP3 encoder adds to the sound: its delay and its padded last frame.
constexpr double kMp3Padding = 2 * 1152 / 44100.0;

// The parameter: the time the hook takes for every picture.
class SlowEncoderWithoutTimeStamps : public SlowEncoder {};

TEST_P(SlowEncoderWithoutTimeStamps, KeepsTheWholeTimeLineToTheStop) {
  const auto hookTime = std::string(GetParam()) == "100ms" ? 100ms : 300ms;
  const TRecorderContainer& container = RecorderContainer("swf");
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, 160, 120, kTick);
  const std::string file = Folder.File("slow.swf");
  TTaskRun run;
  std::atomic<int> hooked{0};
  run.Encoder.OnVideoOutputHook = [&](TCustomEncoder*, PHookInfo) {
    ++hooked;
    std::this_thread::sleep_for(hookTime);
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoOutputHook = true;
  ASSERT_TRUE(run.Add("video=0:audio=-1", RecorderInput(160, 120, kRate, RecorderSound()),
                      file, WithSize(container.Options, 160, 120), &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  screen.Start();
  const auto started = screen.Started();
  const int64_t deviceStart = DeviceStartTime(run);
  TTaskRun::Serve(kNoTimeStampsRecording);
  const double stopShown = SecondsSince(started);
  const auto stopping = TClock::now();
  const int hookedAtStop = hooked;
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  const double stopped = SecondsSince(stopping);
  screen.Stop();
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  const double recorded = (run.Encoder.Task(0)->StopRequestTime() - deviceStart) / 1e6;

  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  // A picture for every slot up to the stop: the pictures end with the
  // slot the stop lies in.
  EXPECT_GT(video->EndPts - video->FirstPts, recorded - 0.015) << "the pictures last the recording";
  EXPECT_LE(video->EndPts - video->FirstPts, recorded + kFrame + 0.002);
  const double sound = audio->Samples / 44100.0;
  EXPECT_GE(sound, recorded - kFrame) << "the sound lasts the recording";
  EXPECT_LE(sound, recorded + kFrame + kMp3Padding);
  // Copies are encoded without the hook: the stop draws no more pictures
  // than with a muxer that keeps time.
  EXPECT_LE(hooked - hookedAtStop, HookCallsOfAStop(hookTime))
      << "the stop does not wait for a backlog";
  EXPECT_LT(stopped, kSanitizedBuild ? 5.0 : 3.0);

  const std::vector<TPicture> pictures = Pictures(file);
  ASSERT_FALSE(pictures.empty());
  ASSERT_GE(pictures.back().Count, 0) << "a count the screen showed";
  // The last picture is the newest the device could queue before the stop
  // (a queue the loop is behind lets few in): the count goes round its 64
  // colours every 3.2 s.
  const int atStop = static_cast<int>(stopShown / kTickSeconds);
  const int behind = ((atStop - pictures.back().Count) % 64 + 64) % 64;
  EXPECT_LT(behind * kTickSeconds, kLongestHold) << "the end of the recording is lost";
}

INSTANTIATE_TEST_SUITE_P(Hooks, SlowEncoderWithoutTimeStamps, testing::Values("100ms", "300ms"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string("swf") + AInfo.param;
                         });

} // namespace
