// What a real-time input tells of a packet (see RealTimePackets.h).
#include "RealTimePackets.h"

#include <cerrno>
#include <cstring>

namespace {

// The record copied byte for byte into opaque_ref; its size is the only sign by which Told knows
// it.
struct TTold {
  int64_t TakenBy;
  int64_t Origin;
  int64_t LeftOut;
};

bool Told(const AVPacket& APacket, TTold& ATold) {
  // A buffer of another size is taken as someone else's data and counts as nothing told.
  if (!APacket.opaque_ref || APacket.opaque_ref->size != sizeof ATold) return false;
  std::memcpy(&ATold, APacket.opaque_ref->data, sizeof ATold);
  return true;
}

// Puts ATold in APacket's opaque_ref, a buffer of its own.
int Tell(AVPacket& APacket, const TTold& ATold) {
  // A new buffer rather than writing into the old one, which the packet's copies may share.
  AVBufferRef* buffer = AV.av_buffer_alloc(sizeof ATold);
  if (!buffer) return AVERROR(ENOMEM);
  std::memcpy(buffer->data, &ATold, sizeof ATold);
  // The old reference goes only once the new buffer exists, so a failed allocation leaves the
  // packet as it was.
  AV.av_buffer_unref(&APacket.opaque_ref);
  APacket.opaque_ref = buffer;
  return 0;
}

} // namespace

int SetTakenBy(AVPacket& APacket, int64_t ATakenBy, int64_t AOrigin) {
  TTold told{ATakenBy, AOrigin, 0};
  TTold before{};
  // A LeftOut set before is kept, so SetTakenBy and SetLeftOut may come in either order.
  if (Told(APacket, before)) told.LeftOut = before.LeftOut;
  return Tell(APacket, told);
}

int64_t TakenBy(const AVPacket& APacket) {
  TTold told{};
  return Told(APacket, told) ? told.TakenBy : AV_NOPTS_VALUE;
}

int64_t StampOrigin(const AVPacket& APacket) {
  TTold told{};
  return Told(APacket, told) ? told.Origin : AV_NOPTS_VALUE;
}

int SetLeftOut(AVPacket& APacket, int64_t ACount) {
  TTold told{AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0};
  Told(APacket, told);
  told.LeftOut = ACount;
  return Tell(APacket, told);
}

int64_t LeftOut(const AVPacket& APacket) {
  TTold told{};
  return Told(APacket, told) ? told.LeftOut : 0;
}
