// The timeline of a recording from a real-time input (see
// RealTimeTimeline.h, which states its rules).
#include "RealTimeTimeline.h"

#include "StreamRecords.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// The sample frames of APacket when its sound is plain samples of whole
// bytes, which can be cut anywhere between two frames; else 0.
int PlainSampleFrames(AVCodecParameters& APar, const AVPacket& APacket) {
  if (APar.codec_type != AVMEDIA_TYPE_AUDIO || APar.sample_rate <= 0 || APacket.size <= 0) return 0;
  const int bits = AV.av_get_exact_bits_per_sample(APar.codec_id);
  if (bits <= 0 || bits % 8) return 0;
  const int frames = AV.av_get_audio_frame_duration2(&APar, APacket.size);
  return frames > 0 && APacket.size % frames == 0 ? frames : 0;
}

// Moves APacket's time stamps by ADelta (its stream's time base).
void Move(AVPacket& APacket, int64_t ADelta) {
  if (APacket.pts != AV_NOPTS_VALUE) APacket.pts += ADelta;
  if (APacket.dts != AV_NOPTS_VALUE) APacket.dts += ADelta;
}

// The rate of AIst's pictures: the forced one, else the stream's; none
// ({0, 0}) for sound or an unknown rate.
AVRational PictureRate(const TInputStream& AIst) {
  if (AIst.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return {0, 0};
  if (AIst.FrameRate.num > 0 && AIst.FrameRate.den > 0) return AIst.FrameRate;
  const AVRational rate = AIst.Stream->avg_frame_rate;
  return rate.num > 0 && rate.den > 0 ? rate : AVRational{0, 0};
}

// When the newest packet of AStream was taken, on the clock, by what its
// input's packets tell now; INT64_MIN when none was passed on.
int64_t LastTakenAt(const TInputFile& AFile, const TRealTimeStream& AStream) {
  if (AStream.LastStamp == INT64_MIN || AFile.Timeline.ClockOffset == INT64_MAX) return INT64_MIN;
  return AStream.LastStamp + AFile.Timeline.ClockOffset;
}

} // namespace

void TRealTimeTimeline::Start() {
  FPauses.clear();
  FStopAt = INT64_MAX;
  FHoldPictures = false;
}

// ---- Pauses -------------------------------------------------------------------

void TRealTimeTimeline::CutPause(int64_t APausedAt, int64_t AResumedAt) {
  if (AResumedAt <= APausedAt) return;
  FPauses.emplace_back(APausedAt, AResumedAt);
  // The span stays on the clock: a packet is placed on it when it is read,
  // also when the pause came before the input's first packet.
  for (const auto& file : FInputFiles) {
    if (!file->RealTime) continue;
    // Whole frame intervals of the input's pictures: what follows the pause
    // keeps its place on the frame grid, so no picture lands on the slot of
    // the last one before the pause (to be written a slot late, and the
    // pictures with it, while the sound goes on in time).
    int64_t to = AResumedAt;
    for (int i = 0; i < file->StreamCount; ++i) {
      const AVRational rate =
          PictureRate(*FInputStreams[static_cast<size_t>(file->FirstStreamIndex + i)]);
      if (!rate.num) continue;
      const int64_t frames = AV.av_rescale_rnd(AResumedAt - APausedAt, rate.num,
                                               int64_t{rate.den} * AV_TIME_BASE, AV_ROUND_UP);
      to = APausedAt +
           AV.av_rescale_rnd(frames, int64_t{rate.den} * AV_TIME_BASE, rate.num, AV_ROUND_NEAR_INF);
      break;
    }
    file->Timeline.Cuts.emplace_back(APausedAt, to);
  }
}

// ---- Reading ------------------------------------------------------------------

int TRealTimeTimeline::Place(TInputFile& AFile, TInputStream& AIst, AVPacket* APacket,
                             int64_t& AStamp) {
  const AVStream* st = AIst.Stream;
  AVCodecParameters& par = *st->codecpar;
  TRealTimeInput& input = AFile.Timeline;
  const int64_t us = AV.av_rescale_q(APacket->pts, st->time_base, kMicroseconds);
  // A packet is read after all it holds was taken: the smallest clock less
  // its end maps the input's time onto the clock.
  int64_t span = 0;
  const int frames = PlainSampleFrames(par, *APacket);
  if (par.codec_type == AVMEDIA_TYPE_AUDIO && par.sample_rate > 0) {
    const int samples = frames ? frames : AV.av_get_audio_frame_duration2(&par, APacket->size);
    if (samples > 0) span = int64_t{samples} * AV_TIME_BASE / par.sample_rate;
  }
  input.ClockOffset = std::min(input.ClockOffset, AV.av_gettime_relative() - us - span);
  const int64_t taken = us + input.ClockOffset; // its first sample, on the clock
  AStamp = us;
  // Sound that ends after the stop, or a picture taken after it: the
  // stream has handed over all it took before the stop.
  if (FStopAt != INT64_MAX && taken + std::max<int64_t>(span - 1, 0) > FStopAt)
    AIst.Timeline.PastStop = true;
  const auto movedBefore = [&](int64_t AClock) {
    int64_t moved = 0;
    for (const auto& [from, to] : input.Cuts)
      if (AClock >= to) moved += to - from;
    return AV.av_rescale_q(moved, kMicroseconds, st->time_base);
  };

  if (!frames) {
    if (taken > FStopAt) return AVERROR_EOF;
    for (const auto& [from, to] : input.Cuts)
      if (taken >= from && taken < to) return 0;
    Move(*APacket, -movedBefore(taken));
    return 1;
  }

  // Sample frame i was taken at taken + i / rate.
  const int64_t rate = par.sample_rate;
  const auto firstAtOrAfter = [&](int64_t AClock) -> int64_t {
    if (AClock <= taken) return 0;
    return std::min<int64_t>(frames,
                             AV.av_rescale_rnd(AClock - taken, rate, AV_TIME_BASE, AV_ROUND_UP));
  };
  std::vector<std::pair<int64_t, int64_t>> dropped; // sample frames [from, to)
  for (const auto& [from, to] : input.Cuts)
    if (const int64_t a = firstAtOrAfter(from), b = firstAtOrAfter(to); a < b)
      dropped.emplace_back(a, b);
  const int64_t afterStop = FStopAt == INT64_MAX ? frames : firstAtOrAfter(FStopAt + 1);
  if (afterStop < frames) dropped.emplace_back(afterStop, frames);
  if (dropped.empty()) {
    Move(*APacket, -movedBefore(taken));
    return 1;
  }
  std::sort(dropped.begin(), dropped.end());

  // What is left of the packet closes up: on the cut time line its pieces
  // follow one another.
  std::vector<std::pair<int64_t, int64_t>> kept;
  int64_t at = 0;
  for (const auto& [from, to] : dropped) {
    if (from > at) kept.emplace_back(at, from);
    at = std::max(at, to);
  }
  if (at < frames) kept.emplace_back(at, frames);
  if (kept.empty()) return afterStop == 0 ? AVERROR_EOF : 0;

  if (const int result = AV.av_packet_make_writable(APacket); result < 0) return result;
  const int64_t frameBytes = APacket->size / frames;
  int64_t size = 0;
  for (const auto& [from, to] : kept) {
    std::memmove(APacket->data + size, APacket->data + from * frameBytes,
                 static_cast<size_t>((to - from) * frameBytes));
    size += (to - from) * frameBytes;
  }
  AV.av_shrink_packet(APacket, static_cast<int>(size));
  const int64_t first = kept.front().first;
  const int64_t firstUs = us + AV.av_rescale(first, AV_TIME_BASE, rate);
  const int64_t firstTaken = taken + AV.av_rescale_rnd(first, AV_TIME_BASE, rate, AV_ROUND_UP);
  AStamp = firstUs;
  const int64_t pts =
      AV.av_rescale_q(firstUs, kMicroseconds, st->time_base) - movedBefore(firstTaken);
  Move(*APacket, pts - APacket->pts);
  if (APacket->duration > 0)
    APacket->duration = AV.av_rescale_q(AV.av_rescale(size / frameBytes, AV_TIME_BASE, rate),
                                        kMicroseconds, st->time_base);
  return 1;
}

void TRealTimeTimeline::Passed(TInputStream& AIst, int64_t AStamp, int64_t ATs) {
  AIst.Timeline.LastStamp = AStamp;
  AIst.Timeline.LastTs = ATs;
}

// ---- Decoding -----------------------------------------------------------------

bool TRealTimeTimeline::TakesGridSlot(TInputStream& AIst, AVFrame& AFrame) const {
  const TInputFile& file = *FInputFiles[static_cast<size_t>(AIst.FileIndex)];
  const AVRational rate = AIst.FrameRate;
  if (!file.RealTime || rate.num <= 0 || rate.den <= 0 || AFrame.pts == AV_NOPTS_VALUE) return true;
  // The slot it was taken in: a grab the machine made late stays in its own
  // slot instead of taking the next one's.
  const AVRational base = AIst.Stream->time_base;
  const int64_t slot = AV.av_rescale_rnd(AFrame.pts, int64_t{base.num} * rate.num,
                                         int64_t{base.den} * rate.den, AV_ROUND_DOWN);
  // A device takes its first two pictures back to back: a second picture
  // for a slot would be written a slot late, and every later one with it,
  // so that the pictures lag the sound. The first one keeps the slot.
  int64_t& last = AIst.Timeline.LastGridSlot;
  if (last != AV_NOPTS_VALUE && slot <= last) return false;
  last = slot;
  // Its start, which the graph's rate turns into that slot again.
  AFrame.pts = AV.av_rescale_rnd(slot, int64_t{base.den} * rate.den, int64_t{base.num} * rate.num,
                                 AV_ROUND_UP);
  return true;
}

// ---- Encoding -----------------------------------------------------------------

bool TRealTimeTimeline::KeepsTime(const AVOutputFormat* AFormat) {
  return !(AFormat->flags & AVFMT_NOTIMESTAMPS) && std::strcmp(AFormat->name, "swf") != 0 &&
         std::strcmp(AFormat->name, "avm2") != 0;
}

TRealTimeTimeline::TGapFill TRealTimeTimeline::GapFill(const TOutputStream& AOst,
                                                       const AVOutputFormat* AFormat,
                                                       bool AStopRequested) const {
  const TInputFile* file =
      AOst.SyncIst ? FInputFiles[static_cast<size_t>(AOst.SyncIst->FileIndex)].get() : nullptr;
  if (!file || !file->RealTime) return TGapFill::Copies;
  // Measured from what the stream's own input took last: a packet of
  // another stream (sound stamped at its first sample, seconds old with
  // large buffers) says nothing of how far behind the pictures are.
  const int64_t taken = LastTakenAt(*file, AOst.SyncIst->Timeline);
  const bool behind =
      AStopRequested || (taken != INT64_MIN && AV.av_gettime_relative() - taken > kCopyLag);
  if (!behind) return TGapFill::HeldCopies;
  return KeepsTime(AFormat) ? TGapFill::Time : TGapFill::LastCopies;
}

int64_t TRealTimeTimeline::LastSlot(const TOutputStream& AOst, const TOutputFile& AFile) const {
  if (!AOst.SyncIst || !AOst.EncoderContext || FStopAt == INT64_MAX) return AV_NOPTS_VALUE;
  const TInputFile& file = *FInputFiles[static_cast<size_t>(AOst.SyncIst->FileIndex)];
  const TRealTimeStream& source = AOst.SyncIst->Timeline;
  const int64_t taken = LastTakenAt(file, source);
  if (!file.RealTime || taken == INT64_MIN) return AV_NOPTS_VALUE;
  // The stop as the input would have stamped a picture taken then.
  int64_t stop = source.LastTs + (FStopAt - taken);
  // A pause between the last picture and the stop (a stop while paused) is
  // no time of the file.
  for (const auto& [from, to] : file.Timeline.Cuts)
    stop -= std::max<int64_t>(0, std::min(to, FStopAt) - std::max(from, taken));
  // The slot the stop lies in: a picture taken in it stands until its end.
  const AVRational base = AOst.EncoderContext->time_base;
  return AV.av_rescale_rnd(stop - AFile.StartTime, base.den, int64_t{base.num} * AV_TIME_BASE,
                           AV_ROUND_DOWN);
}

// ---- The stop -----------------------------------------------------------------

void TRealTimeTimeline::Stop(int64_t AAt) {
  FStopAt = AAt;
  FHoldPictures = false;
}

bool TRealTimeTimeline::AwaitsPastStop(const TInputFile& AFile, int64_t ANow) const {
  for (int i = 0; i < AFile.StreamCount; ++i) {
    const TInputStream& ist = *FInputStreams[static_cast<size_t>(AFile.FirstStreamIndex + i)];
    const AVMediaType type = ist.Stream->codecpar->codec_type;
    if (ist.Discard || ist.Timeline.PastStop ||
        (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO))
      continue;
    int64_t grace = kStopGrace;
    // A low rate hands its pictures over later.
    if (const AVRational rate = PictureRate(ist); rate.num)
      grace = std::max(grace, AV.av_rescale(2 * AV_TIME_BASE, rate.den, rate.num));
    if (ANow - FStopAt < grace) return true;
  }
  return false;
}
