// A recording with a length limit ("-t" on the output) ends by itself: with
// sound, a watermark over a region padded with black, and a screen that
// changes all the while, the task ends without a Stop, and its file holds
// pictures and sound to the limit, in every container family the recorder
// writes. The picture stream reaches the limit first;
// its graph goes on making pictures while the sound catches up.
#include "CaptureTestSupport.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr double kLimit = 1.0; // seconds
constexpr double kFrame = 1.0 / 15;
// The region grabbed; the recording is 160x120, padded with black.
constexpr int kGrabbedWidth = 144, kGrabbedHeight = 104;
// How long after the limit the task is waited for: its drain, the
// encoders' last packets and the trailer take well under a second on an
// idle machine and a few on a busy one; a drain that waits for ever is the
// fault.
constexpr double kEnding = 10.0;
// The most a sound encoder of the recorder's adds at the end (vorbis' largest
// frame, AAC's padded last frame), seconds.
constexpr double kSoundPadding = 2048.0 / 44100;

// The pixel at (AX, AY) of a decoded 160x120 picture.
TRgb PixelAt(const AVFrame& AFrame, int AX, int AY) {
  const std::vector<uint8_t> bgra = PackedPicture(AFrame, AV_PIX_FMT_BGRA);
  const uint8_t* p = bgra.data() + (AY * 160 + AX) * 4;
  return {p[2], p[1], p[0]};
}

class LengthLimit : public TLoggedCaptureTest, public testing::WithParamInterface<const char*> {};

TEST_P(LengthLimit, EndsTheRecordingByItselfWithPicturesAndSoundToTheLimit) {
  const std::string extension = GetParam();
  const TRecorderContainer& container = RecorderContainer(extension);
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  int count = 1;
  TColourWindow screen(display, 0, 0, 160, 120, CountColour(count));
  const std::string mark = Folder.File("mark.png");
  WritePng(mark, 16, 255, 0, 0);
  // The recorder's filter for a watermark over a padded region.
  const std::string filter = " -vf \"movie=" + mark +
                             " [watermark]; [in] pad=160:120:0:0:black [region]; [region] "
                             "[watermark] overlay=x=5:y=5 [out]\"";
  const std::string input =
      RecorderInput(kGrabbedWidth, kGrabbedHeight, 15, RecorderSound(), "0");
  const std::string file = Folder.File("limited." + extension);
  auto run = std::make_unique<TTaskRun>();
  ASSERT_TRUE(run->Add("video=0:audio=-1", input, file,
                       WithSize(container.Options, 160, 120) + filter + " -t 1"))
      << run->Error;
  run->Start();
  ASSERT_TRUE(WaitUntil([&] { return DeviceStartTime(*run) != 0 || !run->Notices.empty(); },
                        TWaitMode::ServiceMainThread, 60s));
  const auto started = TClock::now();
  const auto deadline = started + std::chrono::duration<double>(kLimit + kEnding);
  bool ended = false;
  while (!(ended = run->WaitForEnd(20ms)) && TClock::now() < deadline)
    screen.Fill(CountColour(++count % 63 + 1)); // never black, which the pad is
  if (!ended) {
    // A task that never ends cannot be stopped either: it is left running,
    // so that this is told instead of the suite waiting for ever.
    static_cast<void>(run.release());
    FAIL() << "the task did not end " << kEnding << " s after its " << kLimit << " s limit";
  }
  ASSERT_EQ(run->Notices.size(), 2u);
  EXPECT_FALSE(run->Notices[0].Exception) << run->Notices[0].ExceptionMsg;
  EXPECT_TRUE(run->Notices[0].Finished) << "ended by its limit, not stopped";

  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  EXPECT_NEAR(video->EndPts, kLimit, kFrame + 2e-3) << "the pictures to the limit";
  EXPECT_NEAR(video->Packets * kFrame, kLimit, kFrame + 1e-3) << "a picture for every slot";
  const double sound = audio->Samples / 44100.0;
  EXPECT_GE(sound, kLimit - kFrame) << "the sound to the limit";
  EXPECT_LE(sound, kLimit + kSoundPadding + 2e-3) << "no sound past the limit";
  int pictures = 0;
  std::set<int> counts;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
    ++pictures;
    counts.insert(CountOf(AFrame));
    const TRgb watermark = PixelAt(AFrame, 13, 13);
    EXPECT_TRUE(watermark.R > 200 && watermark.G < 40 && watermark.B < 40)
        << "no watermark: " << ToString(watermark);
    for (const auto& [x, y] : {std::pair{152, 60}, std::pair{80, 114}}) {
      const TRgb pad = PixelAt(AFrame, x, y);
      EXPECT_TRUE(pad.R < 30 && pad.G < 30 && pad.B < 30) << "no black pad: " << ToString(pad);
    }
  });
  EXPECT_EQ(pictures, video->Packets) << "every picture decodes";
  // Each picture the loop took shows the screen anew; a busy machine that
  // held the loop up at the start leaves it fewer than the slots (copies
  // and gaps fill the others).
  const int64_t taken = video->Packets - run->Encoder.Task(0)->DupFrames;
  EXPECT_GE(counts.size(), std::min<size_t>(5, static_cast<size_t>(std::max<int64_t>(taken, 1))))
      << "the pictures follow the screen";
}

INSTANTIATE_TEST_SUITE_P(Containers, LengthLimit, testing::Values("mp4", "mkv", "webm"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

} // namespace
