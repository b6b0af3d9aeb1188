// The sound of a recording whose Stop the loop notices late: the device
// goes on taking pictures meanwhile, and the wave buffer being filled at
// the Stop reaches the queue only when the stop's drain asks the device to
// pause, or when the buffer is full; either way pictures taken after the
// Stop stand before it. The drain reads past them, so the sound goes on to
// the Stop, sample for sample, whatever the size of the wave buffers.
#include "AlsaTestConfig.h"
#include "CaptureTestSupport.h"
#include "MediaFiles.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kBytesPerSecond = kToneRate * 4; // stereo s16
// The Stop comes this long after a wave buffer reached the loop, half a
// buffer at most: the device's queue must still have room for the pictures
// taken after the Stop (it holds half a second of them).
constexpr auto kStopAfter = 250ms;
// How long after the Stop the loop is let go.
constexpr auto kNoticedLate = 150ms;
// The engine places the device's time on its clock where the device says
// its time starts: to the rounding of the stamps and of a sample.
constexpr double kPlacing = 1e-3;

// Holds the loop's thread in the sound input hook at the next wave buffer
// once armed, until let go (at the latest when the hold ends): the
// device's queue fills meanwhile.
class TSoundHold {
public:
  explicit TSoundHold(TTaskRun& ARun) {
    // The hook may still run after the hold ends: it keeps the state alive.
    ARun.Encoder.OnAudioInputHook = [state = FState](TCustomEncoder*, int, int64_t, uint8_t*, int,
                                                     int, int, AVSampleFormat) {
      if (!state->Armed.exchange(false)) return;
      state->Holding = true;
      while (!state->Released)
        std::this_thread::sleep_for(1ms);
    };
  }
  ~TSoundHold() { Release(); }
  TSoundHold(const TSoundHold&) = delete;
  TSoundHold& operator=(const TSoundHold&) = delete;
  // Arms the hold and serves the main thread until the loop is held.
  bool HoldNext(std::chrono::milliseconds ALimit) {
    FState->Armed = true;
    return WaitUntil([this] { return FState->Holding.load(); }, TWaitMode::ServiceMainThread,
                     ALimit);
  }
  void Release() { FState->Released = true; }

private:
  struct TState {
    std::atomic<bool> Armed{false}, Holding{false}, Released{false};
  };
  std::shared_ptr<TState> FState = std::make_shared<TState>();
};

class LateStopSound : public TLoggedCaptureTest, public testing::WithParamInterface<int> {};

TEST_P(LateStopSound, EndsAtTheStopThoughPicturesTakenAfterItComeFirst) {
  const int bufferBytes = GetParam();
  const auto buffer = std::chrono::milliseconds(int64_t{bufferBytes} * 1000 / kBytesPerSecond);
  const std::string input = RecorderInput(160, 120, 15, RecorderSound(), "0") + " -wavebufsize " +
                            std::to_string(bufferBytes) + " ";
  const std::string file = Folder.File("late-stop.mkv");
  TTaskRun run;
  TSoundHold hold(run);
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.AudioInputHook = true;
  ASSERT_TRUE(run.Add("video=0:audio=-1", input, file,
                      WithSize(RecorderContainer("mkv").Options, 160, 120) + " -c:a pcm_s16le",
                      &record))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  const int64_t started = DeviceStartTime(run);
  TTaskRun::Serve(300ms);
  ASSERT_TRUE(hold.HoldNext(2 * buffer + 1s));
  // Part of the next buffer was taken before the Stop.
  TTaskRun::Serve(std::min<std::chrono::milliseconds>(buffer / 2, kStopAfter));
  run.Encoder.Stop(false);
  TTaskRun::Serve(kNoticedLate);
  hold.Release();
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  std::vector<uint16_t> numbers = ToneNumbers(file);
  // Silence may stand before the first sample the device kept.
  const auto first = std::find_if(numbers.begin(), numbers.end(), [](uint16_t n) { return n; });
  ASSERT_NE(first, numbers.end()) << "no sound";
  for (auto at = first + 1; at < numbers.end(); ++at)
    ASSERT_EQ(*at, static_cast<uint16_t>(*(at - 1) + 1))
        << "samples lost after " << (at - numbers.begin()) / double(kToneRate) << " s";
  const double stop = (run.Encoder.Task(0)->Timeline().StopAt() - started) / 1e6;
  EXPECT_NEAR(numbers.size() / double(kToneRate), stop, kPlacing)
      << "the last sample is not the one taken at the Stop";
}

// The recorder's default (0.37 s of sound) and larger buffers, which hold
// the sound of many pictures.
INSTANTIATE_TEST_SUITE_P(WaveBuffers, LateStopSound, testing::Values(65536, 131072, 262144),
                         [](const testing::TestParamInfo<int>& AInfo) {
                           return std::to_string(AInfo.param) + "Bytes";
                         });

} // namespace
