// The sound a reader gets when it pauses the device, as the engine does at
// every stop: each sample frame recorded until the pause and none after it.
// The tone device's samples say where they were taken, and the wave-in
// layer reads by its clock from the open on, so the sound handed over is
// counted against that clock without any allowance: whatever the machine's
// load, the pause comes after `pausing` and the recording began before
// `opened`.
#include "AlsaTestConfig.h"
#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

// Sample frames of the tone recorded during ASpan, as the layer counts
// them: whole microseconds, whole frames.
int64_t FramesOf(TClock::duration ASpan) {
  return std::chrono::duration_cast<std::chrono::microseconds>(ASpan).count() * kToneRate / 1000000;
}

class WaveReadPause : public TCaptureTest {};

// The layer reads in steps of 10 ms; a pause falls anywhere between two of
// them, so the pauses of the cycles come at different points of a step.
TEST_F(WaveReadPause, HandsOverEverySampleUntilThePauseAndNoneAfterIt) {
  constexpr int kCycles = 12;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    TLogCapture log;
    TCaptureInput input;
    const auto opening = TClock::now();
    ASSERT_EQ(input.Open("audio=-1", {}, AVFMT_FLAG_NONBLOCK), 0) << log.Text();
    const auto opened = TClock::now();
    // The first read starts the recording; a buffer (371 ms) outlasts the
    // cycle, so all of its sound comes at the pause.
    TPacketPtr packet = NewPacket();
    ASSERT_EQ(input.ReadPacket(packet.get()), AVERROR(EAGAIN));
    SleepFor(milliseconds(40 + 7 * cycle));
    const auto pausing = TClock::now();
    ASSERT_EQ(AV.av_read_pause(input.Get()), 0);
    const auto paused = TClock::now();

    std::vector<uint8_t> sound;
    while (input.ReadPacket(packet.get()) > 0) {
      EXPECT_EQ(FindInTone(packet->data, packet->size), static_cast<int64_t>(sound.size() / 4))
          << "the tone from its start, no sample lost or doubled";
      sound.insert(sound.end(), packet->data, packet->data + packet->size);
      AV.av_packet_unref(packet.get());
    }
    const int64_t frames = static_cast<int64_t>(sound.size() / 4);
    EXPECT_GE(frames, FramesOf(pausing - opened)) << "every sample recorded until the pause";
    EXPECT_LE(frames, FramesOf(paused - opening)) << "no sample recorded after it";
    SleepFor(milliseconds(30));
    EXPECT_EQ(input.Drain(), 0) << "nothing recorded after the pause";
  }
}

} // namespace
