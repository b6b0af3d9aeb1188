// A picture's size through the FFmpeg libraries (see LibAVPictureSize.h).
#include "LibAVPictureSize.h"

#include "LibAVOwners.h"

#include <cerrno>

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
  return AV.avformat_open_input && AV.av_read_frame && AV.avcodec_find_decoder &&
         AV.avcodec_alloc_context3 && AV.avcodec_open2 && AV.avcodec_send_packet;
}

// The size the decoder of AInput's first stream finds in its first packet.
bool DecodedSize(AVFormatContext* AInput, TSeenSize& ASeen) {
  const AVCodecParameters* parameters = AInput->streams[0]->codecpar;
  const AVCodec* decoder = AV.avcodec_find_decoder(parameters->codec_id);
  if (!decoder) return false;
  const TCodecContextPtr context(AV.avcodec_alloc_context3(decoder));
  const TPacketPtr packet(AV.av_packet_alloc());
  if (!context || !packet || AV.avcodec_parameters_to_context(context.get(), parameters) < 0)
    return false;
  context->opaque = &ASeen;
  context->get_buffer2 = NoteSizeAndRefuse;
  context->thread_count = 1;
  if (AV.avcodec_open2(context.get(), decoder, nullptr) < 0) return false;
  if (AV.av_read_frame(AInput, packet.get()) < 0) return false;
  AV.avcodec_send_packet(context.get(), packet.get());
  return ASeen.Width > 0 && ASeen.Height > 0;
}

} // namespace

bool LibAVPictureSize(const std::string& APath, int& AWidth, int& AHeight) {
  if (!Loaded()) return false;
  AVFormatContext* opened = nullptr;
  if (AV.avformat_open_input(&opened, APath.c_str(), nullptr, nullptr) < 0) return false;
  const TInputContextPtr input(opened);
  if (input->nb_streams < 1 || input->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    return false;
  TSeenSize seen;
  // A demuxer that reads the size from the file's header has it already.
  seen.Width = input->streams[0]->codecpar->width;
  seen.Height = input->streams[0]->codecpar->height;
  if ((seen.Width <= 0 || seen.Height <= 0) && !DecodedSize(input.get(), seen)) return false;
  AWidth = seen.Width;
  AHeight = seen.Height;
  return true;
}
