// Pauses through the whole engine: one cut out of picture and sound alike,
// the sound cut sample by sample, a stop while paused, pauses and stops that
// come while the loop is inside one slow step, and pauses in quick
// succession.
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

TEST_F(RecordingRoad, APauseIsCutOutOfPictureAndSoundAlike) {
  TXTestDisplay display;
  TColourWindow screen(display, 0, 0, 320, 240, {0, 0, 255});
  for (const char* extension : {"mp4", "mkv"}) {
    SCOPED_TRACE(extension);
    screen.Fill({0, 0, 255});
    const std::string file = Folder.File(std::string("paused.") + extension);
    TTaskRun run;
    TStarted start;
    ASSERT_TRUE(Begin(run, file, Input(), RecorderContainer(extension).Options, start));
    TTaskRun::Serve(2000ms);
    const size_t pausing = Log->Lines().size();
    run.Encoder.Pause();
    // What the screen shows while paused must not be recorded.
    screen.Fill({255, 0, 0});
    TTaskRun::Serve(1800ms);
    screen.Fill({0, 255, 0});
    TTaskRun::Serve(200ms);
    run.Encoder.Resume();
    const size_t resuming = Log->Lines().size();
    TTaskRun::Serve(2000ms);
    TWall wall = start.WallNow();
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
    // The pause the engine saw, as it cuts it: whole frame intervals, up to
    // one more than the pause this thread measured.
    const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
    ASSERT_EQ(pauses.size(), 1u);
    wall.Cut(CutOf(pauses[0].second - pauses[0].first), StopOnTheDevice(run, start.Device));
    // The device grabs on while the loop waits in its pause gate: its queue
    // fills, and what the pause left there may make it drop pictures after
    // the Resume too, while a slow loop (a sanitized build) reads that.
    const std::vector<TLogLine> lines = Log->Lines();
    wall.Lost = FramesTheDeviceLost(lines, 0, pausing) + FramesTheDeviceLost(lines, resuming) +
                run.Encoder.Task(0)->DropFrames;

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
    TStarted start;
    ASSERT_TRUE(Begin(run, file, Input(), RecorderContainer(extension).Options, start));
    TTaskRun::Serve(1500ms);
    run.Encoder.Pause();
    TWall wall = start.WallNow();
    TTaskRun::Serve(1500ms);
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
    // Where the pause began, as the engine saw it.
    const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
    ASSERT_EQ(pauses.size(), 1u);
    wall.End = (pauses[0].first - start.Device) / 1e6;
    wall.Lost = run.Encoder.Task(0)->DropFrames;
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    ExpectRecordingOf(wall, *video, *audio);
  }
}

// PCM sound from the tone device, whose every sample says where it was
// taken: the pause leaves one jump in the numbers, the pause the engine saw
// in whole frame intervals of the pictures.
TEST_F(RecordingRoad, APauseCutsTheSoundSampleBySampleAtThePicturesSpan) {
  const std::string file = Folder.File("tone.mkv");
  TTaskRun run;
  TStarted start;
  ASSERT_TRUE(Begin(run, file, Input(),
                    std::string(RecorderContainer("mkv").Options) + " -c:a pcm_s16le", start));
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
  const std::vector<std::pair<size_t, size_t>> runs = ToneRuns(numbers);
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
    TStarted start;
    ASSERT_TRUE(Begin(run, file, Input(), RecorderContainer(extension).Options, start, &record));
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
    const double pause = ((pauses.empty() ? pausing : pauses[0].first) - start.Device) / 1e6;
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    // The pictures end with the slot the pause began in, the sound with it.
    // The slots count from the device's first grab; the file's pictures
    // stand where its first one does (a few milliseconds after its sound).
    EXPECT_GT(video->EndPts, pause - kPlacing);
    EXPECT_LE(video->EndPts, pause + kFrame + kRounding + std::max(0.0, video->FirstPts));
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
  TStarted start;
  ASSERT_TRUE(Begin(run, file, Input(),
                    std::string(RecorderContainer("mkv").Options) + " -c:a pcm_s16le", start,
                    &record));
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
  const double end = StopOnTheDevice(run, start.Device) - cut;
  const std::vector<uint16_t> numbers = ToneNumbers(file);
  const std::vector<std::pair<size_t, size_t>> runs = ToneRuns(numbers);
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

// Pauses in quick succession, as hotkeys pressed one after another make
// them: a pause that begins inside the cut before it (the cut rounds up to
// whole frame intervals) joins that cut. The burst costs picture and sound
// the same time, at least what was paused and at most a frame interval
// more than its span, and both end together. Counted twice where the cuts
// overlapped, the sound lost up to a frame interval a pause more than the
// pictures, and stayed out of step to the end of the file.
struct TPauseBurst {
  const char* Name;
  const char* Extension;
  int Rate;
  int Pauses;
  std::chrono::milliseconds Paused, Between;
};

class PauseBurst : public RecordingRoad, public testing::WithParamInterface<TPauseBurst> {};

TEST_P(PauseBurst, CutsPictureAndSoundAlikeWithinAFrameOfItsSpan) {
  const TPauseBurst& burst = GetParam();
  const double frame = 1.0 / burst.Rate;
  const bool pcm = burst.Extension != std::string("swf"); // swf takes MP3 only
  const std::string file = Folder.File(std::string("burst.") + burst.Extension);
  TTaskRun run;
  TStarted start;
  ASSERT_TRUE(Begin(run, file, Input(burst.Rate),
                    std::string(RecorderContainer(burst.Extension).Options) +
                        (pcm ? " -c:a pcm_s16le" : ""),
                    start));
  TTaskRun::Serve(1000ms);
  for (int i = 0; i < burst.Pauses; ++i) {
    if (i > 0) std::this_thread::sleep_for(burst.Between);
    run.Encoder.Pause();
    std::this_thread::sleep_for(burst.Paused);
    run.Encoder.Resume();
  }
  TTaskRun::Serve(1000ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  // The burst as the engine saw it (a busy machine stretches it).
  const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
  ASSERT_EQ(pauses.size(), static_cast<size_t>(burst.Pauses));
  double paused = 0;
  for (const auto& [from, to] : pauses)
    paused += (to - from) / 1e6;
  const double span = (pauses.back().second - pauses.front().first) / 1e6;
  const double stop = StopOnTheDevice(run, start.Device);

  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  // The pictures end with the slot the stop lies in, on the cut time line.
  const double pictureCut = stop - (video->EndPts - video->FirstPts);
  EXPECT_GE(pictureCut, paused - frame) << "the pictures lost less than was paused";
  EXPECT_LE(pictureCut, span + frame + kPlacing)
      << "the pictures lost more than a frame beyond the burst";
  // The tone's numbers tell the samples cut exactly; MP3 adds its padding.
  double soundCut = 0, sound = 0;
  if (pcm) {
    const std::vector<uint16_t> numbers = ToneNumbers(file);
    const auto runs = ToneRuns(numbers);
    ASSERT_FALSE(runs.empty());
    for (size_t k = 1; k < runs.size(); ++k)
      soundCut +=
          static_cast<uint16_t>(numbers[runs[k].first] - numbers[runs[k].first - 1] - 1) / 44100.0;
    sound = (numbers.size() - runs.front().first) / 44100.0;
  } else {
    sound = audio->Samples / 44100.0;
    soundCut = stop - sound;
  }
  const double padding = pcm ? 0 : 2 * 1152 / 44100.0;
  EXPECT_GE(soundCut, paused - kSoundPlacing - padding) << "the sound lost less than was paused";
  EXPECT_LE(soundCut, span + frame + kSoundPlacing)
      << "the sound lost more than a frame beyond the burst";
  // Picture and sound lose alike and end together: the sound at the stop
  // on the cut time line, the pictures with the slot it lies in there,
  // wherever in its slot a busy machine made the stop come.
  const double end = stop - soundCut;
  EXPECT_NEAR(sound, end, kSoundPlacing + padding) << "the sound to the stop";
  EXPECT_GT(video->EndPts - video->FirstPts, end - kPlacing - padding)
      << "the pictures lost more than the sound in the burst";
  EXPECT_LE(video->EndPts - video->FirstPts, end + frame + kRounding)
      << "the pictures lost less than the sound in the burst";
}

INSTANTIATE_TEST_SUITE_P(Bursts, PauseBurst,
                         testing::Values(TPauseBurst{"mkv_30fps_10x5ms", "mkv", 30, 10, 5ms, 5ms},
                                         TPauseBurst{"mkv_15fps_6x15ms", "mkv", 15, 6, 15ms, 5ms},
                                         TPauseBurst{"swf_30fps_10x5ms", "swf", 30, 10, 5ms, 5ms},
                                         TPauseBurst{"swf_15fps_6x15ms", "swf", 15, 6, 15ms, 5ms}),
                         [](const testing::TestParamInfo<TPauseBurst>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

} // namespace
