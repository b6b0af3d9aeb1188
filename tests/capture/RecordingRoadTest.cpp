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
#include "SoundContent.h"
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
  TStarted start;
  ASSERT_TRUE(Begin(run, file, Input(), RecorderContainer("mkv").Options, start));
  TTaskRun::Serve(1000ms);
  {
    TXvfbStall stall(*FXvfb); // no picture can be taken meanwhile
    TTaskRun::Serve(700ms);
  }
  TTaskRun::Serve(1300ms);
  TWall wall = start.WallNow();
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  wall.End = StopOnTheDevice(run, start.Device);
  wall.Lost = run.Encoder.Task(0)->DropFrames;
  const int64_t dups = run.Encoder.Task(0)->DupFrames;
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  ExpectRecordingOf(wall, *video, *audio);
  EXPECT_GE(dups, 7) << "the pictures the stall held back are filled in";
}

// The WMA encoder's frames overlap: its decoder drops the first frame's
// worth of sound and rebuilds a frame only with the one after it, so that
// a recording's first frame of sound (64 ms at 8000 Hz) was never heard.
// The decoded sound is what was encoded, from the first sample to the
// last, each in its place, so that it ends with the pictures; after it
// comes only the silence that fills its last frame and the one frame of
// silence the decoder needs to rebuild it.
struct TWmvSound {
  int Rate, Channels;
};

// The sound an audio output hook on ARun sees, as the encoder gets it: the
// encoder's time of its first sample (microseconds) and the first channel.
struct TEncodedSound {
  std::atomic<int64_t> First{INT64_MIN};
  std::vector<float> Samples;
  TOutputOptions Watch(TTaskRun& ARun) {
    ARun.Encoder.OnAudioOutputHook = [this](TCustomEncoder*, int, int64_t APts, uint8_t* AData,
                                            int ASize, int, int AChannels, AVSampleFormat AFormat) {
      EXPECT_EQ(AFormat, AV_SAMPLE_FMT_FLT);
      if (AFormat != AV_SAMPLE_FMT_FLT) return;
      if (First == INT64_MIN) First = APts;
      const auto* samples = reinterpret_cast<const float*>(AData);
      for (size_t i = 0; i < ASize / sizeof(float); i += static_cast<size_t>(AChannels))
        Samples.push_back(samples[i]);
    };
    TOutputOptions record;
    TFFEncoder::InitOutputOptions(record);
    record.AudioOutputHook = true;
    return record;
  }
  // How far ADecoded differs from the AFrame samples encoded from AFirst on,
  // the encoded ones placed from AFrom (seconds, on the file's time line).
  double Differs(const TDecodedSound& ADecoded, double AFrom, size_t AFirst, size_t AFrame) const {
    const auto first = Samples.begin() + static_cast<std::ptrdiff_t>(AFirst);
    return ADecoded.Difference(
        std::vector<float>(first, first + static_cast<std::ptrdiff_t>(AFrame)),
        AFrom + static_cast<double>(AFirst) / ADecoded.Rate);
  }
};

class WmvSound : public RecordingRoad, public testing::WithParamInterface<TWmvSound> {};

TEST_P(WmvSound, IsHeardFromTheFirstSampleToTheStop) {
  const TWmvSound sound = GetParam();
  const std::string file = Folder.File("sound.wmv");
  TTaskRun run;
  TEncodedSound encoded;
  const TOutputOptions record = encoded.Watch(run);
  const std::string rate = " -ar " + std::to_string(sound.Rate);
  const std::string options = std::string(RecorderContainer("wmv").Options) + rate;
  TStarted start;
  ASSERT_TRUE(Begin(run, file, Input(kRate, sound.Rate, sound.Channels), options, start, &record));
  TTaskRun::Serve(1500ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  // A WMA frame: 512 samples up to 16 kHz, 1024 up to 22.05 kHz, else 2048.
  const size_t frame = sound.Rate <= 16000 ? 512 : sound.Rate <= 22050 ? 1024 : 2048;
  ASSERT_GE(encoded.Samples.size(), 2 * frame);

  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  const TDecodedSound decoded = DecodedSound(file);
  // The pictures start at the encoder's time 0, which the muxer may move
  // (WMA's first packet has a time before it): the sound's times in the
  // file are the encoder's, moved as the pictures are.
  const double from = video->FirstPts + encoded.First / 1e6;
  EXPECT_NEAR(decoded.Start, from, 0.0015) << "the sound starts late: its first frame is lost";
  // Its first and its last frame are heard as they were encoded, as well
  // as its middle (a lossy coder loses more of the test tone at 8000 Hz).
  const size_t count = encoded.Samples.size();
  const double coded = 2 * encoded.Differs(decoded, from, count / 2, frame) + 0.005;
  EXPECT_LT(encoded.Differs(decoded, from, 0, frame), coded)
      << "the first sound encoded is not heard";
  EXPECT_LT(encoded.Differs(decoded, from, count - frame, frame), coded)
      << "the last sound encoded is not heard";
  // The pictures end with the slot the stop lies in (the container keeps no
  // picture durations), the sound at the stop.
  const double pictures =
      *std::max_element(video->PacketTimes.begin(), video->PacketTimes.end()) + kFrame;
  const double to = from + static_cast<double>(count) / sound.Rate;
  EXPECT_LE(to, pictures + kRounding) << "sound past the pictures";
  EXPECT_GE(to, pictures - kFrame - kPlacing) << "picture and sound end apart";
  EXPECT_LE(decoded.End() - decoded.ContentEnd(), 2.0 * frame / sound.Rate)
      << "silence after the sound beyond its last frame and the one after it";
}

INSTANTIATE_TEST_SUITE_P(
    Sound, WmvSound, testing::Values(TWmvSound{8000, 1}, TWmvSound{44100, 2}, TWmvSound{48000, 2}),
    [](const testing::TestParamInfo<TWmvSound>& AInfo) {
      return std::to_string(AInfo.param.Rate) + (AInfo.param.Channels == 1 ? "Mono" : "Stereo");
    });

// The server holds a grab past the next one's due time, so that the next
// grab begins late in its slot, past its middle: it stays in the slot it
// was taken in, and the grab after it keeps its own. Put in the nearest
// slot it would take the next one's, whose own picture would be dropped and
// its slot filled with a copy: the copies the file needs are only those
// for the frames the device lost and those the loop left out.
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
  // A busy machine may hold the loop up while the device hands over two
  // pictures or more: it takes the newest, and copies fill the slots of
  // those it left out (counted as dropped).
  const TTranscodeTask& task = *run.Encoder.Task(0);
  EXPECT_LE(task.DupFrames, FramesTheDeviceLost(Log->Lines()) + task.DropFrames)
      << "a picture the device took was dropped, and a copy filled its slot";
}

} // namespace
