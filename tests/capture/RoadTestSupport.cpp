// What the whole-recording suites share (see RoadTestSupport.h).
#include "RoadTestSupport.h"

#include "Bitmap.h"
#include "CaptureDevice.h"
#include "CountColours.h"
#include "GDICapture.h"
#include "LibAVOwners.h"
#include "MediaProbe.h"
#include "PauseFlags.h"
#include "TaskRun.h"
#include "WaitUntil.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

// Log is created only after the base SetUp, which the existing comment ties to the libraries being
// loaded.
void TLoggedCaptureTest::SetUp() {
  TCaptureTest::SetUp();
  Log = std::make_unique<TLogCapture>(); // once the libraries are loaded
}

// The captured library log is printed only when the test has failed, so passing runs stay quiet.
void TLoggedCaptureTest::TearDown() {
  if (HasFailure() && Log) std::printf("%s\n", Log->Text().c_str());
}

// Waits up to 60 s, serving the main thread, for the first "PACKET SIZE" line, which marks the
// loop's first packet read.
bool TLoggedCaptureTest::StartRecording(TTaskRun& ARun) {
  Log.reset(); // one at a time
  Log = std::make_unique<TLogCapture>();
  ARun.Start();
  return WaitUntil([&] { return Log->Contains("PACKET SIZE"); }, TWaitMode::ServiceMainThread,
                   std::chrono::seconds(60));
}

// Goes through task 0's first input file and casts the format context's private data to
// TGdiCaptureContext, so that input must already be open.
const TGdiCaptureDevice& Device(TTaskRun& ARun) {
  return *static_cast<const TGdiCaptureContext*>(
              ARun.Encoder.Task(0)->InputFiles[0]->Context->priv_data)
              ->Device;
}

int64_t DeviceStartTime(TTaskRun& ARun) {
  return Device(ARun).StartTime;
}

// Returns an empty list if the file can't be opened, its streams can't be probed, or it has no
// audio stream.
std::vector<uint16_t> ToneNumbers(const std::string& AFile) {
  std::vector<uint16_t> numbers;
  AVFormatContext* raw = nullptr;
  if (AV.avformat_open_input(&raw, AFile.c_str(), nullptr, nullptr) < 0) return numbers;
  TInputContextPtr input(raw);
  if (AV.avformat_find_stream_info(raw, nullptr) < 0) return numbers;
  const int index = AV.av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return numbers;
  const AVCodecParameters* par = raw->streams[index]->codecpar;
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(par->ch_layout.nb_channels, 2);
  TPacketPtr packet(AV.av_packet_alloc());
  while (AV.av_read_frame(raw, packet.get()) >= 0) {
    // Each stereo s16 frame is 4 bytes, and bytes 2 and 3 are the right channel, little-endian:
    // 0x34, 0x12 gives 0x1234. The at + 1 bound skips a half frame at the end.
    if (packet->stream_index == index)
      for (int at = 2; at + 1 < packet->size; at += 4)
        numbers.push_back(static_cast<uint16_t>(packet->data[at] | packet->data[at + 1] << 8));
    AV.av_packet_unref(packet.get());
  }
  return numbers;
}

TRgb CountColour(int ACount) {
  const TCountRgb colour = CountRgb(ACount);
  return {colour.R, colour.G, colour.B};
}

// Reads the middle pixel. For a 160-wide 32-bit bitmap that is 80 × 4 = 320 bytes into row
// Height/2.
int CountOf(const TBitmap& ABitmap) {
  const int bytes = ABitmap.BitsPerPixel() / 8;
  if (bytes != 3 && bytes != 4) return -1;
  return CountOfBgr(ABitmap.ScanLine(ABitmap.Height() / 2) + ABitmap.Width() / 2 * bytes);
}

TRegisteredPauseFlag::TRegisteredPauseFlag()
    : FFlag(std::make_shared<std::atomic<int32_t>>(0)), FHandle(RegisterCapturePauseFlag(FFlag)) {}

TRegisteredPauseFlag::~TRegisteredPauseFlag() {
  UnregisterCapturePauseFlag(FHandle);
}

// The leading space lets the option be appended straight onto an input string.
std::string TRegisteredPauseFlag::Option() const {
  return " -pause_pointer " + std::to_string(FHandle);
}

TCountingScreen::TCountingScreen(TXTestDisplay& ADisplay, int AWidth, int AHeight,
                                 std::chrono::milliseconds ATick)
    : FWindow(ADisplay, 0, 0, AWidth, AHeight, CountColour(0)), FTick(ATick) {}

TCountingScreen::~TCountingScreen() {
  Stop();
}

// FStarted is set before the thread starts. Each count k waits until the absolute time FStarted +
// k × FTick, so delays don't add up across ticks.
void TCountingScreen::Start() {
  FStarted = std::chrono::steady_clock::now();
  FCounting = true;
  FCounter.Start([this] {
    for (int count = 1; FCounting; ++count) {
      std::this_thread::sleep_until(FStarted + count * FTick);
      FWindow.Fill(CountColour(count));
    }
  });
}

// The counter sees the cleared flag only after its current sleep ends, so Stop may wait up to one
// tick.
void TCountingScreen::Stop() {
  FCounting = false;
  FCounter.Join();
}

// Whole ticks since Start, rounded down: with a 100 ms tick, 250 ms after Start gives 2.
int TCountingScreen::CountAt(std::chrono::steady_clock::time_point ATime) const {
  return static_cast<int>((ATime - FStarted) / FTick);
}

// Row 60, column 80 of a 160-wide BGRA picture is the centre of 160×120, at byte (60×160+80)×4.
int CountOf(const AVFrame& AFrame) {
  const std::vector<uint8_t> bgra = PackedPicture(AFrame, AV_PIX_FMT_BGRA);
  return CountOfBgr(bgra.data() + (60 * 160 + 80) * 4);
}
