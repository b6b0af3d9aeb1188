// The packet queue that the grab thread and the wave-in reader fill and
// read_packet empties: one lock over the packets and their counts, one
// manual-reset event that a producer sets after each append, the frames it
// leaves out to keep the newest, and the drop rules that bound the queue
// while nobody reads it: video in frames, sound in bytes.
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
  // the byte bound sound keeps (ten times the default max_picture_buffer
  // holds less than one 3840x2160 frame); the device sizes it by its memory
  // bound (FrameBudget.h). Until then it is kDefaultFrameLimit.
  static constexpr int kDefaultFrameLimit = 8;
  void SetFrameLimit(int AFrames);
  int FrameLimit() const;
  // A reader that took nothing for this long is not reading (a paused
  // task, a stalled machine): the drop test then keeps the frames that wait
  // and refuses new ones before they are grabbed, so they cost nothing.
  // One second: the longest the reader itself waits for a packet.
  static constexpr int64_t kIdleReader = 1000000; // microseconds

  // Sound takes up to ten times the format context's max_picture_buffer.
  void SetLimit(unsigned AMaxPictureBuffer);
  uint64_t Limit() const;

  // Appends APacket (sound) or AFrame (video) and sets the packet event. A
  // frame that finds the queue at its frame limit leaves the oldest frame
  // out. Producers ask their drop test first, before they fill a packet.
  void Append(TPacketPtr APacket) { Add(std::move(APacket), false); }
  void AppendFrame(TPacketPtr AFrame) { Add(std::move(AFrame), true); }
  // Moves the oldest packet into AOut; answers whether there was one. Resets
  // the packet event whether or not a packet was taken. A frame taken
  // carries how many frames were left out before it since the last one
  // (RealTimePackets.h), which the reader counts as frames it had no time
  // for.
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
  // the lock); a frame it refuses costs no grab. While the reader takes
  // packets it refuses none (the queue keeps the newest frames instead);
  // once it is idle (kIdleReader), by the queue's fullness.
  bool ShouldDropFrame();
  // The drop test of a sound buffer: only a full share of sound refuses
  // it, so that sound is bounded too while nobody reads.
  bool ShouldDropSound();
  // A frame dropped for want of a buffer to grab it into (the reader holds
  // them all, or has not read the frames they hold), said as a full queue
  // says it: the reader is told of it as of a frame left out.
  void DropFrame();
  // The frames dropped so far (for the benchmarks).
  int64_t DroppedFrames() const;
  // The frames left out so far (for the benchmarks).
  int64_t LeftOutFrames() const;

private:
  struct TEntry {
    TPacketPtr Packet;
    bool Frame;
  };
  void Add(TPacketPtr APacket, bool AFrame);
  // Takes the oldest frame out of the queue (the lock held); null when none
  // waits.
  TPacketPtr RemoveOldestFrame();
  void CountLeftOut();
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
  int64_t FLeftOut = 0;          // since the last frame taken
  int64_t FLeftOutTotal = 0;     // so far
  int64_t FLastRead = INT64_MIN; // clock time of the reader's last look
  int FFrameLimit = kDefaultFrameLimit;
  uint32_t FDropCounter = 0;
  uint64_t FLimit = kDefaultMaxPictureBuffer * 10;
  TFutexEvent FPacketEvent; // set for every packet: the cheapest event there is
};
