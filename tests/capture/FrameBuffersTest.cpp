// A full-screen 1920x1080 recording whose encoder is slower than real time
// (a video output hook that takes twice a frame interval), on a screen that
// counts in colours: the device keeps no more frame buffers than its memory bound (two
// at this size), however far behind the loop falls; the loop gives back the
// one it converted before the encoder's step, so that the device grabs into
// it meanwhile; and the frames the device left out, or had no buffer for,
// count as pictures the loop had no time for: the encoder's time goes to new
// pictures rather than to copies of old ones, no count of the screen
// stands longer than the loop's steps allow, and the file keeps the time
// recorded.
#include "CaptureDevice.h"
#include "FrameBudget.h"
#include "RecordingRoad.h"
#include "ScreenSource.h"
#include "Seconds.h"
#include "StillStretches.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace road;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr auto kHookTime = 130ms;
constexpr auto kRecording = 2400ms;

// What the encoder's hook saw: when it was handed each picture, and how
// many times the loop held a frame buffer meanwhile.
struct TSeen {
  std::mutex Lock;
  std::vector<TClock::time_point> Encoded;
  int Holding = 0;
};

// The frame buffers the loop holds now: those out of the pool less those
// that wait in the queue. A grab handed on between the two looks counts
// once too many, never too few.
int HeldByTheLoop(const TGdiCaptureDevice& ADevice) {
  const int out = ADevice.Screen->PoolCounts().Out;
  return out - ADevice.Queue.FrameCount();
}

class FullHdSlowEncoder : public TLoggedCaptureTest,
                          public testing::WithParamInterface<const char*> {};

TEST_P(FullHdSlowEncoder, KeepsTwoFrameBuffersAndSpendsTheEncoderOnNewPictures) {
  const std::string extension = GetParam();
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, kWidth, kHeight, 50ms);
  const std::string file = Folder.File("full-hd." + extension);
  TTaskRun run;
  TSeen seen;
  run.Encoder.OnVideoOutputHook = [&](TCustomEncoder*, PHookInfo) {
    const int held = HeldByTheLoop(Device(run));
    {
      std::lock_guard guard(seen.Lock);
      seen.Encoded.push_back(TClock::now());
      seen.Holding += held > 0;
    }
    std::this_thread::sleep_for(kHookTime);
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoOutputHook = true;
  ASSERT_TRUE(run.Add("video=0", RecorderInput(kWidth, kHeight, kRate), file,
                      WithSize(RecorderContainer(extension).Options, kWidth, kHeight), &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  const int64_t started = DeviceStartTime(run);
  const TGdiCaptureDevice& device = Device(run);
  const int64_t bufferBytes = device.Screen->BufferBytes();
  const int budget = FrameBudgetFor(bufferBytes, {kRate, 1}).Buffers;
  const std::shared_ptr<const TShmFramePool::TPeak> peak = device.Screen->PoolPeak();
  screen.Start();
  TTaskRun::Serve(kRecording);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  screen.Stop();
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  // The bound held, the stop's drain included, and both buffers were used:
  // one to grab into while the loop converts the other.
  EXPECT_EQ(budget, 2);
  EXPECT_EQ(bufferBytes, int64_t{kWidth} * kHeight * 4 + AV_INPUT_BUFFER_PADDING_SIZE);
  EXPECT_EQ(peak->Buffers, budget);
  EXPECT_EQ(peak->Bytes, budget * bufferBytes);
  EXPECT_LE(peak->Bytes, kFrameMemory);
  std::lock_guard guard(seen.Lock);
  // A grab handed on between the two looks may count once too many.
  EXPECT_LE(4 * seen.Holding, static_cast<int>(seen.Encoded.size()))
      << "the loop held a frame buffer through " << seen.Holding << " of " << seen.Encoded.size()
      << " encoder steps";

  const double recorded = StopOnTheDevice(run, started);
  const int encoded = static_cast<int>(seen.Encoded.size());
  EXPECT_LT(encoded, 0.75 * recorded * kRate) << "not slower than real time";
  const TTranscodeTask& task = *run.Encoder.Task(0);
  EXPECT_GT(task.DropFrames, 0) << "no picture counted as one the loop had no time for";
  EXPECT_LE(3 * task.DupFrames, encoded)
      << "the encoder's time went to copies of pictures behind the screen";

  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->EndPts - video->FirstPts, recorded - kPlacing) << "the pictures to the stop";
  EXPECT_LE(video->EndPts - video->FirstPts, recorded + kFrame + kRounding);
  // No count of the screen stands longer than two of the loop's steps and a
  // frame (a frame that waited out a step is read at the end of the next),
  // and a frame more where two grabs fell within one count.
  ASSERT_GE(encoded, 2);
  double step = 0;
  for (size_t i = 1; i < seen.Encoded.size(); ++i)
    step = std::max(step, Seconds(seen.Encoded[i] - seen.Encoded[i - 1]));
  const double longest = std::ceil((2 * step + 2 * kFrame) / kFrame - 1e-6) * kFrame + kRounding;
  for (const TStillStretch& still : StillStretches(file, kFrame)) {
    EXPECT_NE(still.Number, -1) << "a picture that is not the screen at " << still.From << " s";
    EXPECT_LE(still.Length(), longest) << "count " << still.Number << " stands from " << still.From
                                       << " s to " << still.To << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, FullHdSlowEncoder, testing::Values("mp4", "mkv"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

} // namespace
