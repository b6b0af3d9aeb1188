// The stop through the whole engine: one the loop notices late, one that
// comes while the loop is held up at its start, the picture grabbed just
// before it, and a loop waiting for a device that takes nothing.
#include "RecordingRoad.h"

#include "AlsaTestConfig.h"
#include "CaptureDevice.h"
#include "GDICapture.h"
#include "MediaFiles.h"
#include "PauseFlags.h"
#include "ScreenThread.h"
#include "Seconds.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace road;

// Holds the loop's thread once, for 1.5 s, at the next line logged after
// being armed that holds Text: the decoding of a packet read ("PACKET
// SIZE", the default), or a read of the device that found its queue empty
// ("need read again"; the device grabs from the first read on).
struct THeldReader {
  static inline std::atomic<bool> Armed{false}, Holding{false};
  static inline std::atomic<const char*> Text{"PACKET SIZE"};
  static void Log(void*, int, const char* AFormat, va_list) {
    if (!std::strstr(AFormat, Text) || !Armed.exchange(false)) return;
    Holding = true;
    std::this_thread::sleep_for(1500ms);
  }
};

// A loop held up at its start reads what the device took meanwhile late,
// after a Stop that came during the hold. The picture taken just before the
// Stop ends the file: the device tells where its time starts on the clock,
// so the pictures are judged by when they were taken, not by when they
// were read.
TEST_F(RecordingRoad, AStopWhileTheLoopIsHeldUpAtItsStartEndsWithThePictureTakenBeforeIt) {
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TColourWindow screen(display, 0, 0, 320, 240, {0, 0, 255});
  const std::string file = Folder.File("late-start.mkv");
  TTaskRun run;
  ASSERT_TRUE(run.Add("video=0", RecorderInput(320, 240, kRate, "", "0"), file,
                      RecorderContainer("mkv").Options))
      << run.Error;
  AV.av_log_set_callback(THeldReader::Log);
  THeldReader::Text = "need read again";
  THeldReader::Armed = true;
  run.Start();
  ASSERT_TRUE(WaitUntil([] { return THeldReader::Holding.load(); },
                        TWaitMode::ServiceMainThread, 10s));
  TTaskRun::Serve(300ms);
  screen.Fill({255, 0, 0});
  TTaskRun::Serve(400ms);
  run.Encoder.Stop(false);
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  const std::vector<bool> red = RedPictures(file);
  ASSERT_FALSE(red.empty());
  EXPECT_TRUE(red.back()) << "the file ends with a picture taken before the screen turned red, "
                             "0.4 s before the Stop";
}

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
  THeldReader::Text = "PACKET SIZE";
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

} // namespace
