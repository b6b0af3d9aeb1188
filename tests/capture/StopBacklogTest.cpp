// A stop that finds the encoder behind the device: the pictures the device
// took in the last fraction of a second before the stop wait in its queue,
// and the stop encodes every one of them; the file does not freeze on the
// picture before them. The loop is held in a video output hook while the
// screen turns red and then green, and the stop comes as it is let go.
#include "CaptureTestSupport.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "TaskRun.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char* const kInput = " -f gdicapture  -capture_offset 0,0 -capture_flags "
                           "+showframe+client-cursor  -s 160x120 -r 15 ";
// About four frame intervals of red and one of green while the loop is held:
// fewer pictures than the device's queue drops from.
constexpr auto kRed = 270ms;
constexpr auto kGreen = 80ms;

enum class TShade { Blue, Red, Green, Other };

TShade ShadeOf(const uint8_t* ABgra) {
  const auto high = [](uint8_t AValue) { return AValue > 180; };
  const auto low = [](uint8_t AValue) { return AValue < 80; };
  if (high(ABgra[0]) && low(ABgra[1]) && low(ABgra[2])) return TShade::Blue;
  if (low(ABgra[0]) && low(ABgra[1]) && high(ABgra[2])) return TShade::Red;
  if (low(ABgra[0]) && high(ABgra[1]) && low(ABgra[2])) return TShade::Green;
  return TShade::Other;
}

// The shade of the middle of each decoded picture of AFile, in order.
std::vector<TShade> Shades(const std::string& AFile) {
  std::vector<TShade> shades;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) {
    const std::vector<uint8_t> bgra = PackedPicture(AFrame, AV_PIX_FMT_BGRA);
    shades.push_back(ShadeOf(bgra.data() + (60 * 160 + 80) * 4));
  });
  return shades;
}

class StopBacklog : public TCaptureTest, public testing::WithParamInterface<const char*> {
protected:
  void SetUp() override {
    TCaptureTest::SetUp();
    Log = std::make_unique<TLogCapture>();
  }
  void TearDown() override {
    if (HasFailure() && Log) std::printf("%s\n", Log->Text().c_str());
  }
  TTempFolder Folder;
  std::unique_ptr<TLogCapture> Log;
};

TEST_P(StopBacklog, EncodesEveryPictureTakenBeforeTheStop) {
  const std::string extension = GetParam();
  const TRecorderContainer& container =
      *std::find_if(RecorderContainers().begin(), RecorderContainers().end(),
                    [&](const TRecorderContainer& c) { return c.Extension == extension; });
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TColourWindow screen(display, 0, 0, 160, 120, {0, 0, 255});
  const std::string file = Folder.File("backlog." + extension);
  TTaskRun run;
  std::atomic<bool> armed{false}, holding{false}, released{false};
  run.Encoder.OnVideoOutputHook = [&](TCustomEncoder*, PHookInfo) {
    if (!armed.exchange(false)) return;
    holding = true;
    while (!released)
      std::this_thread::sleep_for(1ms);
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoOutputHook = true;
  ASSERT_TRUE(run.Add("video=0", kInput, file, WithSize(container.Options, 160, 120), &record))
      << run.Error;
  run.Start();
  ASSERT_TRUE(
      WaitUntil([&] { return Log->Contains("PACKET SIZE"); }, TWaitMode::ServiceMainThread, 60s));
  TTaskRun::Serve(800ms);
  armed = true;
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }, TWaitMode::ServiceMainThread, 10s));
  // The device goes on taking pictures; they wait in its queue.
  screen.Fill({255, 0, 0});
  TTaskRun::Serve(kRed);
  screen.Fill({0, 255, 0});
  TTaskRun::Serve(kGreen);
  run.Encoder.Stop(false);
  released = true;
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  const std::vector<TShade> shades = Shades(file);
  ASSERT_FALSE(shades.empty());
  const auto firstRed = std::find(shades.begin(), shades.end(), TShade::Red);
  ASSERT_NE(firstRed, shades.end()) << "the red pictures are in the file";
  // Every picture of the red span (about four) is there, one after the
  // other; a loaded machine may take one fewer.
  const auto red = std::find_if(firstRed, shades.end(), [](TShade s) { return s != TShade::Red; });
  EXPECT_GE(red - firstRed, 2) << "pictures taken before the stop are missing";
  EXPECT_EQ(std::count(shades.begin(), shades.end(), TShade::Red), red - firstRed);
  // Only green may follow them: nothing after the stop, no picture twice.
  EXPECT_TRUE(std::all_of(red, shades.end(), [](TShade s) { return s == TShade::Green; }));
  EXPECT_TRUE(std::all_of(shades.begin(), firstRed, [](TShade s) { return s == TShade::Blue; }));
}

INSTANTIATE_TEST_SUITE_P(Containers, StopBacklog, testing::Values("mp4", "mkv"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

} // namespace
