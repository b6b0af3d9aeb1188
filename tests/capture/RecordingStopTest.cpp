// The stop through the whole engine: one the loop notices late, the picture
// grabbed just before it, and a loop waiting for a device that takes
// nothing.
#include "RecordingRoad.h"

#include "AlsaTestConfig.h"
#include "Bitmap.h"
#include "CaptureDevice.h"
#include "GDICapture.h"
#include "MediaFiles.h"
#include "PauseFlags.h"
#include "RealTimeTimeline.h"
#include "ScreenThread.h"
#include "Seconds.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace road;

// Holds the thread that reads the device once, for 1.5 s, at the next packet
// it logs after being armed.
struct THeldReader {
  static inline std::atomic<bool> Armed{false}, Holding{false};
  static void Log(void*, int, const char* AFormat, va_list) {
    if (!std::strstr(AFormat, "PACKET SIZE") || !Armed.exchange(false)) return;
    Holding = true;
    std::this_thread::sleep_for(1500ms);
  }
};

TEST_F(RecordingRoad, AStopThatTheLoopNoticesLateKeepsAllTakenBeforeItAndNothingAfter) {
  // The device goes on grabbing while the loop is held; the stop comes in
  // the middle of that hold, with the device's queue holding pictures and
  // sound that belong to the recording.
  const std::string file = Folder.File("late.mkv");
  TTaskRun run;
  TStarted start;
  ASSERT_TRUE(Begin(run, file, Input(),
                    std::string(RecorderContainer("mkv").Options) + " -c:a pcm_s16le", start));
  TTaskRun::Serve(1000ms);
  AV.av_log_set_callback(THeldReader::Log);
  THeldReader::Armed = true;
  while (!THeldReader::Holding)
    TTaskRun::Serve(5ms);
  const auto held = TClock::now();
  TTaskRun::Serve(700ms);
  TWall wall = start.WallNow();
  const double heldFor = SecondsSince(held);
  run.Encoder.Stop(false);
  ASSERT_TRUE(run.WaitForEnd());
  wall.End = StopOnTheDevice(run, start.Device);
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  // The held loop ends up behind the device: it leaves the copies that
  // would fill the slots the device could not queue as time. The last
  // picture taken before the stop is there, and none after it; the sound
  // ends at the stop.
  ExpectRecordingOf(wall, *video, *audio, 44100, 0, TSlots::MayLeaveGaps, heldFor);
}

// Turns AScreen red while no grab of AGrabs is under way, so that every
// grab answered before shows what it showed before, and every grab asked
// for later shows red; answers how many grabs were asked for before.
int64_t TurnRedBetweenGrabs(TColourWindow& AScreen, const TScreenThread& AGrabs) {
  for (;;) {
    const int64_t asked = AGrabs.GrabStats().Asked;
    if (AGrabs.GrabStats().Count < asked) continue; // one is under way
    AScreen.Fill({255, 0, 0});
    if (AGrabs.GrabStats().Asked == asked) return asked;
    AScreen.Fill({0, 0, 255}); // one went out meanwhile: what it shows is unsure
  }
}

// At 30 frames a second with 10 ms wave buffers, sound from past the Stop
// reaches the loop at once: the stop's drain waits for each stream, so the
// picture whose grab was answered just before the Stop ends the file, every
// time, and a grab under way at the Stop is not recorded (what it shows may
// come from after the Stop).
TEST_F(RecordingRoad, ThePictureGrabbedJustBeforeTheStopEndsTheFileThoughSoundComesFirst) {
  const std::string input = Input(30) + " -wavebufsize 1764 ";
  TXTestDisplay display;
  TColourWindow screen(display, 0, 0, 320, 240, {0, 0, 255});
  for (int turn = 0; turn < 20; ++turn) {
    SCOPED_TRACE(turn);
    screen.Fill({0, 0, 255});
    const std::string file = Folder.File("red-at-stop.mkv");
    TTaskRun run;
    TStarted start;
    ASSERT_TRUE(Begin(run, file, input, RecorderContainer("mkv").Options, start));
    TTaskRun::Serve(400ms);
    const TScreenThread& grabs = *Device(run).ScreenThread;
    // The first red picture is the one picture of the file that shows red.
    const int64_t blue = TurnRedBetweenGrabs(screen, grabs);
    ASSERT_TRUE(WaitUntil([&] { return grabs.GrabStats().Count > blue; }, TWaitMode::Sleep, 5s));
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
    const std::vector<bool> pictures = RedPictures(file);
    ASSERT_FALSE(pictures.empty());
    EXPECT_TRUE(pictures.back()) << "the picture grabbed before the stop is missing";
  }
}

// A device that takes nothing (its pause flag set) leaves the loop waiting
// in its read; a Stop wakes it there, so the recording ends at once rather
// than when the device's wait runs out.
TEST_F(RecordingRoad, AStopWakesALoopThatWaitsForADeviceThatTakesNothing) {
  const auto flag = std::make_shared<std::atomic<int32_t>>(0);
  const int32_t handle = RegisterCapturePauseFlag(flag);
  const std::string input = Input() + " -pause_pointer " + std::to_string(handle);
  for (int turn = 0; turn < 3; ++turn) {
    SCOPED_TRACE(turn);
    *flag = 0;
    const std::string file = Folder.File("quiet.mp4");
    TTaskRun run;
    TStarted start;
    ASSERT_TRUE(Begin(run, file, input, RecorderContainer("mp4").Options, start));
    TTaskRun::Serve(500ms);
    *flag = 1;
    // The loop's wait began with the last packet: a second's wait, unless
    // the Stop ends it.
    TTaskRun::Serve(50ms);
    const auto stopping = TClock::now();
    run.Encoder.Stop(true);
    const double stopped = SecondsSince(stopping);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
    // What the drain waits for the streams (their grace), the encoders'
    // last packets and the trailer.
    EXPECT_LT(stopped, kSanitizedBuild ? 2.0 : 0.75);
  }
  UnregisterCapturePauseFlag(handle);
}

// A video input hook slower than real time (a heavy overlay) leaves the
// device a backlog of pictures at the Stop. Every picture the hook is handed
// after the Stop is written; what the drain drops it drops before the hook,
// so the Stop waits for the hook on a few pictures only, not on the backlog.
struct TSlowInputHook {
  const char* Extension;
  std::chrono::milliseconds Time;
};

class SlowInputHookAtTheStop : public TLoggedCaptureTest,
                               public testing::WithParamInterface<TSlowInputHook> {};

TEST_P(SlowInputHookAtTheStop, WritesEveryPictureItHandsTheHook) {
  const TSlowInputHook& hook = GetParam();
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, 160, 120, 60ms);
  const std::string file = Folder.File(std::string("slow-hook.") + hook.Extension);
  TTaskRun run;
  std::mutex lock;
  std::vector<int> handedAfterStop; // the counts the hook saw
  run.Encoder.OnVideoInputHook = [&](TCustomEncoder*, PHookInfo AInfo) {
    if (run.Encoder.Task(0)->StopRequested()) {
      std::lock_guard guard(lock);
      handedAfterStop.push_back(CountOf(*AInfo->Bitmap));
    }
    std::this_thread::sleep_for(hook.Time);
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoInputHook = true;
  ASSERT_TRUE(run.Add("video=0", RecorderInput(160, 120, 15), file,
                      WithSize(RecorderContainer(hook.Extension).Options, 160, 120), &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  screen.Start();
  TTaskRun::Serve(2000ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  screen.Stop();
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  std::vector<int> written;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) { written.push_back(CountOf(AFrame)); });
  std::lock_guard guard(lock);
  ASSERT_FALSE(handedAfterStop.empty()) << "no backlog at the stop";
  for (const int count : handedAfterStop) {
    EXPECT_NE(count, -1);
    EXPECT_NE(std::find(written.begin(), written.end(), count), written.end())
        << "the hook drew count " << count << " after the Stop, and it is not in the file";
  }
  // The hook call under way, those the drain's budget starts and the
  // newest picture: never the whole backlog.
  const auto budget = std::chrono::microseconds(TRealTimeTimeline::kDrainBudget);
  EXPECT_LE(handedAfterStop.size(), 2 + static_cast<size_t>((budget + hook.Time - 1us) / hook.Time))
      << "the Stop waited for the hook on the backlog";
}

INSTANTIATE_TEST_SUITE_P(Containers, SlowInputHookAtTheStop,
                         testing::Values(TSlowInputHook{"mp4", 100ms}, TSlowInputHook{"mp4", 300ms},
                                         TSlowInputHook{"swf", 100ms}, TSlowInputHook{"swf", 300ms},
                                         TSlowInputHook{"mkv", 100ms},
                                         TSlowInputHook{"mkv", 300ms}),
                         [](const testing::TestParamInfo<TSlowInputHook>& AInfo) {
                           return std::string(AInfo.param.Extension) +
                                  std::to_string(AInfo.param.Time.count()) + "ms";
                         });

} // namespace
