// The recorder's own option strings: its input string for the capture
// device, and its output strings for its seven containers, as the main
// window builds them with sound on (320x240, quality 6, 768 kbit/s), with
// the codecs a file written with each reads back with.
#pragma once

#include "LibAV.h"

#include <stdexcept>
#include <string>
#include <vector>

// The recorder's input string for the region AWidth x AHeight at 0,0, at
// ARate pictures a second, with the capture flags AFlags (by default the
// recorder's without the cursor) and ASound (RecorderSound) for sound.
inline std::string RecorderInput(int AWidth, int AHeight, int ARate, const std::string& ASound = "",
                                 const std::string& AFlags = "+showframe+client-cursor") {
  return " -f gdicapture  -capture_offset 0,0 -capture_flags " + AFlags + "  -s " +
         std::to_string(AWidth) + "x" + std::to_string(AHeight) + " -r " + std::to_string(ARate) +
         " " + ASound;
}
// The sound part of the recorder's input string: 16-bit samples.
inline std::string RecorderSound(int ASampleRate = 44100, int AChannels = 2) {
  return " -ar " + std::to_string(ASampleRate) + " -ac " + std::to_string(AChannels) +
         " -sample_fmt s16 ";
}

struct TRecorderContainer {
  const char* Extension;
  const char* Options;
  const char *VideoEncoder, *AudioEncoder;
  AVCodecID VideoCodec, AudioCodec; // as the written file says
  const char* Muxer;
};

inline const std::vector<TRecorderContainer>& RecorderContainers() {
  static const std::vector<TRecorderContainer> containers = {
      {"mp4",
       " -c:v mpeg4 -c:a libfaac -s 320x240 -ac 2  -sn -b:v 768k -qscale 6  -threads 4   -async 1 "
       "-vsync 1 ",
       "mpeg4", "aac", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, "mp4"},
      {"swf", " -s 320x240 -c:a libmp3lame -ac 2  -sn -b:v 768k -qscale 6   -async 1 -vsync 1 ",
       "flv", "libmp3lame", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, "swf"},
      {"flv", " -s 320x240 -c:a libmp3lame -ac 2  -sn -b:v 768k -qscale 6   -async 1 -vsync 1 ",
       "flv", "libmp3lame", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, "flv"},
      {"wmv",
       " -s 320x240 -c:v wmv2 -c:a wmav2 -ac 2  -sn -b:v 768k -qscale 6   -async 1 -vsync 1 ",
       "wmv2", "wmav2", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, "asf"},
      {"mkv",
       " -s 320x240 -pix_fmt yuv420p  -c:v libx264  -ac 2  -sn -b:v 768k -qscale 6   -async 1 "
       "-vsync 1 ",
       "libx264", "libvorbis", AV_CODEC_ID_H264, AV_CODEC_ID_VORBIS, "matroska"},
      {"avi",
       " -s 320x240 -c:v rawvideo -pix_fmt bgr24 -ac 2  -sn -b:v 768k -qscale 6   -async 1 -vsync "
       "1 ",
       "rawvideo", "libmp3lame", AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_MP3, "avi"},
      {"webm",
       " -s 320x240 -f webm  -c:v libvpx -pix_fmt yuv420p -deadline realtime -cpu-used 8 -threads "
       "1 -c:a libvorbis -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6   -async 1 -vsync 1 ",
       "libvpx", "libvorbis", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS, "webm"},
  };
  return containers;
}

// The container of the extension AExtension (one of the seven).
inline const TRecorderContainer& RecorderContainer(const std::string& AExtension) {
  for (const TRecorderContainer& container : RecorderContainers())
    if (AExtension == container.Extension) return container;
  throw std::out_of_range("no recorder container " + AExtension);
}

// AOptions with the size "320x240" replaced by AWidth x AHeight.
inline std::string WithSize(std::string AOptions, int AWidth, int AHeight) {
  const std::string size = std::to_string(AWidth) + "x" + std::to_string(AHeight);
  if (const size_t at = AOptions.find("320x240"); at != std::string::npos)
    AOptions.replace(at, 7, size);
  return AOptions;
}
