// The sound of a long recording: the device bounds the sound it holds for a
// reader that falls behind, and what the reader takes frees that room again,
// so the sound goes on to the stop however much was recorded before. Three
// minutes of CD sound are reached in under two seconds here: 24 channels
// (the largest count with a layout of its own) at 384 kHz, from a device
// whose every sample frame says where it was taken.
#include "CaptureTestSupport.h"
#include "LibAVOwners.h"
#include "MediaFiles.h"
#include "TaskRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kRate = 384000;
constexpr int kChannels = 24;
// Bytes of sound the device's default bound holds: ten times the libraries'
// default real-time buffer.
constexpr double kBoundBytes = 3041280.0 * 10;
constexpr double kBytesPerSecond = double{kRate} * kChannels * 2;
// Recorded after the bound was first reached: about a second.
constexpr auto kRecording = 2600ms;
// The device's sound from its open on; the recording's open and first read
// come before the recorded time.
constexpr int kSourceSeconds = 4;

// Sample frame AFrame, channel AChannel: the first two channels hold the
// frame's number, the others a mix of it and the channel.
int16_t SourceSample(int64_t AFrame, int AChannel) {
  uint32_t value;
  if (AChannel == 0)
    value = static_cast<uint32_t>(AFrame & 0xffff);
  else if (AChannel == 1)
    value = static_cast<uint32_t>(AFrame >> 16);
  else
    value = static_cast<uint32_t>(AFrame * 31 + AChannel * 977);
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// ALSA's default capture device, while it lives: a `file` PCM that reads
// kSourceSeconds of the numbered sound.
class TNumberedSoundDevice {
public:
  explicit TNumberedSoundDevice(const std::string& AFolder)
      : FSound(AFolder + "/numbered.raw"), FConfig(AFolder + "/numbered.conf") {
    if (const char* path = std::getenv("ALSA_CONFIG_PATH")) FPrevious = path;
    std::ofstream sound(FSound, std::ios::binary);
    std::vector<int16_t> second(static_cast<size_t>(kRate) * kChannels);
    for (int64_t s = 0; s < kSourceSeconds; ++s) {
      for (int64_t i = 0; i < kRate; ++i)
        for (int c = 0; c < kChannels; ++c)
          second[static_cast<size_t>(i * kChannels + c)] = SourceSample(s * kRate + i, c);
      sound.write(reinterpret_cast<const char*>(second.data()),
                  static_cast<std::streamsize>(second.size() * sizeof(int16_t)));
    }
    std::ofstream(FConfig) << "pcm.null { type null }\n"
                              "pcm.!default {\n"
                              "  type file\n"
                              "  slave.pcm \"null\"\n"
                              "  file \"/dev/null\"\n"
                              "  infile \""
                           << FSound
                           << "\"\n"
                              "  format \"raw\"\n"
                              "}\n";
    setenv("ALSA_CONFIG_PATH", FConfig.c_str(), 1);
  }
  ~TNumberedSoundDevice() {
    setenv("ALSA_CONFIG_PATH", FPrevious.c_str(), 1);
    std::remove(FSound.c_str());
    std::remove(FConfig.c_str());
  }
  TNumberedSoundDevice(const TNumberedSoundDevice&) = delete;
  TNumberedSoundDevice& operator=(const TNumberedSoundDevice&) = delete;

private:
  std::string FSound, FConfig, FPrevious;
};

// The sound of AFile: the numbers of its sample frames in order, or -1
// where a frame is no frame of the source.
std::vector<int64_t> FrameNumbers(const std::string& AFile) {
  std::vector<int64_t> numbers;
  AVFormatContext* raw = nullptr;
  if (AV.avformat_open_input(&raw, AFile.c_str(), nullptr, nullptr) < 0) return numbers;
  TInputContextPtr input(raw);
  if (AV.avformat_find_stream_info(raw, nullptr) < 0) return numbers;
  const int index = AV.av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return numbers;
  const AVCodecParameters* par = raw->streams[index]->codecpar;
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(par->ch_layout.nb_channels, kChannels);
  EXPECT_EQ(par->sample_rate, kRate);
  TPacketPtr packet(AV.av_packet_alloc());
  while (AV.av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index) {
      const auto* samples = reinterpret_cast<const int16_t*>(packet->data);
      const int frames = packet->size / (2 * kChannels);
      for (int f = 0; f < frames; ++f) {
        const int16_t* frame = samples + static_cast<ptrdiff_t>(f) * kChannels;
        const int64_t number =
            static_cast<uint16_t>(frame[0]) | int64_t{static_cast<uint16_t>(frame[1])} << 16;
        bool whole = true;
        for (int c = 2; c < kChannels && whole; ++c)
          whole = frame[c] == SourceSample(number, c);
        numbers.push_back(whole ? number : -1);
      }
    }
    AV.av_packet_unref(packet.get());
  }
  return numbers;
}

class LongSound : public TCaptureTest {
protected:
  void SetUp() override {
    TCaptureTest::SetUp();
    Log = std::make_unique<TLogCapture>();
  }
  // The warnings and errors: the muxer's debug lines alone run to thousands.
  void TearDown() override {
    if (!HasFailure() || !Log) return;
    for (const TLogLine& line : Log->Lines())
      if (line.Level <= AV_LOG_WARNING) std::printf("[%d] %s\n", line.Level, line.Text.c_str());
  }
  TTempFolder Folder;
  std::unique_ptr<TLogCapture> Log;
};

TEST_F(LongSound, GoesOnToTheStopPastTheDevicesBound) {
  static_assert(kBoundBytes / kBytesPerSecond < 1.7, "the bound is reached early on");
  TNumberedSoundDevice device(Folder.Path());
  const std::string file = Folder.File("long.mkv");
  TTaskRun run;
  const std::string input = " -f gdicapture -ar " + std::to_string(kRate) + " -ac " +
                            std::to_string(kChannels) + " -sample_fmt s16 ";
  ASSERT_TRUE(run.Add("audio=-1", input, file, " -c:a pcm_s16le")) << run.Error;
  // The device keeps what it records from the loop's first read on, just
  // after the start.
  const auto started = TClock::now();
  run.Start();
  TTaskRun::Serve(kRecording);
  ASSERT_TRUE(run.Notices.empty()) << run.Notices[0].ExceptionMsg;
  const double stopping = std::chrono::duration<double>(TClock::now() - started).count();
  run.Encoder.Stop(false);
  const double stopped = std::chrono::duration<double>(TClock::now() - started).count();
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  const std::vector<int64_t> numbers = FrameNumbers(file);
  ASSERT_FALSE(numbers.empty());
  ASSERT_LT(numbers.back(), int64_t{kSourceSeconds} * kRate) << "the source ran out";
  // Every frame the device recorded from the first one kept to the last,
  // none lost on the way.
  for (size_t i = 0; i < numbers.size(); ++i) {
    ASSERT_NE(numbers[i], -1) << "frame " << i << " is no frame of the device's sound";
    if (i > 0) {
      ASSERT_EQ(numbers[i], numbers[i - 1] + 1)
          << "frames lost after " << i << " frames (" << i * 2.0 * kChannels / 1e6 << " MB)";
    }
  }
  // And to the stop: as long as the time recorded, less the lateness of the
  // loop's first read on a loaded machine (the bound would cut a second).
  const double seconds = static_cast<double>(numbers.size()) / kRate;
  EXPECT_GT(seconds * kBytesPerSecond, kBoundBytes * 1.5);
  EXPECT_LE(seconds, stopped);
  EXPECT_GT(seconds, stopping - 0.4) << "the sound ends before the stop";
}

} // namespace
