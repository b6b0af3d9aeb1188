// A stop that finds the encoder behind the device: the pictures the device
// took in the last fraction of a second before the stop wait in its queue,
// and the stop encodes every one of them; the file does not freeze on the
// picture before them. The loop is held in a video output hook while the
// screen counts up, and the stop comes as it is let go.
#include "CaptureDevice.h"
#include "CaptureTestSupport.h"
#include "GDICapture.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kInput = RecorderInput(160, 120, 15);
// The loop is held until the device has queued four pictures more: fewer
// than its queue drops from. The screen's count goes up faster than the frames
// come, so that each picture taken meanwhile shows a count of its own.
constexpr int kHeldPictures = 4;
constexpr auto kTick = 20ms;

// The count the middle of each decoded picture of AFile shows, in order.
std::vector<int> Counts(const std::string& AFile) {
  std::vector<int> counts;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) { counts.push_back(CountOf(AFrame)); });
  return counts;
}

// The pictures the device's queue holds now.
int QueuedPictures(TTaskRun& ARun) {
  return Device(ARun).Queue.FrameCount();
}

class StopBacklog : public TLoggedCaptureTest, public testing::WithParamInterface<const char*> {};

TEST_P(StopBacklog, EncodesEveryPictureTakenBeforeTheStop) {
  const std::string extension = GetParam();
  const TRecorderContainer& container = RecorderContainer(extension);
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TColourWindow screen(display, 0, 0, 160, 120, CountColour(0));
  const std::string file = Folder.File("backlog." + extension);
  TTaskRun run;
  std::atomic<bool> armed{false}, holding{false}, released{false};
  struct TRelease { // lets the loop go whatever way the test ends
    std::atomic<bool>& Flag;
    ~TRelease() { Flag = true; }
  } release{released};
  // The stop comes while the loop is held, as a user's may while the
  // encoder is busy; asked in the loop's own thread, it is seen at once.
  run.Encoder.OnVideoOutputHook = [&](TCustomEncoder* AEncoder, PHookInfo) {
    if (!armed.exchange(false)) return;
    holding = true;
    while (!released)
      std::this_thread::sleep_for(1ms);
    AEncoder->Stop(false);
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoOutputHook = true;
  ASSERT_TRUE(run.Add("video=0", kInput, file, WithSize(container.Options, 160, 120), &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  TTaskRun::Serve(800ms);
  // Held once the loop has caught up: the queue takes the held pictures
  // below the count it drops from.
  ASSERT_TRUE(
      WaitUntil([&] { return QueuedPictures(run) == 0; }, TWaitMode::ServiceMainThread, 10s));
  armed = true;
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }, TWaitMode::ServiceMainThread, 10s));
  // The device goes on taking pictures; they wait in its queue. The count
  // goes on until four more than were queued at its start are there, so a
  // loaded machine that takes them late takes longer.
  using TClock = std::chrono::steady_clock;
  const auto held = TClock::now();
  screen.Fill(CountColour(1));
  const int before = QueuedPictures(run);
  int count = 1;
  while (QueuedPictures(run) < before + kHeldPictures && count < 500) {
    const auto next = held + count * kTick;
    if (next > TClock::now())
      TTaskRun::Serve(std::chrono::ceil<std::chrono::milliseconds>(next - TClock::now()));
    ++count;
    screen.Fill(CountColour(count % 63 + 1));
  }
  released = true;
  ASSERT_LT(count, 500) << "the device took no pictures";
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  const std::vector<int> counts = Counts(file);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(std::count(counts.begin(), counts.end(), -1), 0) << "a count the screen showed";
  // Every picture taken while the loop was held is there, in the order they
  // were taken, each with a count of its own. One grab may have been under
  // way as the count began, and two grabs late on a loaded machine may show
  // one count: the stop's holding back all but the last leaves one.
  const auto firstHeld = std::find_if(counts.begin(), counts.end(), [](int c) { return c > 0; });
  EXPECT_TRUE(std::all_of(counts.begin(), firstHeld, [](int c) { return c == 0; }));
  EXPECT_TRUE(std::is_sorted(firstHeld, counts.end()));
  EXPECT_GE(counts.end() - firstHeld, kHeldPictures - 1)
      << "pictures taken before the stop are missing";
  EXPECT_GE(std::set<int>(firstHeld, counts.end()).size(), kHeldPictures - 1u)
      << "pictures taken before the stop are missing";
}

INSTANTIATE_TEST_SUITE_P(Containers, StopBacklog, testing::Values("mp4", "mkv"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

} // namespace
