// The watermark reader's decoding (see PictureDecode.h).
#include "PictureDecode.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Only an out-of-memory error becomes NoMemory; every other failure is reported as Damaged.
TDecodeResult Failed(int AResult) {
  return AResult == AVERROR(ENOMEM) ? TDecodeResult::NoMemory : TDecodeResult::Damaged;
}

// The one frame AContext gives for what it was sent, once it is told that
// nothing more comes.
int ReceiveFrame(AVCodecContext* AContext, AVFrame* AFrame) {
  // EAGAIN means the decoder wants more input before it gives a frame, so a null packet is sent to
  // tell it the input is over, and it must then hand out what it holds. Any other result, a frame
  // or an error, is returned as it is.
  int result = AV.avcodec_receive_frame(AContext, AFrame);
  if (result != AVERROR(EAGAIN)) return result;
  AV.avcodec_send_packet(AContext, nullptr);
  return AV.avcodec_receive_frame(AContext, AFrame);
}

// Writes ASize bytes of AData to AFd whole; 0, or the system's error number.
int WriteAll(int AFd, const uint8_t* AData, size_t ASize) {
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted write (EINTR) is simply tried again.
  while (ASize > 0) {
    const ssize_t n = write(AFd, AData, ASize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    AData += n;
    ASize -= static_cast<size_t>(n);
  }
  return 0;
}

} // namespace

TDecodeResult DecodePicture(std::string& ABytes, const char* ADecoder, int64_t AMaxPixels,
                            TFramePtr& AFrame) {
  const AVCodec* decoder = AV.avcodec_find_decoder_by_name(ADecoder);
  if (!decoder) return TDecodeResult::NoCodec;
  // av_new_packet takes its size as an int, so a larger file cannot be handed over.
  if (ABytes.empty() || ABytes.size() > INT_MAX) return TDecodeResult::Damaged;
  const TCodecContextPtr context(AV.avcodec_alloc_context3(decoder));
  const TPacketPtr packet(AV.av_packet_alloc());
  // AFrame is replaced here, before any check, so on failure the caller's earlier frame is gone.
  AFrame.reset(AV.av_frame_alloc());
  if (!context || !packet || !AFrame) return TDecodeResult::NoMemory;
  // The whole file is one picture, as the demuxers of these formats hand it on.
  if (const int result = AV.av_new_packet(packet.get(), static_cast<int>(ABytes.size()));
      result < 0)
    return Failed(result);
  // Swapping with an empty string frees the buffer itself, which clear() would keep.
  std::memcpy(packet->data, ABytes.data(), ABytes.size());
  std::string().swap(ABytes);
  context->thread_count = 1;
  // The decoder refuses a picture of more pixels than this.
  context->max_pixels = AMaxPixels;
  if (const int result = AV.avcodec_open2(context.get(), decoder, nullptr); result < 0)
    return Failed(result);
  if (const int result = AV.avcodec_send_packet(context.get(), packet.get()); result < 0)
    return Failed(result);
  if (const int result = ReceiveFrame(context.get(), AFrame.get()); result < 0)
    return Failed(result);
  // A frame with no width or height counts as no picture.
  return AFrame->width > 0 && AFrame->height > 0 ? TDecodeResult::Decoded : TDecodeResult::Damaged;
}

TDecodeResult ToRgba(const AVFrame& AFrame, TFramePtr& ARgba) {
  ARgba.reset(AV.av_frame_alloc());
  if (!ARgba) return TDecodeResult::NoMemory;
  // Format, width and height must be set before av_frame_get_buffer, which sizes the planes from
  // them (alignment 0 lets it choose).
  ARgba->format = AV_PIX_FMT_RGBA;
  ARgba->width = AFrame.width;
  ARgba->height = AFrame.height;
  if (const int result = AV.av_frame_get_buffer(ARgba.get(), 0); result < 0) return Failed(result);
  const TSwsContextPtr scaler(AV.sws_getContext(
      AFrame.width, AFrame.height, static_cast<AVPixelFormat>(AFrame.format), AFrame.width,
      AFrame.height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler) return TDecodeResult::Damaged; // a pixel format it cannot convert
  const int rows = AV.sws_scale(scaler.get(), AFrame.data, AFrame.linesize, 0, AFrame.height,
                                ARgba->data, ARgba->linesize);
  // sws_scale returns the rows it wrote; fewer than the picture's height is counted as NoMemory.
  return rows == AFrame.height ? TDecodeResult::Decoded : TDecodeResult::NoMemory;
}

TDecodeResult EncodePng(const AVFrame& ARgba, TPacketPtr& APng) {
  const AVCodec* encoder = AV.avcodec_find_encoder_by_name("png");
  if (!encoder) return TDecodeResult::NoCodec;
  const TCodecContextPtr context(AV.avcodec_alloc_context3(encoder));
  APng.reset(AV.av_packet_alloc());
  if (!context || !APng) return TDecodeResult::NoMemory;
  context->width = ARgba.width;
  context->height = ARgba.height;
  context->pix_fmt = AV_PIX_FMT_RGBA;
  // The encoder needs a time base to open; one frame needs no finer one.
  context->time_base = {1, 1};
  // Written once and read once: speed before size.
  context->compression_level = 1;
  // Each step runs only if the ones before it succeeded, so the first error is the one reported.
  int result = AV.avcodec_open2(context.get(), encoder, nullptr);
  if (result >= 0) result = AV.avcodec_send_frame(context.get(), &ARgba);
  if (result >= 0) result = AV.avcodec_receive_packet(context.get(), APng.get());
  return result < 0 ? Failed(result) : TDecodeResult::Decoded;
}

int WriteFileOf(const AVPacket& APng, const std::string& AFileName) {
  // An existing file is overwritten, only its owner may read it, and the descriptor does not pass
  // to programs started later.
  const int fd = open(AFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = WriteAll(fd, APng.data, static_cast<size_t>(APng.size));
  // A failing close is reported only if the writing itself succeeded, so the first error wins.
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}
