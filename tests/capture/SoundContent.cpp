// Where a recording's sound holds what was recorded (see SoundContent.h).
#include "SoundContent.h"

#include "MediaProbe.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

// Near silence: what a lossy encoder leaves of none, well below the test
// tone (a quarter of full scale).
constexpr double kNearSilence = 0.02;

// Sample AIndex of channel AChannel of AFrame, as a fraction of full scale.
double SampleAt(const AVFrame& AFrame, int AChannel, int AIndex) {
  const auto format = static_cast<AVSampleFormat>(AFrame.format);
  const int channels = AFrame.ch_layout.nb_channels;
  const bool planar = AV.av_sample_fmt_is_planar(format);
  const uint8_t* plane = AFrame.extended_data[planar ? AChannel : 0];
  const int at = planar ? AIndex : AIndex * channels + AChannel;
  switch (AV.av_get_packed_sample_fmt(format)) {
  case AV_SAMPLE_FMT_U8:
    return (plane[at] - 128) / 128.0;
  case AV_SAMPLE_FMT_S16:
    return reinterpret_cast<const int16_t*>(plane)[at] / 32768.0;
  case AV_SAMPLE_FMT_S32:
    return reinterpret_cast<const int32_t*>(plane)[at] / 2147483648.0;
  case AV_SAMPLE_FMT_FLT:
    return reinterpret_cast<const float*>(plane)[at];
  case AV_SAMPLE_FMT_DBL:
    return reinterpret_cast<const double*>(plane)[at];
  default:
    throw std::runtime_error("a sound sample format the test does not read");
  }
}

} // namespace

TSoundContent SoundContent(const std::string& AFile) {
  TSoundContent content;
  ForEachSoundFrame(AFile, [&](const AVFrame& AFrame) {
    const double rate = AFrame.sample_rate;
    // Players play the sound from its first time stamp on, sample after
    // sample (a decoder's last frames may carry none).
    if (content.Samples == 0)
      content.Start = content.ContentEnd =
          static_cast<double>(AFrame.best_effort_timestamp) * av_q2d(AFrame.time_base);
    const double at = content.Start + static_cast<double>(content.Samples) / rate;
    for (int i = 0; i < AFrame.nb_samples; ++i)
      if (std::abs(SampleAt(AFrame, 0, i)) > kNearSilence) content.ContentEnd = at + (i + 1) / rate;
    content.End = at + AFrame.nb_samples / rate;
    content.Samples += AFrame.nb_samples;
  });
  return content;
}
