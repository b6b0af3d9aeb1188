// The timeline of a recording from a real-time input (see
// RealTimeTimeline.h, which states its rules).
#include "RealTimeTimeline.h"

#include "StreamRecords.h"

#include "InvariantCheck.h"
#include "RealTimePackets.h"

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

// How long APacket's sound lasts, microseconds (APlainFrames: its plain
// sample frames, 0 when its samples are not plain); 0 for pictures.
int64_t SoundSpan(AVCodecParameters& APar, const AVPacket& APacket, int APlainFrames) {
  if (APar.codec_type != AVMEDIA_TYPE_AUDIO || APar.sample_rate <= 0) return 0;
  const int samples =
      APlainFrames ? APlainFrames : AV.av_get_audio_frame_duration2(&APar, APacket.size);
  return samples > 0 ? int64_t{samples} * AV_TIME_BASE / APar.sample_rate : 0;
}

// How long after its stamp AStampUs the grab of APacket's picture was
// answered, microseconds, as its input told (0 when it told none): what the
// picture shows was taken in that span.
int64_t PictureSpan(const AVStream& AStream, const AVPacket& APacket, int64_t AStampUs) {
  const int64_t by = TakenBy(APacket);
  if (by == AV_NOPTS_VALUE) return 0;
  return std::max<int64_t>(0, AV.av_rescale_q(by, AStream.time_base, kMicroseconds) - AStampUs);
}

// Sample frames [from, to) of a packet, in order.
using TSampleSpans = std::vector<std::pair<int64_t, int64_t>>;

// What is left of AFrames sample frames when ADropped (sorted) goes.
TSampleSpans KeptSamples(const TSampleSpans& ADropped, int64_t AFrames) {
  TSampleSpans kept;
  int64_t at = 0;
  for (const auto& [from, to] : ADropped) {
    if (from > at) kept.emplace_back(at, from);
    at = std::max(at, to);
  }
  if (at < AFrames) kept.emplace_back(at, AFrames);
  return kept;
}

// APacket's sound closed up to the sample frames AKept: on the cut time line
// its pieces follow one another.
int CloseUp(AVPacket& APacket, const TSampleSpans& AKept, int AFrames) {
  if (const int result = AV.av_packet_make_writable(&APacket); result < 0) return result;
  const int64_t frameBytes = APacket.size / AFrames;
  int64_t size = 0;
  for (const auto& [from, to] : AKept) {
    std::memmove(APacket.data + size, APacket.data + from * frameBytes,
                 static_cast<size_t>((to - from) * frameBytes));
    size += (to - from) * frameBytes;
  }
  AV.av_shrink_packet(&APacket, static_cast<int>(size));
  return 0;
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
  FStopAt = FPausedAt = FStopAsked = INT64_MAX;
}

// ---- Pauses -------------------------------------------------------------------

void TRealTimeTimeline::CutPause(int64_t APausedAt, int64_t AResumedAt) {
  if (AResumedAt <= APausedAt) return;
  FPauses.emplace_back(APausedAt, AResumedAt);
  // The span stays on the clock: a packet is placed on it when it is read,
  // also when the pause came before the input's first packet.
  for (const auto& file : FInputFiles)
    if (file->RealTime) AddCut(*file, APausedAt, AResumedAt);
}

void TRealTimeTimeline::AddCut(TInputFile& AFile, int64_t AFrom, int64_t ATo) const {
  TClockSpans& cuts = AFile.Timeline.Cuts;
  // The first cut that ends after the pause begins: when it began at or
  // before the pause, the pause joins it, and the joined cut runs from the
  // first Pause.
  auto first =
      std::find_if(cuts.begin(), cuts.end(), [&](const auto& ACut) { return ACut.second > AFrom; });
  int64_t from = first != cuts.end() ? std::min(first->first, AFrom) : AFrom;
  int64_t end = ATo; // what the cut must cover
  // Whole frame intervals from its start: what follows keeps its place on
  // the frame grid, so no picture lands on the slot of the last one before
  // the cut (to be written a slot late, and the pictures with it, while the
  // sound goes on in time). Cuts the rounded span reaches join it too.
  auto last = first;
  int64_t to = from + WholeFrames(AFile, end - from);
  while (last != cuts.end() && last->first < to) {
    end = std::max(end, last->second);
    to = from + WholeFrames(AFile, end - from);
    ++last;
  }
  cuts.insert(cuts.erase(first, last), {from, to});
  CheckCuts(cuts);
}

int64_t TRealTimeTimeline::WholeFrames(const TInputFile& AFile, int64_t ASpan) const {
  for (int i = 0; i < AFile.StreamCount; ++i) {
    const AVRational rate =
        PictureRate(*FInputStreams[static_cast<size_t>(AFile.FirstStreamIndex + i)]);
    if (!rate.num) continue;
    const int64_t frames =
        AV.av_rescale_rnd(ASpan, rate.num, int64_t{rate.den} * AV_TIME_BASE, AV_ROUND_UP);
    return AV.av_rescale_rnd(frames, int64_t{rate.den} * AV_TIME_BASE, rate.num, AV_ROUND_NEAR_INF);
  }
  return ASpan; // no pictures: no grid to keep
}

void TRealTimeTimeline::CheckCuts([[maybe_unused]] const TClockSpans& ACuts) {
#ifdef VEXMORA_CHECKS
  for (size_t i = 0; i < ACuts.size(); ++i) {
    VEXMORA_CHECK(ACuts[i].first < ACuts[i].second, "a cut is empty or reversed");
    VEXMORA_CHECK(i == 0 || ACuts[i - 1].second <= ACuts[i].first,
                  "an input's cuts overlap: they would move its packets back by more than "
                  "they drop");
  }
#endif
}

int64_t TRealTimeTimeline::MovedBefore(const TInputFile& AFile, int64_t AClock) {
  // One rule for every stream of the input: picture and sound move alike.
  int64_t moved = 0;
  for (const auto& [from, to] : AFile.Timeline.Cuts)
    if (AClock >= to) moved += to - from;
  return moved;
}

// ---- Reading ------------------------------------------------------------------

int TRealTimeTimeline::Place(TInputFile& AFile, TInputStream& AIst, AVPacket* APacket,
                             int64_t& AStamp) {
  AVCodecParameters& par = *AIst.Stream->codecpar;
  const int64_t us = AV.av_rescale_q(APacket->pts, AIst.Stream->time_base, kMicroseconds);
  const int frames = PlainSampleFrames(par, *APacket);
  const bool picture = par.codec_type == AVMEDIA_TYPE_VIDEO;
  const int64_t span =
      picture ? PictureSpan(*AIst.Stream, *APacket, us) : SoundSpan(par, *APacket, frames);
  const int64_t taken = MapOntoClock(AFile, us, span, StampOrigin(*APacket));
  // The last moment it may hold: its last sample, or the last before its
  // picture's grab was answered.
  const int64_t last = taken + std::max<int64_t>(span - 1, 0);
  AStamp = us;
  // The stream has handed over all it took before the stop.
  if (last > JudgedStop()) AIst.Timeline.PastStop = true;
  // Sound that cannot be cut goes by its first sample.
  const int result = frames ? PlaceSamples(AFile, AIst, *APacket, taken, frames, AStamp)
                            : PlaceWhole(AFile, AIst, *APacket, taken, picture ? last : taken);
  if (result > 0) CheckFileTs(AIst, AStamp, APacket->pts);
  return result;
}

int64_t TRealTimeTimeline::MapOntoClock(TInputFile& AFile, int64_t AStamp, int64_t ASpan,
                                        int64_t AOrigin) {
  // A packet is read after all it holds was taken: the smallest clock less
  // its end maps the input's time onto the clock, unless the input tells
  // where its time starts, which no packet's reading can be earlier than.
  int64_t& offset = AFile.Timeline.ClockOffset;
  offset = std::min(offset, AV.av_gettime_relative() - AStamp - ASpan);
  if (AOrigin != AV_NOPTS_VALUE) offset = std::min(offset, AOrigin);
  return AStamp + offset; // its first sample, on the clock
}

int TRealTimeTimeline::PlaceWhole(const TInputFile& AFile, const TInputStream& AIst,
                                  AVPacket& APacket, int64_t ATaken, int64_t ALast) const {
  if (ALast > JudgedStop()) return AVERROR_EOF;
  if (ALast >= FPausedAt) return 0;
  for (const auto& [from, to] : AFile.Timeline.Cuts)
    if (ATaken < to && ALast >= from) return 0;
  Move(APacket,
       -AV.av_rescale_q(MovedBefore(AFile, ATaken), kMicroseconds, AIst.Stream->time_base));
  return 1;
}

int TRealTimeTimeline::PlaceSamples(const TInputFile& AFile, const TInputStream& AIst,
                                    AVPacket& APacket, int64_t ATaken, int AFrames,
                                    int64_t& AStamp) const {
  const AVStream* st = AIst.Stream;
  const int64_t rate = st->codecpar->sample_rate;
  // Sample frame i was taken at ATaken + i / rate.
  const auto firstAtOrAfter = [&](int64_t AClock) -> int64_t {
    if (AClock <= ATaken) return 0;
    return std::min<int64_t>(AFrames,
                             AV.av_rescale_rnd(AClock - ATaken, rate, AV_TIME_BASE, AV_ROUND_UP));
  };
  TSampleSpans dropped;
  for (const auto& [from, to] : AFile.Timeline.Cuts)
    if (const int64_t a = firstAtOrAfter(from), b = firstAtOrAfter(to); a < b)
      dropped.emplace_back(a, b);
  // A pause under way drops all from its start, as its cut will.
  if (FPausedAt != INT64_MAX)
    if (const int64_t paused = firstAtOrAfter(FPausedAt); paused < AFrames)
      dropped.emplace_back(paused, AFrames);
  const int64_t stop = JudgedStop();
  const int64_t afterStop = stop == INT64_MAX ? AFrames : firstAtOrAfter(stop + 1);
  if (afterStop < AFrames) dropped.emplace_back(afterStop, AFrames);
  if (dropped.empty()) {
    Move(APacket, -AV.av_rescale_q(MovedBefore(AFile, ATaken), kMicroseconds, st->time_base));
    return 1;
  }
  std::sort(dropped.begin(), dropped.end());
  const TSampleSpans kept = KeptSamples(dropped, AFrames);
  if (kept.empty()) return afterStop == 0 ? AVERROR_EOF : 0;
  if (const int result = CloseUp(APacket, kept, AFrames); result < 0) return result;

  // The packet now starts with its first kept sample, moved back by the
  // cuts before it.
  const int64_t first = kept.front().first;
  AStamp += AV.av_rescale(first, AV_TIME_BASE, rate);
  const int64_t firstTaken = ATaken + AV.av_rescale_rnd(first, AV_TIME_BASE, rate, AV_ROUND_UP);
  const int64_t pts =
      AV.av_rescale_q(AStamp - MovedBefore(AFile, firstTaken), kMicroseconds, st->time_base);
  Move(APacket, pts - APacket.pts);
  if (APacket.duration > 0) {
    int64_t frames = 0;
    for (const auto& [from, to] : kept)
      frames += to - from;
    APacket.duration =
        AV.av_rescale_q(AV.av_rescale(frames, AV_TIME_BASE, rate), kMicroseconds, st->time_base);
  }
  return 1;
}

void TRealTimeTimeline::CheckFileTs([[maybe_unused]] TInputStream& AIst,
                                    [[maybe_unused]] int64_t AInputUs,
                                    [[maybe_unused]] int64_t AFileTs) {
#ifdef VEXMORA_CHECKS
  if (AFileTs == AV_NOPTS_VALUE) return;
  TRealTimeStream& stream = AIst.Timeline;
  const int64_t fileUs = AV.av_rescale_q(AFileTs, AIst.Stream->time_base, kMicroseconds);
  // A time base unit of rounding either way.
  const int64_t rounding = AV.av_rescale_q(1, AIst.Stream->time_base, kMicroseconds) + 1;
  VEXMORA_CHECK(stream.LastFileUs == INT64_MIN ||
                    fileUs - stream.LastFileUs >=
                        std::min<int64_t>(0, AInputUs - stream.LastInputUs) - rounding,
                "the timeline moved a real-time stream's time stamps back");
  stream.LastInputUs = AInputUs;
  stream.LastFileUs = fileUs;
#endif
}

bool TRealTimeTimeline::Holds(const TInputFile& AFile, TInputStream& AIst, TPacketPtr& APacket,
                              int64_t AStamp, bool AWaited) {
  TRealTimeStream& stream = AIst.Timeline;
  // What the input left out for this picture, the loop had no time for.
  stream.Skipped += static_cast<int>(LeftOut(*APacket));
  if (!HoldsPicture(AFile, AIst, AWaited)) return false;
  if (stream.HeldPicture) ++stream.Skipped;
  stream.HeldPicture = std::move(APacket);
  stream.HeldStamp = AStamp;
  return true;
}

int TRealTimeTimeline::Passed(TInputStream& AIst, int64_t AStamp, int64_t ATs) {
  TRealTimeStream& stream = AIst.Timeline;
  stream.LastStamp = AStamp;
  stream.LastTs = ATs;
  if (AIst.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 0;
  // What is still held was read before this picture.
  if (stream.HeldPicture) {
    stream.HeldPicture.reset();
    ++stream.Skipped;
  }
  const int skipped = std::exchange(stream.Skipped, 0);
  stream.SkippingSteps = skipped ? stream.SkippingSteps + 1 : 0;
  return skipped;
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
  const TRealTimeStream& source = AOst.SyncIst->Timeline;
  const int64_t taken = LastTakenAt(*file, source);
  const bool behind = AStopRequested || source.SkippingSteps >= 2 ||
                      (taken != INT64_MIN && AV.av_gettime_relative() - taken > kCopyLag);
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
}

bool TRealTimeTimeline::HoldsPicture(const TInputFile& AFile, const TInputStream& AIst,
                                     bool AWaited) const {
  if (!AFile.RealTime || !AIst.DecodingNeeded ||
      AIst.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    return false;
  if (FStopAt == INT64_MAX) return !AWaited;
  if (AIst.Timeline.SkippingSteps > 0) return true;
  // The clock is asked only in the drain.
  return AV.av_gettime_relative() - FStopAt > kDrainBudget;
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
