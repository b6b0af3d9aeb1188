// A picture's size through the FFmpeg libraries (see LibAVPictureSize.h).
#include "LibAVPictureSize.h"

#include "LibAVOwners.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

struct TSeenSize {
  int Width = 0;
  int Height = 0;
};

// Every decoder asks for the picture's memory once it knows the picture's
// size and before it decodes a pixel: the size is noted and the memory
// refused, so that a huge picture costs nothing.
int NoteSizeAndRefuse(AVCodecContext* AContext, AVFrame*, int) {
  auto* seen = static_cast<TSeenSize*>(AContext->opaque);
  seen->Width = AContext->width;
  seen->Height = AContext->height;
  return AVERROR(ENOMEM);
}

bool Loaded() {
  return AV.avcodec_find_decoder_by_name && AV.avcodec_alloc_context3 && AV.avcodec_open2 &&
         AV.avcodec_send_packet && AV.av_packet_alloc && AV.av_new_packet;
}

} // namespace

TLibAVSize LibAVPictureSize(const std::string& ABytes, const char* ADecoder, int& AWidth,
                            int& AHeight) {
  if (!Loaded()) return TLibAVSize::NotLoaded;
  const AVCodec* decoder = AV.avcodec_find_decoder_by_name(ADecoder);
  if (!decoder) return TLibAVSize::NotLoaded;
  if (ABytes.empty() || ABytes.size() > INT_MAX) return TLibAVSize::NoSize;
  const TCodecContextPtr context(AV.avcodec_alloc_context3(decoder));
  const TPacketPtr packet(AV.av_packet_alloc());
  // The whole file is one picture, as the demuxers of these formats hand it on.
  if (!context || !packet || AV.av_new_packet(packet.get(), static_cast<int>(ABytes.size())) < 0)
    return TLibAVSize::NotLoaded; // out of memory: the engine judges
  std::memcpy(packet->data, ABytes.data(), ABytes.size());
  TSeenSize seen;
  context->opaque = &seen;
  context->get_buffer2 = NoteSizeAndRefuse;
  context->thread_count = 1;
  if (AV.avcodec_open2(context.get(), decoder, nullptr) < 0) return TLibAVSize::NotLoaded;
  AV.avcodec_send_packet(context.get(), packet.get());
  if (seen.Width <= 0 || seen.Height <= 0) return TLibAVSize::NoSize;
  AWidth = seen.Width;
  AHeight = seen.Height;
  return TLibAVSize::Read;
}
