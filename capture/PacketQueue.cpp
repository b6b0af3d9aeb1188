// The shared packet queue and its drop rule (see PacketQueue.h).
#include "PacketQueue.h"

#include "RealTimePackets.h"

#include <algorithm>
#include <climits>

namespace {
// Percent thresholds of the drop test, picked in turn by the low two bits of
// the test counter, so that a full queue still lets some frames through.
constexpr uint8_t kDropScores[4] = {62, 75, 87, 100};
} // namespace

void TPacketQueue::SetLimit(unsigned AMaxPictureBuffer) {
  // 64 bits: ten times any unsigned value fits, and a zero limit, which would
  // divide by zero, takes the libraries' default.
  const uint64_t base = AMaxPictureBuffer ? AMaxPictureBuffer : kDefaultMaxPictureBuffer;
  std::lock_guard lock(FLock);
  FLimit = base * 10;
}

void TPacketQueue::SetFrameLimit(int AFrames) {
  std::lock_guard lock(FLock);
  FFrameLimit = std::max(AFrames, 1);
}

int TPacketQueue::FrameLimit() const {
  std::lock_guard lock(FLock);
  return FFrameLimit;
}

uint64_t TPacketQueue::Limit() const {
  std::lock_guard lock(FLock);
  return FLimit;
}

void TPacketQueue::LogDrop(uint64_t AFullness) const {
  const int percent = AFullness > INT_MAX ? INT_MAX : static_cast<int>(AFullness);
  AV.av_log(FLogContext, AV_LOG_ERROR, "real-time buffer %d%% full! frame dropped!\n", percent);
}

bool TPacketQueue::ShouldDropFrame() {
  std::lock_guard lock(FLock);
  // Not a wrap: the first look of the reader sets it.
  if (FLastRead != INT64_MIN && AV.av_gettime_relative() - FLastRead <= kIdleReader) return false;
  const uint64_t fullness = static_cast<uint64_t>(FFrames) * 100 / FFrameLimit;
  ++FDropCounter;
  if (fullness < kDropScores[FDropCounter & 3]) return false;
  ++FDroppedFrames;
  LogDrop(fullness);
  return true;
}

void TPacketQueue::DropFrame() {
  {
    std::lock_guard lock(FLock);
    ++FDroppedFrames;
    CountLeftOut();
  }
  LogDrop(100);
}

int64_t TPacketQueue::DroppedFrames() const {
  std::lock_guard lock(FLock);
  return FDroppedFrames;
}

int64_t TPacketQueue::LeftOutFrames() const {
  std::lock_guard lock(FLock);
  return FLeftOutTotal;
}

bool TPacketQueue::ShouldDropSound() {
  std::lock_guard lock(FLock);
  const uint64_t fullness = static_cast<uint64_t>(FSoundBytes) * 100 / FLimit;
  if (fullness < 100) return false;
  LogDrop(fullness);
  return true;
}

void TPacketQueue::Add(TPacketPtr APacket, bool AFrame) {
  TPacketPtr leftOut; // freed with the lock released: its buffer goes back to its pool
  {
    std::lock_guard lock(FLock);
    if (AFrame && FFrames >= FFrameLimit) leftOut = RemoveOldestFrame();
    FBufferedBytes += APacket->size;
    if (AFrame)
      FPeakFrames = std::max(FPeakFrames, ++FFrames);
    else
      FSoundBytes += APacket->size;
    FPackets.push_back({std::move(APacket), AFrame});
  }
  FPacketEvent.Set();
}

TPacketPtr TPacketQueue::RemoveOldestFrame() {
  const auto oldest = std::find_if(FPackets.begin(), FPackets.end(),
                                   [](const TEntry& AEntry) { return AEntry.Frame; });
  if (oldest == FPackets.end()) return nullptr;
  TPacketPtr frame = std::move(oldest->Packet);
  FPackets.erase(oldest);
  FBufferedBytes -= frame->size;
  --FFrames;
  CountLeftOut();
  return frame;
}

void TPacketQueue::CountLeftOut() {
  ++FLeftOut;
  ++FLeftOutTotal;
}

bool TPacketQueue::Take(AVPacket* AOut) {
  TPacketPtr head;
  int64_t leftOut = 0;
  {
    std::lock_guard lock(FLock);
    FLastRead = AV.av_gettime_relative();
    if (!FPackets.empty()) {
      TEntry& entry = FPackets.front();
      head = std::move(entry.Packet);
      FBufferedBytes -= head->size;
      if (entry.Frame) {
        --FFrames;
        leftOut = std::exchange(FLeftOut, 0);
      } else {
        FSoundBytes -= head->size;
      }
      FPackets.pop_front();
    }
    // Under the lock, so that an append cannot slip between the look and the reset.
    FPacketEvent.Reset();
  }
  if (!head) return false;
  // Without the memory to say so, the reader takes them for frames lost.
  if (leftOut) SetLeftOut(*head, leftOut);
  AV.av_packet_move_ref(AOut, head.get());
  return true;
}

void TPacketQueue::Clear() {
  std::deque<TEntry> packets; // freed with the lock released
  {
    std::lock_guard lock(FLock);
    packets.swap(FPackets);
    FBufferedBytes = FSoundBytes = 0;
    FFrames = 0;
  }
}

int64_t TPacketQueue::BufferedBytes() const {
  std::lock_guard lock(FLock);
  return FBufferedBytes;
}

size_t TPacketQueue::Count() const {
  std::lock_guard lock(FLock);
  return FPackets.size();
}

int TPacketQueue::FrameCount() const {
  std::lock_guard lock(FLock);
  return FFrames;
}

int TPacketQueue::PeakFrameCount() const {
  std::lock_guard lock(FLock);
  return FPeakFrames;
}
