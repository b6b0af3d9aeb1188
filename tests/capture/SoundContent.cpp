// A recording's sound as a player hears it (see SoundContent.h).
#include "SoundContent.h"

#include "MediaProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

// Near silence: what a lossy encoder leaves of none, well below the test
// tone (a quarter of full scale).
constexpr double kNearSilence = 0.02;
// How far a container's time stamps of a millisecond may place a sound
// from where its samples were: seconds.
constexpr double kStampRounding = 0.0015;

// Sample AIndex of the first channel of AFrame, as a fraction of full scale.
float FirstChannelAt(const AVFrame& AFrame, int AIndex) {
  const auto format = static_cast<AVSampleFormat>(AFrame.format);
  const int step = AV.av_sample_fmt_is_planar(format) ? 1 : AFrame.ch_layout.nb_channels;
  const uint8_t* plane = AFrame.extended_data[0];
  switch (AV.av_get_packed_sample_fmt(format)) {
  case AV_SAMPLE_FMT_S16:
    return reinterpret_cast<const int16_t*>(plane)[AIndex * step] / 32768.0f;
  case AV_SAMPLE_FMT_S32:
    return static_cast<float>(reinterpret_cast<const int32_t*>(plane)[AIndex * step] /
                              2147483648.0);
  case AV_SAMPLE_FMT_FLT:
    return reinterpret_cast<const float*>(plane)[AIndex * step];
  default:
    throw std::runtime_error("a sound sample format the test does not read");
  }
}

} // namespace

double TDecodedSound::ContentEnd() const {
  for (size_t i = Samples.size(); i > 0; --i)
    if (std::abs(Samples[i - 1]) > kNearSilence) return Start + static_cast<double>(i) / Rate;
  return Start;
}

double TDecodedSound::Difference(const std::vector<float>& AExpected, double AFrom) const {
  if (AExpected.empty()) return 0;
  const auto at = static_cast<int64_t>(std::llround((AFrom - Start) * Rate));
  const auto slack = static_cast<int64_t>(std::ceil(kStampRounding * Rate));
  double least = INFINITY;
  for (int64_t first = at - slack; first <= at + slack; ++first) {
    double sum = 0;
    for (size_t i = 0; i < AExpected.size(); ++i) {
      const int64_t decoded = first + static_cast<int64_t>(i);
      const double value = decoded >= 0 && decoded < static_cast<int64_t>(Samples.size())
                               ? Samples[static_cast<size_t>(decoded)]
                               : 0;
      sum += (value - AExpected[i]) * (value - AExpected[i]);
    }
    least = std::min(least, std::sqrt(sum / static_cast<double>(AExpected.size())));
  }
  return least;
}

TDecodedSound DecodedSound(const std::string& AFile) {
  TDecodedSound sound;
  ForEachSoundFrame(AFile, [&](const AVFrame& AFrame) {
    // A decoder's last frames may carry no time stamp.
    if (sound.Samples.empty()) {
      sound.Start = static_cast<double>(AFrame.best_effort_timestamp) * av_q2d(AFrame.time_base);
      sound.Rate = AFrame.sample_rate;
    }
    for (int i = 0; i < AFrame.nb_samples; ++i)
      sound.Samples.push_back(FirstChannelAt(AFrame, i));
  });
  return sound;
}
