// A picture the loop holds back for a newer one goes on when no newer one
// comes: when the device has nothing newer to hand over (it takes nothing
// for a while), and when the device fails, as the recording's last picture.
// The sound's hook holds the loop while the screen shows a new count, so
// that pictures of it and then sound wait for the loop; when the loop holds
// a picture of that count at the next sound, the device stops taking
// pictures (or fails), and that count must be in the file.
#include "AlsaTestConfig.h"
#include "CaptureDevice.h"
#include "CaptureTestSupport.h"
#include "CountColours.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kRate = 15;
// Longer than the device's sound buffers (16384 samples, 371 ms), so that
// sound waits behind the pictures taken meanwhile.
constexpr auto kHold = 500ms;

// What the device does once the loop holds the first picture of a count.
enum class TThen { TakesNothing, Fails };

struct THeldCase {
  const char* Name;
  TThen Then;
};

void PrintTo(const THeldCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

// The count the picture a task holds back shows, -1 when it holds none.
int HeldCount(const TTranscodeTask& ATask) {
  for (const auto& ist : ATask.InputStreams)
    if (const AVPacket* held = ist->Timeline.HeldPicture.get())
      return CountOfBgr(held->data + (60 * 160 + 80) * 4);
  return -1;
}

class HeldPicture : public TLoggedCaptureTest, public testing::WithParamInterface<THeldCase> {};

TEST_P(HeldPicture, GoesOnWhenNoNewerOneComes) {
  const THeldCase& c = GetParam();
  std::unique_ptr<TFailingSoundDevice> failing;
  if (c.Then == TThen::Fails) failing = std::make_unique<TFailingSoundDevice>();
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TColourWindow screen(display, 0, 0, 160, 120, CountColour(0));
  TRegisteredPauseFlag flag;
  const std::string file = Folder.File("held.mp4");
  TTaskRun run;
  // The counts of the pictures written so far, and the count held when the
  // device stopped taking pictures (or failed).
  std::atomic<int> held{-1};
  // The sound's hook holds the loop while the screen shows a new count, so
  // that pictures of it and sound wait for the loop; at the next sound, one
  // of those pictures is held, or the loop tries again with the next count.
  int shown = 0;
  bool looking = false;
  run.Encoder.OnAudioInputHook = [&](TCustomEncoder*, int, int64_t, uint8_t*, int, int, int,
                                     AVSampleFormat) {
    if (held >= 0) return;
    if (looking && HeldCount(*run.Encoder.Task(0)) == shown) {
      held = shown;
      if (c.Then == TThen::TakesNothing) {
        flag.Set(true);
        return;
      }
      // The loop goes on once the device has failed.
      const auto until = TClock::now() + 10s;
      while (!Device(run).Stopped && TClock::now() < until)
        std::this_thread::sleep_for(2ms);
      return;
    }
    screen.Fill(CountColour(++shown));
    looking = true;
    std::this_thread::sleep_for(kHold);
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.AudioInputHook = true;
  const std::string input = RecorderInput(160, 120, kRate, RecorderSound(), "0") + flag.Option();
  ASSERT_TRUE(run.Add("video=0:audio=-1", input, file,
                      WithSize(RecorderContainer("mp4").Options, 160, 120), &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  ASSERT_TRUE(WaitUntil([&] { return held >= 0 || !run.Notices.empty(); },
                        TWaitMode::ServiceMainThread, 20s));
  ASSERT_GE(held, 0) << "the loop held no picture of a new count";
  if (c.Then == TThen::TakesNothing) {
    TTaskRun::Serve(700ms);
    screen.Fill(CountColour(shown + 1));
    flag.Set(false);
    TTaskRun::Serve(500ms);
    run.Encoder.Stop(true);
  }
  ASSERT_TRUE(run.WaitForEnd());

  std::vector<int> counts;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) { counts.push_back(CountOf(AFrame)); });
  ASSERT_FALSE(counts.empty());
  EXPECT_NE(std::find(counts.begin(), counts.end(), held.load()), counts.end())
      << "count " << held << ", the newest picture when "
      << (c.Then == TThen::Fails ? "the device failed" : "the device took no more")
      << ", is not in the file";
  if (c.Then == TThen::Fails) {
    EXPECT_EQ(counts.back(), held) << "the file ends a picture early";
  }
}

INSTANTIATE_TEST_SUITE_P(Device, HeldPicture,
                         testing::Values(THeldCase{"TakesNothing", TThen::TakesNothing},
                                         THeldCase{"Fails", TThen::Fails}),
                         [](const testing::TestParamInfo<THeldCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

} // namespace
