// Recordings from the capture device through the whole engine, as the
// recorder makes them: a stop in the middle, every sample rate and channel
// count, a device that fails, a screen that stalls and a grab that begins
// late in its slot.
#include "RecordingRoad.h"

#include "AlsaTestConfig.h"
#include "CaptureDevice.h"
#include "GDICapture.h"
#include "MediaFiles.h"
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
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace road;

TEST_F(RecordingRoad, AStoppedRecordingIsPlayableAndAsLongAsItsWallTime) {
  for (const char* extension : {"mp4", "mkv"}) {
    SCOPED_TRACE(extension);
    const std::string file = Folder.File(std::string("road.") + extension);
    TTaskRun run;
    const TWall wall = Record(run, file, Input(), RecorderContainer(extension).Options, 3000ms);
    ASSERT_EQ(run.Notices.size(), 2u);
    EXPECT_FALSE(run.Notices[0].Finished) << "stopped, not run to its end";
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->Width, 320);
    EXPECT_EQ(video->Height, 240);
    ExpectRecordingOf(wall, *video, *audio);
    EXPECT_TRUE(video->DtsIncreasing && audio->DtsIncreasing);
  }
}

// Every sample rate and channel count the recorder offers, in PCM so that
// each sample counts: the part of the wave buffer being filled at the stop
// (at 8000 Hz mono a buffer holds 4 s, the whole recording) is recorded.
TEST_F(RecordingRoad, SoundEndsWithThePicturesAtEverySampleRateAndChannelCount) {
  for (const int rate : {44100, 32000, 22050, 11025, 8000})
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
      const std::string file = Folder.File("rates.avi");
      const std::string sound = " -ar " + std::to_string(rate) + " -ac " + std::to_string(channels);
      TTaskRun run;
      const TWall wall =
          Record(run, file, Input(kRate, rate, channels),
                 std::string(RecorderContainer("avi").Options) + sound + " -c:a pcm_s16le", 800ms);
      ASSERT_EQ(run.Notices.size(), 2u);
      EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
      const TProbedFile probe = ProbeFile(file);
      const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
      const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
      ASSERT_TRUE(video && audio);
      ExpectRecordingOf(wall, *video, *audio, rate, 0);
    }
}

// A sound device that fails for good about a second in ends the recording
// with its error, and the mp4 written so far plays: its trailer (the index
// without which nothing of it reads) is written on this ending too.
TEST_F(RecordingRoad, ADeviceThatFailsMidwayLeavesAnMp4ThatPlaysUpToTheFailure) {
  TFailingSoundDevice failing;
  const std::string file = Folder.File("failed.mp4");
  TTaskRun run;
  // Recorded from the device's first grab, which a busy machine hands over
  // late; read in the loop's thread, which closes the device when it fails.
  std::atomic<int64_t> started{0};
  run.Encoder.OnVideoOutputHook = [&](TCustomEncoder*, PHookInfo) {
    if (!started) started = DeviceStartTime(run);
  };
  const TOutputOptions record = TSlowStep::Record();
  ASSERT_TRUE(run.Add("video=0:audio=-1", Input(), file, RecorderContainer("mp4").Options, &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_NE(started, 0) << "no picture was encoded";
  const double recorded = (AV.av_gettime_relative() - started) / 1e6;
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Finished);
  EXPECT_TRUE(run.Notices[0].Exception);
  EXPECT_NE(run.Notices[0].ExceptionMsg.find("Input/output error"), std::string::npos)
      << run.Notices[0].ExceptionMsg;
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  // After about a second of sound, part of which a busy machine reads
  // before the first picture.
  EXPECT_GE(video->EndPts, 0.4) << "the device failed after about a second";
  EXPECT_LE(video->EndPts, recorded + kFrame);
  EXPECT_NEAR(video->Packets * kFrame, video->EndPts, kFrame + 1e-3) << "a frame for every slot";
  EXPECT_GT(audio->Samples, 0);
  int pictures = 0;
  ForEachVideoPicture(file, [&](const AVFrame&) { ++pictures; });
  EXPECT_EQ(pictures, video->Packets) << "every picture decodes";
}

TEST_F(RecordingRoad, AScreenThatStallsLeavesPictureAndSoundAsLongAsTheWallTime) {
  const std::string file = Folder.File("stalled.mkv");
  TTaskRun run;
  const auto opening = TClock::now();
  ASSERT_TRUE(run.Add("video=0:audio=-1", Input(), file, RecorderContainer("mkv").Options)) << run.Error;
  ASSERT_TRUE(StartRecording(run));
    const auto opened = TClock::now();
  const int64_t started = DeviceStartTime(run);
  TTaskRun::Serve(1000ms);
  {
    TXvfbStall stall(*FXvfb); // no picture can be taken meanwhile
    TTaskRun::Serve(700ms);
  }
  TTaskRun::Serve(1300ms);
  TWall wall{SecondsSince(opening), SecondsSince(opened)};
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  wall.End = StopOnTheDevice(run, started);
  const int64_t dups = run.Encoder.Task(0)->DupFrames;
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  ExpectRecordingOf(wall, *video, *audio);
  EXPECT_GE(dups, 7) << "the pictures the stall held back are filled in";
}

// The server holds a grab past the next one's due time, so that the next
// grab begins late in its slot, past its middle: it stays in the slot it
// was taken in, and the grab after it keeps its own. Put in the nearest
// slot it would take the next one's, whose own picture would be dropped and
// its slot filled with a copy: the copies the file needs are only those
// for the frames the device lost.
TEST_F(RecordingRoad, AGrabThatBeginsLateInItsSlotKeepsItAndTheNextGrabKeepsItsOwn) {
  constexpr int64_t kInterval = 1000000 / 15;
  const std::string input = RecorderInput(320, 240, 15, "", "0");
  const std::string file = Folder.File("late-grab.mkv");
  TTaskRun run;
  ASSERT_TRUE(run.Add("video=0", input, file, RecorderContainer("mkv").Options)) << run.Error;
  ASSERT_TRUE(StartRecording(run));
  const int64_t started = DeviceStartTime(run);
  for (int turn = 0; turn < 3; ++turn) {
    TTaskRun::Serve(300ms);
    // A slot that begins at least 20 ms from now: the server stops just
    // before it, so that its grab waits, and goes on two thirds into the
    // slot after it, where the next grab then begins.
    const auto steadyNow = TClock::now();
    const int64_t now = AV.av_gettime_relative();
    const int64_t slot = (now + 20000 - started + kInterval - 1) / kInterval;
    const auto clock = [&](int64_t AAt) {
      return steadyNow + std::chrono::microseconds(AAt - now);
    };
    std::this_thread::sleep_until(clock(started + slot * kInterval - 10000));
    TXvfbStall stall(*FXvfb);
    std::this_thread::sleep_until(clock(started + (slot + 1) * kInterval + kInterval * 2 / 3));
  }
  TTaskRun::Serve(300ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  EXPECT_EQ(run.Encoder.Task(0)->DupFrames, FramesTheDeviceLost(Log->Lines()))
      << "a picture the device took was dropped, and a copy filled its slot";
}

} // namespace
