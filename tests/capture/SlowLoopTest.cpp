// A loop slower than real time: a video hook that takes longer than a frame
// interval for every picture (a heavy overlay, or standing in for an encoder
// that cannot keep up) on a screen whose content changes every frame. The
// loop takes the newest picture the device has, so the file never holds a
// picture longer than the loop's step on one and a frame, at its end as
// anywhere, and keeps the whole time line. Every picture the hook is handed
// after the Stop is written; what the drain drops it drops before the hook,
// so the Stop waits for the hook on a few pictures only, never a backlog.
#include "RecordingRoad.h"

#include "Bitmap.h"
#include "MediaFiles.h"
#include "Seconds.h"
#include "StillStretches.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace road;

// At 30 pictures a second the device's queue holds 15 of them: a loop
// that read them in turn would run seconds behind the screen.
constexpr int kFastRate = 30;
constexpr double kFastFrame = 1.0 / kFastRate;

// The hook that is slow: the input hook (which also numbers the pictures),
// or the output hook, which a slow encoder stands in for (copies of a
// picture pass it too).
enum class TSlowPart { InputHook, OutputHook };

struct TSlowLoop {
  const char* Extension;
  TSlowPart Part;
  std::chrono::milliseconds Time;
};

// What the hooks saw: when each picture reached the input hook (which
// numbers it), and the screen's count in each picture the slow hook was
// handed after the Stop, and in the one it was busy with when the Stop came.
struct THooked {
  std::mutex Lock;
  std::vector<TClock::time_point> Decoded;
  std::vector<int> HandedAfterStop;
  std::vector<int> UnderWayAtStop;
};

// The hooks of ASlow on ARun: the input hook numbers every picture, and the
// slow one takes its time.
TOutputOptions SlowHooks(TTaskRun& ARun, const TSlowLoop& ASlow, THooked& AHooked) {
  const auto slowHook = [&ARun, &AHooked, time = ASlow.Time](PHookInfo AInfo) {
    const bool after = ARun.Encoder.Task(0)->StopRequested();
    std::this_thread::sleep_for(time);
    std::lock_guard guard(AHooked.Lock);
    if (after)
      AHooked.HandedAfterStop.push_back(CountOf(*AInfo->Bitmap));
    else if (ARun.Encoder.Task(0)->StopRequested())
      AHooked.UnderWayAtStop.push_back(CountOf(*AInfo->Bitmap));
  };
  const bool input = ASlow.Part == TSlowPart::InputHook;
  ARun.Encoder.OnVideoInputHook = [&AHooked, slowHook, input](TCustomEncoder*, PHookInfo AInfo) {
    {
      std::lock_guard guard(AHooked.Lock);
      PaintNumber(*AInfo->Bitmap, static_cast<int>(AHooked.Decoded.size()));
      AHooked.Decoded.push_back(TClock::now());
    }
    if (input) slowHook(AInfo);
  };
  if (!input)
    ARun.Encoder.OnVideoOutputHook = [slowHook](TCustomEncoder*, PHookInfo AInfo) {
      slowHook(AInfo);
    };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoInputHook = true;
  record.VideoOutputHook = !input;
  return record;
}

// No picture stands longer than the loop took for one (from one picture
// reaching the hooks to the next) and the frame the newest picture may be
// old when read, in whole slots: a picture stands from its slot's start.
// On a busy machine the newest picture is older by as long as the screen
// thread was held up, which waits for the same processors as the loop:
// about a step more at most. A loop that read its pictures in turn holds
// one for a second and more.
void ExpectNoLongerStillThanAStep(const std::string& AFile,
                                  const std::vector<TClock::time_point>& ADecoded) {
  ASSERT_GE(ADecoded.size(), 2u);
  double step = 0;
  for (size_t i = 1; i < ADecoded.size(); ++i)
    step = std::max(step, Seconds(ADecoded[i] - ADecoded[i - 1]));
  const double longest =
      std::ceil((2 * step + kFastFrame) / kFastFrame - 1e-6) * kFastFrame + kRounding;
  const std::vector<TStillStretch> stills = StillStretches(AFile, kFastFrame);
  ASSERT_FALSE(stills.empty());
  for (const TStillStretch& still : stills) {
    EXPECT_NE(still.Number, -1) << "a picture the hook did not number at " << still.From << " s";
    EXPECT_LE(still.Length(), longest)
        << "picture " << still.Number << " stands from " << still.From << " s to " << still.To
        << " s of " << stills.back().To << " s: the loop ran behind the screen (its longest step "
        << step << " s)";
  }
}

// Every picture the slow hook was busy with at the Stop or handed after it
// is in AFile, and the Stop did not wait for it on the device's backlog: a
// loop that reads several pictures a step is behind the screen, and its
// drain writes only the newest picture, after the hook call under way. (A
// Stop that comes before the device answered another grab leaves the drain
// no picture: the one under way is the last.)
void ExpectTheStopWritesWhatItHooks(const std::string& AFile, const THooked& AHooked) {
  std::vector<int> written;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) { written.push_back(CountOf(AFrame)); });
  std::vector<int> handed = AHooked.UnderWayAtStop;
  handed.insert(handed.end(), AHooked.HandedAfterStop.begin(), AHooked.HandedAfterStop.end());
  ASSERT_FALSE(handed.empty()) << "the hook was not under way at the stop";
  for (const int count : handed) {
    EXPECT_NE(count, -1);
    EXPECT_NE(std::find(written.begin(), written.end(), count), written.end())
        << "the hook drew count " << count << " at or after the Stop, and it is not in the file";
  }
  // A copy of a picture for an empty slot passes the output hook too, and
  // counts as its picture.
  std::vector<int> after = AHooked.HandedAfterStop;
  std::sort(after.begin(), after.end());
  after.erase(std::unique(after.begin(), after.end()), after.end());
  EXPECT_LE(after.size(), 2u) << "the Stop waited for the hook on older pictures";
}

class SlowLoop : public TLoggedCaptureTest, public testing::WithParamInterface<TSlowLoop> {};

TEST_P(SlowLoop, StaysCloseToTheScreenAndWritesEveryPictureItHandsTheHook) {
  const TSlowLoop& slow = GetParam();
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, 160, 120, 20ms);
  const std::string file = Folder.File(std::string("slow-loop.") + slow.Extension);
  TTaskRun run;
  THooked hooked;
  const TOutputOptions record = SlowHooks(run, slow, hooked);
  ASSERT_TRUE(run.Add("video=0", RecorderInput(160, 120, kFastRate), file,
                      WithSize(RecorderContainer(slow.Extension).Options, 160, 120), &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  const int64_t started = DeviceStartTime(run);
  screen.Start();
  TTaskRun::Serve(2000ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  screen.Stop();
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  // The time line is kept: the pictures last to the slot the stop lies in.
  const double recorded = StopOnTheDevice(run, started);
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->EndPts - video->FirstPts, recorded - kPlacing) << "the pictures to the stop";
  EXPECT_LE(video->EndPts - video->FirstPts, recorded + kFastFrame + kRounding);
  std::lock_guard guard(hooked.Lock);
  ExpectNoLongerStillThanAStep(file, hooked.Decoded);
  ExpectTheStopWritesWhatItHooks(file, hooked);
}

// A length limit that a loop behind the screen reaches: the newest picture
// it takes may lie past the limit, and the picture before it, held, stands
// to the limit, as the last picture stands to a Stop's slot.
class SlowLoopAtTheLimit : public TLoggedCaptureTest,
                           public testing::WithParamInterface<const char*> {};

TEST_P(SlowLoopAtTheLimit, ThePicturesLastToTheLimit) {
  constexpr double kLimit = 1.5;
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, 160, 120, 20ms);
  const std::string file = Folder.File(std::string("slow-limit.") + GetParam());
  TTaskRun run;
  THooked hooked;
  const TOutputOptions record = SlowHooks(run, {GetParam(), TSlowPart::InputHook, 300ms}, hooked);
  ASSERT_TRUE(run.Add("video=0", RecorderInput(160, 120, kFastRate), file,
                      WithSize(RecorderContainer(GetParam()).Options, 160, 120) + " -t 1.5",
                      &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  screen.Start();
  ASSERT_TRUE(run.WaitForEnd(20s)) << "the limit ends the recording";
  screen.Stop();
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  // The last picture stands in the limit's last slot, not past it.
  EXPECT_GT(video->EndPts - video->FirstPts, kLimit - kFastFrame - kRounding)
      << "the pictures to the limit";
  EXPECT_LE(video->EndPts - video->FirstPts, kLimit + kRounding) << "a picture past the limit";
}

INSTANTIATE_TEST_SUITE_P(Containers, SlowLoopAtTheLimit, testing::Values("mp4", "mkv", "swf"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

INSTANTIATE_TEST_SUITE_P(Containers, SlowLoop,
                         testing::Values(TSlowLoop{"mp4", TSlowPart::InputHook, 100ms},
                                         TSlowLoop{"mp4", TSlowPart::InputHook, 300ms},
                                         TSlowLoop{"swf", TSlowPart::InputHook, 100ms},
                                         TSlowLoop{"swf", TSlowPart::InputHook, 300ms},
                                         TSlowLoop{"mkv", TSlowPart::InputHook, 100ms},
                                         TSlowLoop{"mkv", TSlowPart::InputHook, 300ms},
                                         TSlowLoop{"mkv", TSlowPart::OutputHook, 100ms}),
                         [](const testing::TestParamInfo<TSlowLoop>& AInfo) {
                           return std::string(AInfo.param.Extension) +
                                  (AInfo.param.Part == TSlowPart::InputHook ? "InputHook"
                                                                            : "Encoder") +
                                  std::to_string(AInfo.param.Time.count()) + "ms";
                         });

} // namespace
