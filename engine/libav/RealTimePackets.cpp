// What a real-time input tells of a packet (see RealTimePackets.h).
#include "RealTimePackets.h"

#include <cerrno>
#include <cstring>

int SetTakenBy(AVPacket& APacket, int64_t AStamp) {
  AVBufferRef* buffer = AV.av_buffer_alloc(sizeof AStamp);
  if (!buffer) return AVERROR(ENOMEM);
  std::memcpy(buffer->data, &AStamp, sizeof AStamp);
  AV.av_buffer_unref(&APacket.opaque_ref);
  APacket.opaque_ref = buffer;
  return 0;
}

int64_t TakenBy(const AVPacket& APacket) {
  int64_t stamp = AV_NOPTS_VALUE;
  if (APacket.opaque_ref && APacket.opaque_ref->size == sizeof stamp)
    std::memcpy(&stamp, APacket.opaque_ref->data, sizeof stamp);
  return stamp;
}
