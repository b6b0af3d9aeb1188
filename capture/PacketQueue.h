// The packet queue that the grab thread and the wave-in reader fill and
// read_packet empties: one lock over the packets and their counts, one
// manual-reset event that a producer sets after each append, and the drop
// rules that bound the queue while nobody reads it: video in frames, sound
// in bytes.
#pragma once

#include "FutexEvent.h"
#include "LibAVOwners.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

class TPacketQueue {
public:
  // The libraries' default "rtbufsize", which stands in for a zero one.
  static constexpr uint64_t kDefaultMaxPictureBuffer = 3041280;

  explicit TPacketQueue(void* ALogContext = nullptr) : FLogContext(ALogContext) {}

  // The video frames the queue holds at most are counted in frames, not in
  // the byte bound sound keeps: ten times the default max_picture_buffer
  // holds less than one 3840x2160 frame. How many is what a reader needs
  // while one of its steps lasts, within a bound on memory. A reader that
  // finds several frames waiting takes the newest and drops the others
  // (RealTimeTimeline.h), but the stop's drain writes every frame taken
  // before the stop that it reads within its budget: on a loaded machine
  // one step of the reader (decoding, hooks, encoding) lasts a good part
  // of a second now and then (up to 26 frames at 1920x1080 and 30 fps with
  // a text hook, at a load average of 20 to 30), and a frame the queue
  // cannot take then is lost for good. A longer queue gains nothing. So
  // the queue holds half a second of frames, but no more than kFrameMemory
  // bytes of them, always at least kMinFrameLimit (one 4K frame alone takes
  // 33 MB) and never more than kMaxFrameLimit: 15 frames (124 MB) at
  // 1920x1080 and 30 fps, 30 (249 MB) at 60 fps, 15 (55 MB) at 1280x720 and
  // 30 fps, 8 (265 MB) at 3840x2160 or at 15 fps.
  static constexpr int kMinFrameLimit = 8;
  static constexpr int kMaxFrameLimit = 48;
  static constexpr int64_t kFrameMemory = int64_t{256} << 20;
  static constexpr int64_t kFrameSpan = 500000; // microseconds
  // The frame limit for frames of AFrameBytes at AFrameRate (frames per
  // second, both terms positive).
  static int FrameLimitFor(int64_t AFrameBytes, AVRational AFrameRate);
  void SetFrameLimit(int AFrames);
  int FrameLimit() const;

  // Sound takes up to ten times the format context's max_picture_buffer.
  void SetLimit(unsigned AMaxPictureBuffer);
  uint64_t Limit() const;

  // Appends APacket (sound) or AFrame (video) and sets the packet event.
  // Producers ask their drop test first, before they fill a packet.
  void Append(TPacketPtr APacket) { Add(std::move(APacket), false); }
  void AppendFrame(TPacketPtr AFrame) { Add(std::move(AFrame), true); }
  // Moves the oldest packet into AOut; answers whether there was one. Resets
  // the packet event whether or not a packet was taken.
  bool Take(AVPacket* AOut);
  // Waits up to ATimeout for the packet event.
  bool WaitFor(std::chrono::milliseconds ATimeout) const { return FPacketEvent.WaitFor(ATimeout); }
  // Sets the packet event without a packet, so that a waiting reader looks again.
  void Wake() { FPacketEvent.Set(); }
  void Clear();

  int64_t BufferedBytes() const;
  size_t Count() const;
  int FrameCount() const;
  // The most video frames queued at once so far (for the benchmarks).
  int PeakFrameCount() const;
  // The drop test of a video frame about to be grabbed and queued (takes
  // the lock); a frame it refuses costs no grab.
  bool ShouldDropFrame();
  // The drop test of a sound buffer: only a full share of sound refuses
  // it, so that sound is bounded too while nobody reads.
  bool ShouldDropSound();
  // A frame dropped for another reason (no buffer to grab it into), said
  // as a full queue says it.
  void DropFrame();
  // The frames dropped so far (for the benchmarks).
  int64_t DroppedFrames() const;

private:
  struct TEntry {
    TPacketPtr Packet;
    bool Frame;
  };
  void Add(TPacketPtr APacket, bool AFrame);
  // The message of a dropped packet, AFullness percent full.
  void LogDrop(uint64_t AFullness) const;

  void* FLogContext;
  mutable std::mutex FLock; // everything below but the event
  std::deque<TEntry> FPackets;
  int64_t FBufferedBytes = 0; // of every packet
  int64_t FSoundBytes = 0;
  int FFrames = 0;
  int FPeakFrames = 0;
  int64_t FDroppedFrames = 0;
  int FFrameLimit = kMinFrameLimit;
  uint32_t FDropCounter = 0;
  uint64_t FLimit = kDefaultMaxPictureBuffer * 10;
  TFutexEvent FPacketEvent; // set for every packet: the cheapest event there is
};
