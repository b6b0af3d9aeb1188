// The recording road suites' fixture (see RecordingRoad.h).
#include "RecordingRoad.h"

#include "MediaFiles.h"
#include "Seconds.h"
#include "WaitUntil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace road {

// Each log line in [AFrom, min(ATo, size)) is checked for both patterns: a "We lost N frames" line
// adds N, a "frame dropped!" line adds one. A line matching both counts twice. An AFrom at or past
// the end counts nothing.
int64_t FramesTheDeviceLost(const std::vector<TLogLine>& ALines, size_t AFrom, size_t ATo) {
  int64_t lost = 0;
  for (size_t i = AFrom; i < std::min(ATo, ALines.size()); ++i) {
    int frames = 0;
    if (std::sscanf(ALines[i].Text.c_str(), "We lost %d frames", &frames) == 1) lost += frames;
    if (ALines[i].Text.find("frame dropped!") != std::string::npos) ++lost;
  }
  return lost;
}

void ExpectOnTheGrid(const TProbedStream& AVideo, int ARate) {
  const double frame = 1.0 / ARate;
  // Sorting puts the times in presentation order, so neighbouring entries are neighbouring
  // pictures.
  std::vector<double> times = AVideo.PacketTimes; // in file order: reordered
  std::sort(times.begin(), times.end());
  for (size_t i = 0; i < times.size(); ++i) {
    // Slots count from the first picture. At 15 a second, a picture 0.2 s after FirstPts is 3.0
    // slots. The 0.05 slot tolerance is about 3.3 ms.
    const double slots = (times[i] - AVideo.FirstPts) / frame;
    EXPECT_NEAR(slots, std::round(slots), 0.05) << "picture " << i << " lies off the grid";
    if (i > 0) {
      // A gap over half an interval means two neighbours cannot round to the same slot.
      EXPECT_GT(times[i] - times[i - 1], frame / 2)
          << "pictures " << i - 1 << " and " << i << " share a slot";
    }
  }
}

void ExpectSoundEndsAt(const TProbedStream& AAudio, double AEnd, int ASampleRate, int APadding,
                       double ASoundPlacing) {
  // Length comes from the sample count. The upper bound adds the padding as time, e.g. 2048 /
  // 44100 ≈ 46 ms.
  const double sound = AAudio.Samples / static_cast<double>(ASampleRate);
  EXPECT_GE(sound, AEnd - ASoundPlacing) << "the sound to the end";
  EXPECT_LE(sound, AEnd + ASoundPlacing + APadding / static_cast<double>(ASampleRate) + kRounding)
      << "no sound past the end";
}

void ExpectRecordingOf(TWall AWall, const TProbedStream& AVideo, const TProbedStream& AAudio,
                       int ASampleRate, int APadding, TSlots ASlots, double AHeld) {
  const double pictures = AVideo.EndPts - AVideo.FirstPts;
  if (ASlots == TSlots::Every) {
    // The packets may cover up to one interval more than the span (the last picture's own slot).
    // They may fall short only by Lost + 1 intervals.
    EXPECT_LE(AVideo.Packets * kFrame, pictures + kFrame + 1e-3) << "a frame for every slot";
    EXPECT_GE(AVideo.Packets * kFrame, pictures - (AWall.Lost + 1) * kFrame - 1e-3)
        << "a frame for every slot, but for frames the device lost";
  } else {
    ExpectOnTheGrid(AVideo);
    // Gaps may add up to AHeld seconds plus one interval, no more.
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

double CutOf(int64_t ASpan, int ARate) {
  // Integer ceiling of ASpan * ARate / 1e6. At 15 a second, 200000 µs gives (3000000 + 999999) /
  // 1000000 = 3 intervals (0.2 s). 200001 µs gives 4 (≈ 0.267 s).
  return static_cast<double>((ASpan * ARate + 999999) / 1000000) / ARate;
}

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

std::vector<std::pair<size_t, size_t>> ToneRuns(const std::vector<uint16_t>& ANumbers) {
  std::vector<std::pair<size_t, size_t>> runs;
  // The comparison wraps at 16 bits, so 65535 followed by 0 continues a run. ANumbers[i - 1] is
  // read only once a run exists, so i > 0.
  for (size_t i = 0; i < ANumbers.size(); ++i)
    if (runs.empty() || static_cast<uint16_t>(ANumbers[i - 1] + 1) != ANumbers[i])
      runs.emplace_back(i, i + 1);
    else
      runs.back().second = i + 1;
  // A first run that is a single 0 is dropped.
  if (!runs.empty() && ANumbers[runs.front().first] == 0 &&
      runs.front().second - runs.front().first < 2)
    runs.erase(runs.begin());
  return runs;
}

double StopOnTheDevice(TTaskRun& ARun, int64_t AStarted) {
  // Both times are microseconds on the device's clock; the difference becomes seconds.
  return (ARun.Encoder.Task(0)->StopRequestTime() - AStarted) / 1e6;
}

// End is set from AStop, whatever it held before.
void TWall::Cut(double ACut, double AStop) {
  Longest -= ACut;
  Shortest -= ACut;
  End = AStop - ACut;
}

TWall TStarted::WallNow() const {
  // Opening comes before Opened, so Longest is never below Shortest.
  return {SecondsSince(Opening), SecondsSince(Opened)};
}

bool RecordingRoad::Begin(TTaskRun& ARun, const std::string& AFile, const std::string& AInput,
                          const std::string& AOptions, TStarted& AStarted,
                          const TOutputOptions* ARecord) {
  // Stamped before Add, so the device's open counts in Longest.
  AStarted.Opening = TClock::now();
  const bool added = ARun.Add("video=0:audio=-1", AInput, AFile, AOptions, ARecord);
  EXPECT_TRUE(added) << ARun.Error;
  // On failure Opened and Device stay unset.
  if (!added || !StartRecording(ARun)) return false;
  AStarted.Opened = TClock::now();
  AStarted.Device = DeviceStartTime(ARun);
  return true;
}

TWall RecordingRoad::Record(TTaskRun& ARun, const std::string& AFile, const std::string& AInput,
                            const std::string& AOptions, std::chrono::milliseconds ATime) {
  TStarted start;
  EXPECT_TRUE(Begin(ARun, AFile, AInput, AOptions, start));
  TTaskRun::Serve(
      ATime - std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start.Opening));
  // Taken before Stop, so shutdown time is not part of the wall time.
  TWall wall = start.WallNow();
  ARun.Encoder.Stop(true);
  EXPECT_TRUE(ARun.WaitForEnd());
  wall.End = StopOnTheDevice(ARun, start.Device);
  wall.Lost = ARun.Encoder.Task(0)->DropFrames;
  return wall;
}

TSlowStep::TSlowStep(TTaskRun& ARun) {
  ARun.Encoder.OnVideoOutputHook = [this, &ARun](TCustomEncoder*, PHookInfo) {
    // The exchange disarms at once, so each arming holds one picture only. FHolding stays true
    // afterwards.
    if (!FArmed.exchange(false)) return;
    FHolding = true;
    const auto until = TClock::now() + std::chrono::seconds(10);
    // The hook runs in the loop's thread, so the whole loop waits here. It polls every millisecond
    // until a stop is asked for or 10 s pass.
    while (!ARun.Encoder.Task(0)->StopRequested() && TClock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
}

TOutputOptions TSlowStep::Record() {
  TOutputOptions record;
  // Starts from the engine's defaults and only switches the hook on.
  TFFEncoder::InitOutputOptions(record);
  record.VideoOutputHook = true;
  return record;
}

bool TSlowStep::HoldNext() {
  FArmed = true;
  // True once the hook holds. False if it has not within 10 s of serving the main thread.
  return WaitUntil([this] { return FHolding.load(); }, TWaitMode::ServiceMainThread,
                   std::chrono::seconds(10));
}

} // namespace road
