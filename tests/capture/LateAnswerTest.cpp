// A grab the X server gets to late: the device asked for it before a Pause
// or a Stop, and the server answers it after another client has drawn what
// came next, as a busy machine makes it. Nothing the screen showed after the
// Pause or the Stop reaches the file. The test holds the server (a server
// grab of its own client) while the device's grab waits for it, pauses or
// stops, paints the screen red at once and lets the server go.
#include "RecordingRoad.h"

#include "CaptureDevice.h"
#include "MediaFiles.h"
#include "ScreenThread.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace road;

struct TLateAnswer {
  const char* Name;
  const char* Extension;
  bool Stop; // the Stop comes while the grab waits, else a Pause
};

void PrintTo(const TLateAnswer& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

class LateAnswer : public RecordingRoad, public testing::WithParamInterface<TLateAnswer> {
protected:
  // Holds the server until the device has asked for a grab, then pauses or
  // stops ARun and paints AScreen red before the server gets to the grab.
  void ChangeTheScreenBeforeTheAnswer(TTaskRun& ARun, TXTestDisplay& ADisplay,
                                      TColourWindow& AScreen) {
    std::unique_ptr<TServerGrab> held;
    ASSERT_TRUE(HoldTheNextGrab(ADisplay, *Device(ARun).ScreenThread, held));
    if (GetParam().Stop)
      ARun.Encoder.Stop(false);
    else
      ARun.Encoder.Pause();
    AScreen.Fill({255, 0, 0});
  }
};

TEST_P(LateAnswer, RecordsNothingTheScreenShowedAfterThePauseOrTheStop) {
  const TLateAnswer& late = GetParam();
  TXTestDisplay display;
  TColourWindow screen(display, 0, 0, 320, 240, {0, 0, 255});
  const std::string file = Folder.File(std::string("late-answer.") + late.Extension);
  TTaskRun run;
  TStarted start;
  ASSERT_TRUE(Begin(run, file, Input(), RecorderContainer(late.Extension).Options, start));
  TTaskRun::Serve(500ms);
  const size_t holding = Log->Lines().size();
  ChangeTheScreenBeforeTheAnswer(run, display, screen);
  ASSERT_FALSE(HasFatalFailure());
  size_t resuming = holding;
  if (!late.Stop) {
    TTaskRun::Serve(300ms);
    screen.Fill({0, 0, 255});
    run.Encoder.Resume();
    resuming = Log->Lines().size();
    TTaskRun::Serve(500ms);
  }
  TWall wall = start.WallNow();
  if (!late.Stop) run.Encoder.Stop(false);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  const std::vector<bool> red = RedPictures(file);
  const auto firstRed = std::find(red.begin(), red.end(), true);
  EXPECT_TRUE(firstRed == red.end())
      << "picture " << firstRed - red.begin() << " of " << red.size()
      << " shows what the screen showed after the " << (late.Stop ? "Stop" : "Pause");
  // The picture left out costs no slot: the one before it stands there.
  const TClockSpans pauses = run.Encoder.Task(0)->Timeline().Pauses();
  ASSERT_EQ(pauses.size(), late.Stop ? 0u : 1u);
  wall.Cut(late.Stop ? 0 : CutOf(pauses[0].second - pauses[0].first),
           StopOnTheDevice(run, start.Device));
  // The device loses frames while the server is held; those of the pause
  // are cut.
  const std::vector<TLogLine> lines = Log->Lines();
  wall.Lost = FramesTheDeviceLost(lines, 0, holding) + FramesTheDeviceLost(lines, resuming) +
              run.Encoder.Task(0)->DropFrames;
  const bool mp3 = late.Extension == std::string("swf");
  ExpectRecordingOf(wall, *video, *audio, 44100, mp3 ? 2 * 1152 : kEncoderPadding);
}

INSTANTIATE_TEST_SUITE_P(
    ServerHeld, LateAnswer,
    testing::Values(TLateAnswer{"PauseMkv", "mkv", false}, TLateAnswer{"PauseSwf", "swf", false},
                    TLateAnswer{"StopMp4", "mp4", true}, TLateAnswer{"StopSwf", "swf", true}),
    [](const testing::TestParamInfo<TLateAnswer>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
