// Reading a written file back (see MediaProbe.h).
#include "MediaProbe.h"

#include "FFErrors.h"
#include "LibAVOwners.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Any negative library result becomes a std::runtime_error whose text ErrorToString builds from
// AWhat; zero and positive results pass, so calls that return an index, such as
// av_find_best_stream, can be checked as well.
void Check(int AResult, const std::string& AWhat) {
  if (AResult < 0) throw std::runtime_error(ErrorToString(AWhat, AResult));
}

// The duration the header of the swf file AFile records (its frame count
// over its frame rate), which players show and the libraries' demuxer does
// not read; 0 when the header does not hold the file's length.
double SwfHeaderDuration(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  // At most the first 64 bytes are read; gcount below tells how many arrived, and bytes a short
  // file does not fill stay zero.
  std::vector<uint8_t> bytes(64);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // le reads ABytes little-endian bytes starting at AAt, highest first; for the bytes 0x00, 0x1E
  // it builds 0x1E00.
  const auto le = [&](size_t AAt, int ABytes) {
    uint32_t value = 0;
    for (int i = ABytes - 1; i >= 0; --i)
      value = value << 8 | bytes[AAt + static_cast<size_t>(i)];
    return value;
  };
  std::error_code error;
  // Only an uncompressed header whose length field at byte 4 equals the file's size on disk is
  // used; if file_size fails it returns its error value and sets error, so the comparison fails
  // and 0 is returned.
  if (in.gcount() < 32 || bytes[0] != 'F' || bytes[1] != 'W' || bytes[2] != 'S' ||
      le(4, 4) != std::filesystem::file_size(AFile, error))
    return 0;
  // The frame's rectangle: five bits give its fields' size, four fields.
  const size_t rect = (5 + 4 * (bytes[8] >> 3) + 7) / 8;
  // The rate is 8.8 fixed point right after the rectangle, with the frame count two bytes later:
  // 15-bit fields give a 9-byte rectangle, so the rate is at 17 and 0x1E00 / 256 gives 30 a
  // second.
  const double rate = le(8 + rect, 2) / 256.0;
  // A zero rate gives 0 (unknown) rather than a division by zero; 300 frames at 30 give 10
  // seconds.
  return rate > 0 ? le(10 + rect, 2) / rate : 0;
}

} // namespace

TProbedFile ProbeFile(const std::string& AFileName) {
  AVFormatContext* raw = nullptr;
  Check(AV.avformat_open_input(&raw, AFileName.c_str(), nullptr, nullptr), AFileName);
  TInputContextPtr context(raw);
  Check(AV.avformat_find_stream_info(raw, nullptr), "stream info of " + AFileName);

  TProbedFile file;
  file.Muxer = raw->iformat->name;
  // The container's duration is in AV_TIME_BASE units, so 5000000 gives 5 seconds; AV_NOPTS_VALUE
  // leaves 0.
  if (raw->duration != AV_NOPTS_VALUE) file.Duration = raw->duration / double(AV_TIME_BASE);
  if (file.Muxer == "swf" && file.Duration == 0) file.Duration = SwfHeaderDuration(AFileName);
  // These vectors are indexed by stream; a decoder is made only for sound, and the packet loop
  // decodes exactly the streams that have one.
  std::vector<TCodecContextPtr> decoders(raw->nb_streams);
  std::vector<int64_t> lastDts(raw->nb_streams, AV_NOPTS_VALUE);
  std::vector<bool> seen(raw->nb_streams, false);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVStream* st = raw->streams[i];
    TProbedStream s;
    s.Type = st->codecpar->codec_type;
    s.Codec = st->codecpar->codec_id;
    s.Width = st->codecpar->width;
    s.Height = st->codecpar->height;
    // Ticks of the stream's time base to seconds: 450000 at 1/90000 gives 5.
    if (st->duration != AV_NOPTS_VALUE) s.Duration = st->duration * av_q2d(st->time_base);
    file.Streams.push_back(s);
    if (s.Type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* codec = AV.avcodec_find_decoder(s.Codec);
    // A sound stream that cannot be decoded ends the probe, since its samples could not be
    // counted.
    if (!codec) throw std::runtime_error("no decoder for a sound stream");
    decoders[i].reset(AV.avcodec_alloc_context3(codec));
    Check(AV.avcodec_parameters_to_context(decoders[i].get(), st->codecpar), "decoder parameters");
    decoders[i]->pkt_timebase = st->time_base;
    Check(AV.avcodec_open2(decoders[i].get(), codec, nullptr), "sound decoder");
  }

  TPacketPtr packet(AV.av_packet_alloc());
  TFramePtr frame(AV.av_frame_alloc());
  // drain takes every frame the decoder has ready, adding nb_samples (per channel), and unrefs
  // each so the one frame can be reused.
  auto drain = [&](unsigned AIndex) {
    while (AV.avcodec_receive_frame(decoders[AIndex].get(), frame.get()) >= 0) {
      file.Streams[AIndex].Samples += frame->nb_samples;
      AV.av_frame_unref(frame.get());
    }
  };
  for (;;) {
    const int result = AV.av_read_frame(raw, packet.get());
    // End of file ends the loop; any other negative result raises.
    if (result == AVERROR_EOF) break;
    Check(result, "reading " + AFileName);
    const unsigned index = static_cast<unsigned>(packet->stream_index);
    TProbedStream& s = file.Streams[index];
    const AVRational base = raw->streams[index]->time_base;
    ++s.Packets;
    if (packet->dts != AV_NOPTS_VALUE) {
      // The first stamped packet has nothing to compare with; after it, a repeated or earlier dts
      // clears the flag.
      if (lastDts[index] != AV_NOPTS_VALUE && packet->dts <= lastDts[index])
        s.DtsIncreasing = false;
      lastDts[index] = packet->dts;
    }
    if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->pts < packet->dts)
      s.PtsNotBeforeDts = false;
    if (packet->pts != AV_NOPTS_VALUE) {
      const double pts = packet->pts * av_q2d(base);
      s.PacketTimes.push_back(pts);
      // seen lets the first pts replace the 0 default; after that only smaller ones do, since
      // packets may come out of presentation order.
      if (!seen[index] || pts < s.FirstPts) s.FirstPts = pts;
      seen[index] = true;
      // A negative duration counts as 0; pts 2 s with duration 1024 at 1/44100 gives about 2.023
      // s.
      s.EndPts = std::max(s.EndPts, pts + std::max<int64_t>(packet->duration, 0) * av_q2d(base));
    }
    if (decoders[index]) {
      // A packet the decoder refuses is skipped rather than raised.
      if (AV.avcodec_send_packet(decoders[index].get(), packet.get()) >= 0) drain(index);
    }
    AV.av_packet_unref(packet.get());
  }
  // A null packet flushes each decoder, so the frames it still holds are counted too.
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    if (decoders[i] && AV.avcodec_send_packet(decoders[i].get(), nullptr) >= 0) drain(i);
  return file;
}

namespace {

// Decodes the best stream of AType and hands each frame to AOnFrame, with
// the stream's time base as its own.
void ForEachDecodedFrame(const std::string& AFileName, AVMediaType AType, const char* AWhat,
                         const std::function<void(const AVFrame&)>& AOnFrame) {
  AVFormatContext* raw = nullptr;
  Check(AV.avformat_open_input(&raw, AFileName.c_str(), nullptr, nullptr), AFileName);
  TInputContextPtr input(raw);
  Check(AV.avformat_find_stream_info(raw, nullptr), "stream info of " + AFileName);
  // A negative index means no such stream, and Check raises naming it.
  const int index = AV.av_find_best_stream(raw, AType, -1, -1, nullptr, 0);
  Check(index, std::string(AWhat) + " stream of " + AFileName);
  const AVStream* stream = raw->streams[index];
  const AVCodec* codec = AV.avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec)
    throw std::runtime_error(std::string("no decoder for the ") + AWhat + " of " + AFileName);
  TCodecContextPtr decoder(AV.avcodec_alloc_context3(codec));
  Check(AV.avcodec_parameters_to_context(decoder.get(), stream->codecpar), "decoder parameters");
  decoder->pkt_timebase = stream->time_base;
  Check(AV.avcodec_open2(decoder.get(), codec, nullptr), std::string(AWhat) + " decoder");
  TPacketPtr packet(AV.av_packet_alloc());
  TFramePtr frame(AV.av_frame_alloc());
  auto receive = [&] {
    while (AV.avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      frame->time_base = stream->time_base; // decoders leave it unset
      AOnFrame(*frame);
      AV.av_frame_unref(frame.get());
    }
  };
  // A read error ends the loop as end of file does; packets of other streams are dropped.
  while (AV.av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index && AV.avcodec_send_packet(decoder.get(), packet.get()) >= 0)
      receive();
    AV.av_packet_unref(packet.get());
  }
  // The flush lets receive hand over the pictures or sound the decoder held back.
  AV.avcodec_send_packet(decoder.get(), nullptr);
  receive();
}

} // namespace

void ForEachVideoPicture(const std::string& AFileName,
                         const std::function<void(const AVFrame&)>& AOnPicture) {
  ForEachDecodedFrame(AFileName, AVMEDIA_TYPE_VIDEO, "video", AOnPicture);
}

void ForEachSoundFrame(const std::string& AFileName,
                       const std::function<void(const AVFrame&)>& AOnSound) {
  ForEachDecodedFrame(AFileName, AVMEDIA_TYPE_AUDIO, "sound", AOnSound);
}

std::vector<uint8_t> PackedPicture(const AVFrame& AFrame, AVPixelFormat AFormat) {
  int lines[4] = {};
  // Only lines[0] is used, the packed row length without padding: bgr24 at width 320 gives 960
  // bytes.
  Check(AV.av_image_fill_linesizes(lines, AFormat, AFrame.width), "packed line size");
  // One row of lines[0] bytes per line of the picture: 960 × 240 gives 230400 bytes.
  std::vector<uint8_t> packed(static_cast<size_t>(lines[0]) * AFrame.height);
  TSwsContextPtr scaler(AV.sws_getContext(
      AFrame.width, AFrame.height, static_cast<AVPixelFormat>(AFrame.format), AFrame.width,
      AFrame.height, AFormat, SWS_POINT, nullptr, nullptr, nullptr));
  if (!scaler) throw std::runtime_error("no conversion to the packed format");
  uint8_t* planes[4] = {packed.data(), nullptr, nullptr, nullptr};
  AV.sws_scale(scaler.get(), AFrame.data, AFrame.linesize, 0, AFrame.height, planes, lines);
  return packed;
}
