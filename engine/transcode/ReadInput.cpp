// Reading one packet of an input: would-block and end of input, waiting for
// a real-time input's next packet, the time stamp corrections (start time,
// wrap, offset, scale, discontinuities), a real-time input's packets placed
// on the recording's timeline, and the switch of a join task from one input
// to the next.
#include "TranscodeTask.h"

#include "FFErrors.h"
#include "FFLog.h"
#include "FFText.h"

#include <cerrno>

// Gives 0 once a packet is handled or dropped, EAGAIN when nothing is ready, and otherwise what
// EndOfInput gives. The stamps are corrected in a fixed order: real-time placement, wrap, offset,
// scale, then discontinuity.
int TTranscodeTask::ProcessInput(int AFileIndex, bool AWait) {
  TInputFile& file = *InputFiles[static_cast<size_t>(AFileIndex)];
  AVFormatContext* ic = file.Context.get();
  TPacketPtr packet(AV.av_packet_alloc());
  if (!packet) return AVERROR(ENOMEM);
  const int result = ReadPacket(file, packet.get(), AWait);
  if (result == AVERROR(EAGAIN)) {
    // The input has nothing newer: the newest picture read goes on.
    if (FTimeline.PassesHeldPictures() && PassHeldPictures(file)) return 0;
    // WouldBlock is set only when no held picture went on in place of a new packet.
    file.WouldBlock = true;
    return result;
  }
  // Every other negative result, AVERROR_EOF included, ends the input.
  if (result < 0) return EndOfInput(AFileIndex, result);

  ResetEAgain();
  if (DoPktDump)
    AV.av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet.get(), DoHexDump,
                        ic->streams[packet->stream_index]);
  // A stream the file gained after it was opened is reported, and its packet is freed with the
  // TPacketPtr.
  if (packet->stream_index >= file.StreamCount) {
    ReportNewStream(AFileIndex, *packet);
    return 0;
  }
  TInputStream& ist =
      *InputStreams[static_cast<size_t>(file.FirstStreamIndex + packet->stream_index)];
  if (ist.Discard) return 0;

  // INT64_MIN marks a packet not placed on the real-time timeline; Holds and PassPacket are
  // skipped for it.
  int64_t stamp = INT64_MIN;
  if (file.RealTime && packet->pts != AV_NOPTS_VALUE)
    if (const int placed = PlaceRealTime(file, ist, *packet, stamp); placed <= 0) return placed;
  CorrectWrap(file, ist, *packet);
  // TsOffset is in AV_TIME_BASE units: -1,000,000 in a 1/90000 time base becomes -90000.
  const int64_t offset =
      AV.av_rescale_q(file.TsOffset, AVRational{1, AV_TIME_BASE}, ist.Stream->time_base);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
  // The offset is added before scaling, so TsScale scales it too: a pts of 1000 with TsScale 2
  // becomes 2000.
  if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llround(packet->pts * ist.TsScale);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llround(packet->dts * ist.TsScale);
  // The first packet of a stream, with NextDts unset, and runs with CopyTs get no correction.
  if (packet->dts != AV_NOPTS_VALUE && ist.NextDts != AV_NOPTS_VALUE && !CopyTs)
    CorrectDiscontinuity(file, ist, *packet);
  if (packet->pts != AV_NOPTS_VALUE)
    for (int i = 0; i < file.StreamCount; ++i) {
      TInputStream& other = *InputStreams[static_cast<size_t>(file.FirstStreamIndex + i)];
      // Every other stream of the file with a sub2video frame gets this packet's pts in
      // microseconds.
      if (&other != &ist && other.Sub2Video.Frame)
        Sub2VideoHeartbeat(other, AV.av_rescale_q(packet->pts, ist.Stream->time_base,
                                                  AVRational{1, AV_TIME_BASE}));
    }

  // A picture waits, undecoded, until the loop knows it is the newest
  // (RealTimeTimeline.h).
  if (stamp != INT64_MIN && FTimeline.Holds(file, ist, packet, stamp, AWait)) return 0;
  PassPacket(ist, packet.get(), stamp);
  return 0;
}

int TTranscodeTask::PlaceRealTime(TInputFile& AFile, TInputStream& AIst, AVPacket& APacket,
                                  int64_t& AStamp) {
  // A Pause, a Resume or a Stop asked for while the loop read the packet
  // judges it already: it may be a grab the server got to after them.
  CutPauses(false);
  // With no Stop asked, INT64_MAX stands for a recording with no end.
  FTimeline.Asked(PauseRequestTime(), StopRequested() ? StopRequestTime() : INT64_MAX);
  return FTimeline.Place(AFile, AIst, &APacket, AStamp);
}

int TTranscodeTask::ReadPacket(TInputFile& AFile, AVPacket* APacket, bool AWait) {
  AVFormatContext* ic = AFile.Context.get();
  // Without AWait the read runs with the context's flags as they stand.
  if (!AWait) {
    StartReadTimer();
    const int result = AV.av_read_frame(ic, APacket);
    StopReadTimer();
    return result;
  }
  // The input waits in its read until a packet comes: WakeLoop cuts the
  // wait short from now on, and a wake that came already skips it.
  int result = AVERROR(EAGAIN);
  {
    // FWaitingRead is set before FWakePending is checked: a wake that comes after the exchange
    // finds the context, and one that came before it is seen by the exchange.
    std::lock_guard lock(FWakeLock);
    FWaitingRead = ic;
  }
  // A pending wake is cleared here, the read is skipped and EAGAIN is returned.
  if (!FWakePending.exchange(false)) {
    // Blocking is turned on for this one read only, and the flag is set again after it.
    ic->flags &= ~AVFMT_FLAG_NONBLOCK;
    StartReadTimer();
    result = AV.av_read_frame(ic, APacket);
    StopReadTimer();
    ic->flags |= AVFMT_FLAG_NONBLOCK;
  }
  std::lock_guard lock(FWakeLock);
  // Cleared under the lock, so a later wake does not reach a context that is no longer reading.
  FWaitingRead = nullptr;
  return result;
}

int TTranscodeTask::EndOfInput(int AFileIndex, int AResult) {
  TInputFile& file = *InputFiles[static_cast<size_t>(AFileIndex)];
  // AVERROR_EOF is an ordinary end; any other error is logged, and is fatal when ExitOnError is
  // set.
  if (AResult != AVERROR_EOF) {
    const AVFormatContext* ic = file.Context.get();
    const std::string text = ErrorToString(ic->url ? ic->url : "", AResult);
    const TFailure failure{TFailureKind::Reading, AResult, ic->url ? ic->url : ""};
    if (ExitOnError) FatalError(text, failure);
    FFLogger().Log(this, TLogLevel::llError, text);
    // A device that fails ends the recording, and the run says so.
    if (file.RealTime) NoteRunError(text, failure);
  }
  // The newest picture a device handed over before it ended is written.
  PassHeldPictures(file);
  file.EndOfFile = true;
  // A join task that is not on its last input switches inputs and returns 0, so the loop goes on.
  if (JoinMode && AFileIndex < static_cast<int>(InputFiles.size()) - 1) {
    JoinSwitch(AFileIndex);
    return 0;
  }
  for (int i = 0; i < file.StreamCount; ++i) {
    TInputStream& ist = *InputStreams[static_cast<size_t>(file.FirstStreamIndex + i)];
    // Flushed makes sure each decoder is drained only once; a null packet drains it.
    if (ist.DecodingNeeded && !ist.Flushed) {
      ist.Flushed = true;
      OutputPacket(ist, nullptr);
    }
    for (int k = FirstOst; k <= LastOst; ++k) {
      TOutputStream& ost = *OutputStreams[static_cast<size_t>(k)];
      // Copied and subtitle outputs fed by this stream are closed here, and encoded ones end
      // through the decoder's drain.
      if (ost.SourceIndex == file.FirstStreamIndex + i &&
          (ost.StreamCopy || ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE))
        CloseOutputStream(ost);
    }
  }
  return AVERROR(EAGAIN);
}

void TTranscodeTask::CorrectWrap(TInputFile& AFile, TInputStream& AIst, AVPacket& APacket) {
  const AVFormatContext* ic = AFile.Context.get();
  const AVStream* st = AIst.Stream;
  // Nothing is done when the check is finished, when there is no start time, or when stamps of 64
  // bits cannot wrap.
  if (AIst.WrapCorrectionDone || ic->start_time == AV_NOPTS_VALUE || st->pts_wrap_bits >= 64)
    return;
  // The start time is corrected only before the stream's first packet, while the offset is still
  // the plain start-time offset.
  if (AIst.NextDts == AV_NOPTS_VALUE && AFile.TsOffset == -ic->start_time &&
      (ic->iformat->flags & AVFMT_TS_DISCONT))
    CorrectStartTime(AFile);
  const int64_t stime = AV.av_rescale_q(ic->start_time, AVRational{1, AV_TIME_BASE}, st->time_base);
  // The stime2 > stime test in unwrap keeps the correction from acting when this sum overflows.
  const int64_t stime2 = stime + (int64_t{1} << st->pts_wrap_bits);
  AIst.WrapCorrectionDone = true;
  const auto unwrap = [&](int64_t& ATs) {
    // With 33 wrap bits and stime 0, a dts above 2^32 (4,294,967,296) loses 2^33: 8,589,000,000
    // becomes -934,592. WrapCorrectionDone goes back to false, so the next packet is checked too.
    if (stime2 > stime && ATs != AV_NOPTS_VALUE &&
        ATs > stime + (int64_t{1} << (st->pts_wrap_bits - 1))) {
      ATs -= int64_t{1} << st->pts_wrap_bits;
      AIst.WrapCorrectionDone = false;
    }
  };
  unwrap(APacket.dts);
  unwrap(APacket.pts);
}

void TTranscodeTask::CorrectStartTime(TInputFile& AFile) {
  AVFormatContext* ic = AFile.Context.get();
  int64_t newStart = INT64_MAX;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* s = ic->streams[i];
    if (s->discard == AVDISCARD_ALL || s->start_time == AV_NOPTS_VALUE) continue;
    newStart = std::min(newStart,
                        AV.av_rescale_q(s->start_time, s->time_base, AVRational{1, AV_TIME_BASE}));
  }
  // The start time only moves later, to the smallest start of the streams that are not discarded.
  if (newStart == INT64_MAX || newStart <= ic->start_time) return;
  AV.av_log(ic, AV_LOG_VERBOSE, "Correcting start time by %lld\n",
            static_cast<long long>(newStart - ic->start_time));
  AFile.TsOffset = -newStart;
}

void TTranscodeTask::CorrectDiscontinuity(TInputFile& AFile, TInputStream& AIst,
                                          AVPacket& APacket) {
  const AVStream* st = AIst.Stream;
  const int64_t dts = AV.av_rescale_q(APacket.dts, st->time_base, AVRational{1, AV_TIME_BASE});
  const int64_t delta = dts - AIst.NextDts;
  const bool subtitle = st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
  // Formats with discontinuous stamps shift the file's offset, so this packet and the ones after
  // it line up. With a threshold of 10 s, a jump of 20 s ahead takes 20,000,000 from TsOffset and
  // moves the packet back by as much.
  if (AFile.Context->iformat->flags & AVFMT_TS_DISCONT) {
    const int64_t threshold = static_cast<int64_t>(DtsDeltaThreshold * AV_TIME_BASE);
    // A jump forward in subtitles is no discontinuity, but a dts behind the stream's current Pts
    // always is one.
    if (delta < -threshold || (delta > threshold && !subtitle) || dts + 1 < AIst.Pts) {
      AFile.TsOffset -= delta;
      FFLogger().LogFmt(this, TLogLevel::llDebug, "timestamp discontinuity %lld, new offset= %lld",
                        static_cast<long long>(delta), static_cast<long long>(AFile.TsOffset));
      const int64_t shift = AV.av_rescale_q(delta, AVRational{1, AV_TIME_BASE}, st->time_base);
      APacket.dts -= shift;
      if (APacket.pts != AV_NOPTS_VALUE) APacket.pts -= shift;
    }
    return;
  }
  // Other formats drop stamps that are too far off instead of moving the offset.
  const int64_t threshold = static_cast<int64_t>(DtsErrorThreshold * AV_TIME_BASE);
  const auto invalid = [&](int64_t ADelta, int64_t ATime) {
    return ADelta < -threshold || (ADelta > threshold && !subtitle) || ATime + 1 < AIst.Pts;
  };
  if (invalid(delta, dts)) {
    FFLogger().LogFmt(this, TLogLevel::llWarning, "DTS %lld, next:%lld st:%d invalid dropping",
                      static_cast<long long>(APacket.dts), static_cast<long long>(AIst.NextDts),
                      APacket.stream_index);
    APacket.dts = AV_NOPTS_VALUE;
  }
  if (APacket.pts != AV_NOPTS_VALUE) {
    const int64_t pts = AV.av_rescale_q(APacket.pts, st->time_base, AVRational{1, AV_TIME_BASE});
    // The pts is measured against NextDts too.
    if (invalid(pts - AIst.NextDts, pts)) {
      FFLogger().LogFmt(this, TLogLevel::llWarning, "PTS %lld, next:%lld invalid dropping st:%d",
                        static_cast<long long>(APacket.pts), static_cast<long long>(AIst.NextDts),
                        APacket.stream_index);
      APacket.pts = AV_NOPTS_VALUE;
    }
  }
}

void TTranscodeTask::PassPacket(TInputStream& AIst, AVPacket* APacket, int64_t AStamp) {
  // Only packets placed on the timeline and carrying a pts are counted against it.
  if (AStamp != INT64_MIN && APacket->pts != AV_NOPTS_VALUE) {
    const int skipped = TRealTimeTimeline::Passed(
        AIst, AStamp,
        AV.av_rescale_q(APacket->pts, AIst.Stream->time_base, AVRational{1, AV_TIME_BASE}));
    // Pictures the loop had no time for are frames dropped.
    if (skipped) {
      DropFrames += skipped;
      FFLogger().LogFmt(this, TLogLevel::llVerbose, "*** %d older picture(s) dropped!", skipped);
    }
  }
  // A decoding error is logged and the packet is still counted as handled; it is fatal only with
  // ExitOnError.
  const int result = OutputPacket(AIst, APacket);
  if (result < 0) {
    const std::string text = ErrorToString(
        FormatText("Error while decoding stream #%d:%d", AIst.FileIndex, AIst.Stream->index),
        result);
    if (ExitOnError) FatalError(text);
    FFLogger().Log(this, TLogLevel::llError, text);
  }
}

bool TTranscodeTask::PassHeldPictures(const TInputFile& AFile) {
  bool passed = false;
  for (int i = 0; i < AFile.StreamCount; ++i) {
    TInputStream& ist = *InputStreams[static_cast<size_t>(AFile.FirstStreamIndex + i)];
    // The held packet is moved out first, so the slot is empty whatever PassPacket does.
    TPacketPtr held = std::move(ist.Timeline.HeldPicture);
    if (!held) continue;
    PassPacket(ist, held.get(), ist.Timeline.HeldStamp);
    passed = true;
  }
  return passed;
}

void TTranscodeTask::JoinSwitch(int AFileIndex) {
  const TInputFile& file = *InputFiles[static_cast<size_t>(AFileIndex)];
  for (int i = 0; i < file.StreamCount; ++i) {
    TInputStream& ist = *InputStreams[static_cast<size_t>(file.FirstStreamIndex + i)];
    if (ist.DecodingNeeded && !ist.Flushed) {
      ist.Flushed = true;
      OutputPacket(ist, nullptr);
    }
  }
  // What the ending part's graphs still hold goes out before the switch.
  for (auto& graph : FilterGraphs)
    for (int i = 0; i < file.StreamCount; ++i)
      if (StreamFeedsGraph(*graph, *InputStreams[static_cast<size_t>(file.FirstStreamIndex + i)])) {
        // The break drains each graph at most once, however many of the file's streams feed it.
        DrainGraph(*graph);
        break;
      }
  for (int i = 0; i < file.StreamCount; ++i) {
    TInputStream& ist = *InputStreams[static_cast<size_t>(file.FirstStreamIndex + i)];
    // Released keeps a stream from being released twice.
    if (ist.Released) continue;
    ist.Released = true;
    ist.DecoderOpened = false;
    ist.DecoderContext.reset();
    ist.DecodedFrame.reset();
    ist.Pool.reset();
    ist.Sub2Video.Frame.reset();
  }
  // Output streams lie in blocks of n, one block per part: part p uses indexes n*p to n*p+n-1, so
  // k-n is the same stream in the part before.
  const int n = JoinedStreamCount;
  ++PartIndex;
  // PartIndex goes up before SetJoinRange, so the range and the encoders opened are the new
  // part's.
  SetJoinRange();
  OpenRangeEncoders();
  // The next part goes on from the previous one's counters.
  for (int k = n * PartIndex; k < static_cast<int>(OutputStreams.size()); ++k) {
    TOutputStream& next = *OutputStreams[static_cast<size_t>(k)];
    const TOutputStream& previous = *OutputStreams[static_cast<size_t>(k - n)];
    next.FrameNumber = previous.FrameNumber;
    next.SyncOpts = previous.SyncOpts;
    next.LastMuxPts = previous.LastMuxPts;
    next.LastMuxDts = previous.LastMuxDts;
    next.SoundPrimed = previous.SoundPrimed;
    if (next.SyncIst && previous.SyncIst) next.SyncIst->Pts = previous.SyncIst->Pts;
  }
  // It starts where the longest stream of the ending part ended.
  double end = 0;
  // end is in seconds: the largest LastMuxPts of the ending part's block.
  for (int k = n * (PartIndex - 1); k < n * PartIndex && k < static_cast<int>(OutputStreams.size());
       ++k) {
    TOutputStream& previous = *OutputStreams[static_cast<size_t>(k)];
    if (previous.LastMuxPts != AV_NOPTS_VALUE)
      end = std::max(end, previous.LastMuxPts * av_q2d(previous.Stream->time_base));
    previous.Finished = true;
  }
  // An end of 12.5 s adds 12,500,000 to the next input's offset.
  InputFiles[static_cast<size_t>(AFileIndex) + 1]->TsOffset += std::llround(end * AV_TIME_BASE);
}
