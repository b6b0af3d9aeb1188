// What a real-time input tells of a packet (see RealTimePackets.h).
#include "RealTimePackets.h"

#include <cerrno>
#include <cstring>

namespace {

struct TTold {
  int64_t TakenBy;
  int64_t Origin;
};

bool Told(const AVPacket& APacket, TTold& ATold) {
  if (!APacket.opaque_ref || APacket.opaque_ref->size != sizeof ATold) return false;
  std::memcpy(&ATold, APacket.opaque_ref->data, sizeof ATold);
  return true;
}

} // namespace

int SetTakenBy(AVPacket& APacket, int64_t ATakenBy, int64_t AOrigin) {
  const TTold told{ATakenBy, AOrigin};
  AVBufferRef* buffer = AV.av_buffer_alloc(sizeof told);
  if (!buffer) return AVERROR(ENOMEM);
  std::memcpy(buffer->data, &told, sizeof told);
  AV.av_buffer_unref(&APacket.opaque_ref);
  APacket.opaque_ref = buffer;
  return 0;
}

int64_t TakenBy(const AVPacket& APacket) {
  TTold told{};
  return Told(APacket, told) ? told.TakenBy : AV_NOPTS_VALUE;
}

int64_t StampOrigin(const AVPacket& APacket) {
  TTold told{};
  return Told(APacket, told) ? told.Origin : AV_NOPTS_VALUE;
}
