// Recordings from the capture device through the whole engine, as the
// recorder makes them: its input string with sound from ALSA's file plugin,
// its output strings, a stop in the middle, a pause, a screen that stalls,
// and pauses and stops that come while the loop is inside one slow step.
#include "AlsaTestConfig.h"
#include "CaptureDevice.h"
#include "CaptureTestSupport.h"
#include "GDICapture.h"
#include "LibAVOwners.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "PauseFlags.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "SanitizedBuild.h"
#include "ScreenThread.h"
#include "TaskRun.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr double kFrame = 1.0 / 15;
const char* const kInput = " -f gdicapture  -capture_offset 0,0 -capture_flags "
                           "+showframe+client-cursor  -s 320x240 -r 15 -ar 44100 -ac 2 "
                           "-sample_fmt s16 ";
// The most a sound encoder of the recorder's adds (vorbis' largest frame, or
// AAC's priming and its padded last frame): sample frames.
constexpr int kEncoderPadding = 2048;
// Rounding of the time stamps and the sample counts.
constexpr double kRounding = 2e-3;
// The engine places the device's time on its clock by the packet it read
// soonest after it was taken, a few milliseconds late.
constexpr double kPlacing = kSanitizedBuild ? 0.03 : 0.015;
// Sound is placed by the stamps of its buffers, which the device's reader
// makes late by as long as it waits for the processor on a busy machine:
// within three quarters of a frame interval. The sound of one frame lost or
// kept too many is a whole interval, a third more than that.
constexpr double kSoundPlacing = kFrame * 3 / 4;

// The frames the device says it lost, and those its full queue dropped, as
// its log lines [AFrom, ATo) count them.
int64_t FramesTheDeviceLost(const std::vector<TLogLine>& ALines, size_t AFrom = 0,
                            size_t ATo = SIZE_MAX) {
  int64_t lost = 0;
  for (size_t i = AFrom; i < std::min(ATo, ALines.size()); ++i) {
    int frames = 0;
    if (std::sscanf(ALines[i].Text.c_str(), "We lost %d frames", &frames) == 1) lost += frames;
    if (ALines[i].Text.find("frame dropped!") != std::string::npos) ++lost;
  }
  return lost;
}

// The wall time of a recording lies between the time from the device's open
// to the stop (Longest) and from its first grab to the stop (Shortest): the
// open itself takes a while on a busy machine. End: where the file must
// end, the Stop as the engine stamped it on the device's time line, less
// what pauses cut (seconds). Lost: frames the device lost or dropped that
// the loop may have been too far behind to fill with copies.
struct TWall {
  double Longest;
  double Shortest;
  double End = 0;
  int64_t Lost = 0;
};

// Whether a recording has a picture in every slot of its grid, or may leave
// slots as time (the loop fell behind the device, and a player holds the
// picture before the gap).
enum class TSlots { Every, MayLeaveGaps };

// Pictures on their grid, no two in one slot.
void ExpectOnTheGrid(const TProbedStream& AVideo) {
  std::vector<double> times = AVideo.PacketTimes; // in file order: reordered
  std::sort(times.begin(), times.end());
  for (size_t i = 0; i < times.size(); ++i) {
    const double slots = (times[i] - AVideo.FirstPts) / kFrame;
    EXPECT_NEAR(slots, std::round(slots), 0.05) << "picture " << i << " lies off the grid";
    if (i > 0) {
      EXPECT_GT(times[i] - times[i - 1], kFrame / 2)
          << "pictures " << i - 1 << " and " << i << " share a slot";
    }
  }
}

// Sound that ends at AEnd seconds, as the encoder writes it: placed by its
// stamps (kSoundPlacing), and what the encoder pads its last frame with.
void ExpectSoundEndsAt(const TProbedStream& AAudio, double AEnd, int ASampleRate = 44100,
                       int APadding = kEncoderPadding) {
  const double sound = AAudio.Samples / static_cast<double>(ASampleRate);
  EXPECT_GE(sound, AEnd - kSoundPlacing) << "the sound to the end";
  EXPECT_LE(sound, AEnd + kSoundPlacing + APadding / static_cast<double>(ASampleRate) + kRounding)
      << "no sound past the end";
}

// Pictures without holes or extras, as long as the wall time, that end with
// the slot the stop lies in (AWall.End: placed within kPlacing, and the
// slot's end up to a frame after it); sound that ends at the stop. A frame
// lost or kept too many at the end puts either a frame off. A slot may be
// left as time only before the stop's slot and for AWall.Lost: a picture
// the device took and the engine lost is a slot more.
void ExpectRecordingOf(TWall AWall, const TProbedStream& AVideo, const TProbedStream& AAudio,
                       int ASampleRate = 44100, int APadding = kEncoderPadding,
                       TSlots ASlots = TSlots::Every, double AHeld = 0) {
  const double pictures = AVideo.EndPts - AVideo.FirstPts;
  if (ASlots == TSlots::Every) {
    EXPECT_LE(AVideo.Packets * kFrame, pictures + kFrame + 1e-3) << "a frame for every slot";
    EXPECT_GE(AVideo.Packets * kFrame, pictures - (AWall.Lost + 1) * kFrame - 1e-3)
        << "a frame for every slot, but for frames the device lost";
  } else {
    ExpectOnTheGrid(AVideo);
    EXPECT_GE(AVideo.Packets * kFrame, pictures - AHeld - kFrame)
        << "slots left as time only while the loop was held";
  }
  EXPECT_LE(pictures, AWall.Longest + 2 * kFrame);
  // A grab a busy machine starved at the end leaves the newest picture
  // standing to the stop.
  EXPECT_GE(pictures, AWall.Shortest - kPlacing);
  EXPECT_GT(AVideo.EndPts, AWall.End - kPlacing) << "the pictures to the stop";
  EXPECT_LE(AVideo.EndPts, AWall.End + kFrame + kRounding) << "no picture past the stop";
  ExpectSoundEndsAt(AAudio, AWall.End, ASampleRate, APadding);
}

double SecondsSince(TClock::time_point AStart) {
  return std::chrono::duration<double>(TClock::now() - AStart).count();
}

double Seconds(TClock::duration ATime) {
  return std::chrono::duration<double>(ATime).count();
}

// What the engine cuts for a pause of ASpan microseconds: whole frame
// intervals of the pictures, seconds.
double CutOf(int64_t ASpan) {
  return static_cast<double>((ASpan * 15 + 999999) / 1000000) * kFrame;
}

const TRecorderContainer& Container(const std::string& AExtension) {
  return *std::find_if(RecorderContainers().begin(), RecorderContainers().end(),
                       [&](const TRecorderContainer& c) { return c.Extension == AExtension; });
}

// For each decoded picture of AFile's video, whether its middle is red.
std::vector<bool> RedPictures(const std::string& AFile) {
  std::vector<bool> red;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) {
    EXPECT_EQ(AFrame.format, AV_PIX_FMT_YUV420P);
    // Red has a high V (Cr) and a low U (Cb); blue and green do not.
    const int u = AFrame.data[1][AFrame.linesize[1] * AFrame.height / 4 + AFrame.width / 4];
    const int v = AFrame.data[2][AFrame.linesize[2] * AFrame.height / 4 + AFrame.width / 4];
    red.push_back(v > 190 && u < 128);
  });
  return red;
}

// The runs of consecutive tone numbers in ANumbers: [first, end) indices.
std::vector<std::pair<size_t, size_t>> ToneRuns(const std::vector<uint16_t>& ANumbers) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < ANumbers.size(); ++i)
    if (runs.empty() || static_cast<uint16_t>(ANumbers[i - 1] + 1) != ANumbers[i])
      runs.emplace_back(i, i + 1);
    else
      runs.back().second = i + 1;
  return runs;
}

// The Stop as the engine stamped it, on the time line of a device that
// started at AStarted: seconds.
double StopOnTheDevice(TTaskRun& ARun, int64_t AStarted) {
  return (ARun.Encoder.Task(0)->StopRequestTime() - AStarted) / 1e6;
}

class RecordingRoad : public TLoggedCaptureTest {
protected:
  // Starts ARun and waits until it reads the device's first packet (the
  // device grabs from its first read on); answers when that was.
  TClock::time_point StartRecording(TTaskRun& ARun) {
    Log.reset(); // one at a time: the lines of this recording only
    Log = std::make_unique<TLogCapture>();
    ARun.Start();
    EXPECT_TRUE(WaitUntil([&] { return Log->Contains("PACKET SIZE"); },
                          TWaitMode::ServiceMainThread, std::chrono::seconds(60)));
    return TClock::now();
  }
  // Records into AFile for ATime, then stops; answers the wall time.
  TWall Record(TTaskRun& ARun, const std::string& AFile, const std::string& AInput,
               const std::string& AOptions, std::chrono::milliseconds ATime) {
    const auto opening = TClock::now();
    EXPECT_TRUE(ARun.Add("video=0:audio=-1", AInput, AFile, AOptions)) << ARun.Error;
    const auto opened = StartRecording(ARun);
    const int64_t started = DeviceStartTime(ARun);
    TTaskRun::Serve(ATime -
                    std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - opening));
    TWall wall{SecondsSince(opening), SecondsSince(opened)};
    ARun.Encoder.Stop(true);
    EXPECT_TRUE(ARun.WaitForEnd());
    wall.End = StopOnTheDevice(ARun, started);
    return wall;
  }
};

TEST_F(RecordingRoad, AStoppedRecordingIsPlayableAndAsLongAsItsWallTime) {
  for (const char* extension : {"mp4", "mkv"}) {
    SCOPED_TRACE(extension);
    const std::string file = Folder.File(std::string("road.") + extension);
    TTaskRun run;
    const TWall wall = Record(run, file, kInput, Container(extension).Options, 3000ms);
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

TEST_F(RecordingRoad, APauseIsCutOutOfPictureAndSoundAlike) {
  TXTestDisplay display;
  TColourWindow screen(display, 0, 0, 320, 240, {0, 0, 255});
  for (const char* extension : {"mp4", "mkv"}) {
    SCOPED_TRACE(extension);
    screen.Fill({0, 0, 255});
    const std::string file = Folder.File(std::string("paused.") + extension);
    TTaskRun run;
    const auto opening = TClock::now();
    ASSERT_TRUE(run.Add("video=0:audio=-1", kInput, file, Container(extension).Options))
        << run.Error;
    const auto opened = StartRecording(run);
    const int64_t started = DeviceStartTime(run);
    TTaskRun::Serve(2000ms);
    const size_t pausing = Log->Lines().size();
    run.Encoder.Pause();
    const auto paused = TClock::now();
    // What the screen shows while paused must not be recorded.
    screen.Fill({255, 0, 0});
    TTaskRun::Serve(1800ms);
    screen.Fill({0, 255, 0});
    TTaskRun::Serve(200ms);
    run.Encoder.Resume();
    const auto resumed = TClock::now();
    const size_t resuming = Log->Lines().size();
    TTaskRun::Serve(2000ms);
    const double pausedFor = std::chrono::duration<double>(resumed - paused).count();
    TWall wall{SecondsSince(opening) - pausedFor, SecondsSince(opened) - pausedFor};
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
    // The pause the engine saw, as it cuts it.
    const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
    ASSERT_EQ(pauses.size(), 1u);
    wall.End = StopOnTheDevice(run, started) - CutOf(pauses[0].second - pauses[0].first);
    // The device grabs on while the loop waits in its pause gate: its queue
    // fills, and what the pause left there may make it drop pictures after
    // the Resume too, while a slow loop (a sanitized build) reads that.
    const std::vector<TLogLine> lines = Log->Lines();
    wall.Lost = FramesTheDeviceLost(lines, 0, pausing) + FramesTheDeviceLost(lines, resuming);

    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    ExpectRecordingOf(wall, *video, *audio);
    const std::vector<bool> red = RedPictures(file);
    EXPECT_EQ(std::count(red.begin(), red.end(), true), 0) << "pictures from the paused time";
    EXPECT_EQ(static_cast<int64_t>(red.size()), video->Packets);
  }
}

// The window offers Stop while paused: the file ends where the pause began,
// its picture and sound alike, without the paused time held at its end.
TEST_F(RecordingRoad, AStopWhilePausedEndsTheFileWhereThePauseBegan) {
  for (const char* extension : {"mp4", "mkv"}) {
    SCOPED_TRACE(extension);
    const std::string file = Folder.File(std::string("stopped-paused.") + extension);
    TTaskRun run;
    const auto opening = TClock::now();
    ASSERT_TRUE(run.Add("video=0:audio=-1", kInput, file, Container(extension).Options))
        << run.Error;
    const auto opened = StartRecording(run);
    const int64_t started = DeviceStartTime(run);
    TTaskRun::Serve(1500ms);
    run.Encoder.Pause();
    TWall wall{SecondsSince(opening), SecondsSince(opened)};
    TTaskRun::Serve(1500ms);
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
    // Where the pause began, as the engine saw it.
    const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
    ASSERT_EQ(pauses.size(), 1u);
    wall.End = (pauses[0].first - started) / 1e6;
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    ExpectRecordingOf(wall, *video, *audio);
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
      std::string input = kInput;
      input.replace(input.find(" -ar 44100 -ac 2"), 16, sound);
      TTaskRun run;
      const TWall wall =
          Record(run, file, input,
                 std::string(Container("avi").Options) + sound + " -c:a pcm_s16le", 800ms);
      ASSERT_EQ(run.Notices.size(), 2u);
      EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
      const TProbedFile probe = ProbeFile(file);
      const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
      const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
      ASSERT_TRUE(video && audio);
      ExpectRecordingOf(wall, *video, *audio, rate, 0);
    }
}

// PCM sound from the tone device, whose every sample says where it was
// taken: the pause leaves one jump in the numbers, the pause the engine saw
// in whole frame intervals of the pictures.
TEST_F(RecordingRoad, APauseCutsTheSoundSampleBySampleAtThePicturesSpan) {
  const std::string file = Folder.File("tone.mkv");
  TTaskRun run;
  ASSERT_TRUE(run.Add("video=0:audio=-1", kInput, file,
                      std::string(Container("mkv").Options) + " -c:a pcm_s16le"))
      << run.Error;
  StartRecording(run);
  TTaskRun::Serve(1000ms);
  const auto pausing = TClock::now();
  run.Encoder.Pause();
  const auto paused = TClock::now();
  TTaskRun::Serve(700ms);
  const auto resuming = TClock::now();
  run.Encoder.Resume();
  const auto resumed = TClock::now();
  TTaskRun::Serve(1000ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  // The pause the engine saw is the one asked for: Pause and Resume stamp
  // it, whenever this thread gets to run on a busy machine.
  const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
  ASSERT_EQ(pauses.size(), 1u);
  const int64_t span = pauses[0].second - pauses[0].first;
  EXPECT_GE(span / 1e6, Seconds(resuming - paused));
  EXPECT_LE(span / 1e6, Seconds(resumed - pausing));

  const std::vector<uint16_t> numbers = ToneNumbers(file);
  std::vector<std::pair<size_t, size_t>> runs = ToneRuns(numbers);
  // Silence may stand before the first sample the device kept.
  if (!runs.empty() && numbers[runs.front().first] == 0 &&
      runs.front().second - runs.front().first < 2)
    runs.erase(runs.begin());
  ASSERT_EQ(runs.size(), 2u) << "one jump, at the pause";
  const uint16_t jump = numbers[runs[1].first] - numbers[runs[1].first - 1] - 1;
  // As far as the stamps of the sound place it: a frame lost or kept on
  // either side of the cut is more.
  EXPECT_NEAR(jump, CutOf(span) * 44100, 44100 * kSoundPlacing)
      << "the samples of the cut, and only those, are gone";
  // Both kept parts are written whole, and the sound ends with the pictures.
  EXPECT_EQ(runs[1].second, numbers.size());
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_NEAR(numbers.size() / 44100.0, video->EndPts, kFrame) << "picture and sound lose alike";
}

// A video output hook that holds the loop inside one step: armed, it holds
// at its next picture until the task is asked to stop.
class TSlowStep {
public:
  explicit TSlowStep(TTaskRun& ARun) {
    ARun.Encoder.OnVideoOutputHook = [this, &ARun](TCustomEncoder*, PHookInfo) {
      if (!FArmed.exchange(false)) return;
      FHolding = true;
      const auto until = TClock::now() + 10s;
      while (!ARun.Encoder.Task(0)->StopRequested() && TClock::now() < until)
        std::this_thread::sleep_for(1ms);
    };
  }
  // An output record that calls the hook.
  static TOutputOptions Record() {
    TOutputOptions record;
    TFFEncoder::InitOutputOptions(record);
    record.VideoOutputHook = true;
    return record;
  }
  // Arms the hook and serves the main thread until the loop holds in it.
  bool HoldNext() {
    FArmed = true;
    return WaitUntil([this] { return FHolding.load(); }, TWaitMode::ServiceMainThread, 10s);
  }

private:
  std::atomic<bool> FArmed{false}, FHolding{false};
};

// A Pause that comes while the loop is inside one long step, and a Stop
// before that step ends: the loop ends without passing its pause gate
// again. The file still ends where the pause began, picture and sound, and
// shows nothing the screen showed after it.
TEST_F(RecordingRoad, APauseAndAStopInsideOneSlowStepEndTheFileWhereThePauseBegan) {
  TXTestDisplay display;
  TColourWindow screen(display, 0, 0, 320, 240, {0, 0, 255});
  for (const char* extension : {"mp4", "mkv"}) {
    SCOPED_TRACE(extension);
    screen.Fill({0, 0, 255});
    const std::string file = Folder.File(std::string("slow-paused.") + extension);
    TTaskRun run;
    TSlowStep step(run);
    const TOutputOptions record = TSlowStep::Record();
    ASSERT_TRUE(run.Add("video=0:audio=-1", kInput, file, Container(extension).Options, &record))
        << run.Error;
    StartRecording(run);
    const int64_t started = DeviceStartTime(run);
    TTaskRun::Serve(1200ms);
    ASSERT_TRUE(step.HoldNext());
    const int64_t pausing = AV.av_gettime_relative();
    run.Encoder.Pause();
    screen.Fill({255, 0, 0}); // not to be recorded
    TTaskRun::Serve(300ms);
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

    // The pause as the engine saw it (as this thread did, were it not seen).
    const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
    EXPECT_EQ(pauses.size(), 1u) << "the pause is cut, though the loop never reached its gate";
    const double pause = ((pauses.empty() ? pausing : pauses[0].first) - started) / 1e6;
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    // The pictures end with the slot the pause began in, the sound with it.
    EXPECT_GT(video->EndPts, pause - kPlacing);
    EXPECT_LE(video->EndPts, pause + kFrame + kRounding);
    ExpectSoundEndsAt(*audio, pause);
    const std::vector<bool> red = RedPictures(file);
    EXPECT_EQ(std::count(red.begin(), red.end(), true), 0) << "pictures from the paused time";
  }
}

// A Pause, a Resume and a Stop all inside one long step: the pause is cut
// out of picture and sound alike.
TEST_F(RecordingRoad, APauseAResumeAndAStopInsideOneSlowStepCutThePause) {
  TXTestDisplay display;
  TColourWindow screen(display, 0, 0, 320, 240, {0, 0, 255});
  const std::string file = Folder.File("slow-resumed.mkv");
  TTaskRun run;
  TSlowStep step(run);
  const TOutputOptions record = TSlowStep::Record();
  ASSERT_TRUE(run.Add("video=0:audio=-1", kInput, file,
                      std::string(Container("mkv").Options) + " -c:a pcm_s16le", &record))
      << run.Error;
  StartRecording(run);
  const int64_t started = DeviceStartTime(run);
  TTaskRun::Serve(1200ms);
  ASSERT_TRUE(step.HoldNext());
  const int64_t pausing = AV.av_gettime_relative();
  run.Encoder.Pause();
  screen.Fill({255, 0, 0}); // not to be recorded
  TTaskRun::Serve(400ms);
  screen.Fill({0, 0, 255});
  run.Encoder.Resume();
  const int64_t resumed = AV.av_gettime_relative();
  TTaskRun::Serve(300ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  // The pause as the engine saw it (as this thread did, were it not seen).
  const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
  EXPECT_EQ(pauses.size(), 1u) << "the pause is cut, though the loop never reached its gate";
  const double cut = CutOf(pauses.empty() ? resumed - pausing : pauses[0].second - pauses[0].first);
  const double end = (run.Encoder.Task(0)->StopRequestTime() - started) / 1e6 - cut;
  const std::vector<uint16_t> numbers = ToneNumbers(file);
  std::vector<std::pair<size_t, size_t>> runs = ToneRuns(numbers);
  if (!runs.empty() && numbers[runs.front().first] == 0 &&
      runs.front().second - runs.front().first < 2)
    runs.erase(runs.begin());
  ASSERT_EQ(runs.size(), 2u) << "one jump, at the pause";
  const uint16_t jump = numbers[runs[1].first] - numbers[runs[1].first - 1] - 1;
  EXPECT_NEAR(jump, cut * 44100, 44100 * kSoundPlacing) << "the samples of the cut are gone";
  EXPECT_NEAR(numbers.size() / 44100.0, end, kSoundPlacing) << "the sound ends at the stop";
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->EndPts, end - kPlacing);
  EXPECT_LE(video->EndPts, end + kFrame + kRounding);
  const std::vector<bool> red = RedPictures(file);
  EXPECT_EQ(std::count(red.begin(), red.end(), true), 0) << "pictures from the paused time";
}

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
  ASSERT_TRUE(run.Add("video=0:audio=-1", kInput, file, Container("mp4").Options, &record))
      << run.Error;
  StartRecording(run);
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

TEST_F(RecordingRoad, AStopThatTheLoopNoticesLateKeepsAllTakenBeforeItAndNothingAfter) {
  // The device goes on grabbing while the loop is held; the stop comes in
  // the middle of that hold, with the device's queue holding pictures and
  // sound that belong to the recording.
  const std::string file = Folder.File("late.mkv");
  TTaskRun run;
  const auto opening = TClock::now();
  ASSERT_TRUE(run.Add("video=0:audio=-1", kInput, file,
                      std::string(Container("mkv").Options) + " -c:a pcm_s16le"))
      << run.Error;
  const auto opened = StartRecording(run);
  const int64_t started = DeviceStartTime(run);
  TTaskRun::Serve(1000ms);
  AV.av_log_set_callback(THeldReader::Log);
  THeldReader::Armed = true;
  while (!THeldReader::Holding)
    TTaskRun::Serve(5ms);
  const auto held = TClock::now();
  TTaskRun::Serve(700ms);
  TWall wall{SecondsSince(opening), SecondsSince(opened)};
  const double heldFor = SecondsSince(held);
  run.Encoder.Stop(false);
  ASSERT_TRUE(run.WaitForEnd());
  wall.End = StopOnTheDevice(run, started);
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

TEST_F(RecordingRoad, AScreenThatStallsLeavesPictureAndSoundAsLongAsTheWallTime) {
  const std::string file = Folder.File("stalled.mkv");
  TTaskRun run;
  const auto opening = TClock::now();
  ASSERT_TRUE(run.Add("video=0:audio=-1", kInput, file, Container("mkv").Options)) << run.Error;
  const auto opened = StartRecording(run);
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
  const std::string input =
      " -f gdicapture  -capture_offset 0,0 -capture_flags 0 -s 320x240 -r 15 ";
  const std::string file = Folder.File("late-grab.mkv");
  TTaskRun run;
  ASSERT_TRUE(run.Add("video=0", input, file, Container("mkv").Options)) << run.Error;
  StartRecording(run);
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

// At 30 frames a second the device hands a picture over one frame interval
// after its grab began, while 10 ms wave buffers bring sound from past the
// stop at once: the stop's drain waits for each stream, so the picture
// grabbed just before the Stop ends the file, every time.
TEST_F(RecordingRoad, ThePictureGrabbedJustBeforeTheStopEndsTheFileThoughSoundComesFirst) {
  std::string input = kInput;
  input.replace(input.find(" -r 15 "), 7, " -r 30 ");
  input += " -wavebufsize 1764 ";
  constexpr int64_t kInterval = 1000000 / 30;
  TXTestDisplay display;
  TColourWindow screen(display, 0, 0, 320, 240, {0, 0, 255});
  for (int turn = 0; turn < 20; ++turn) {
    SCOPED_TRACE(turn);
    screen.Fill({0, 0, 255});
    const std::string file = Folder.File("red-at-stop.mkv");
    TTaskRun run;
    ASSERT_TRUE(run.Add("video=0:audio=-1", input, file, Container("mkv").Options)) << run.Error;
    StartRecording(run);
    TTaskRun::Serve(400ms);
    const TScreenThread& grabs = *Device(run).ScreenThread;
    screen.Fill({255, 0, 0});
    const int64_t red = AV.av_gettime_relative();
    // A grab is due after the screen turned red; the Stop comes once it
    // began, before it is handed over a frame interval later. The grab
    // before it is handed over first, at once unless the server is slow.
    ASSERT_TRUE(
        WaitUntil([&] { return grabs.NextDelivery() - kInterval >= red; }, TWaitMode::Sleep, 5s));
    const int64_t handedOver = grabs.GrabStats().Count;
    WaitUntil([&] { return grabs.GrabStats().Count > handedOver; }, TWaitMode::Sleep, 15ms);
    std::this_thread::sleep_for(3ms);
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
  const std::string input = std::string(kInput) + " -pause_pointer " + std::to_string(handle);
  for (int turn = 0; turn < 3; ++turn) {
    SCOPED_TRACE(turn);
    *flag = 0;
    const std::string file = Folder.File("quiet.mp4");
    TTaskRun run;
    ASSERT_TRUE(run.Add("video=0:audio=-1", input, file, Container("mp4").Options)) << run.Error;
    StartRecording(run);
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
