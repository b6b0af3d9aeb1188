// Which input streams an output takes: without maps the best stream of each
// kind its format has a codec for (the largest picture, the most channels,
// the first subtitles), else the streams and graph outputs the maps name.
// A joined output's further parts bind their own input's streams the same
// way to the streams the first part made.
#include "TranscodeTask.h"

#include "FFLog.h"
#include "FFStreamOptions.h"
#include "FFText.h"

namespace {

// Whether the format keeps attached pictures (cover art) as such: its codec
// query answers with the tag "APIC".
bool TakesAttachedPictures(const AVOutputFormat* AFormat) {
  // Any other answer from the query, including an error, counts as no.
  return AV.avformat_query_codec(AFormat, AFormat->video_codec, FF_COMPLIANCE_NORMAL) ==
         static_cast<int>(MKTAG('A', 'P', 'I', 'C'));
}

int64_t PictureSize(const TInputStream& AIst) {
  // Widened to 64 bits before the product, so a large picture does not overflow int. For example,
  // 1920 x 1080 gives 2073600.
  return int64_t{AIst.Stream->codecpar->width} * AIst.Stream->codecpar->height;
}

int64_t ChannelCount(const TInputStream& AIst) {
  return AIst.Stream->codecpar->ch_layout.nb_channels;
}

// With the strict comparison in BestInputStream, equal scores keep the first stream of the kind.
int64_t FirstOfItsKind(const TInputStream&) {
  return 0;
}

bool IsAttachedPicture(const TInputStream& AIst) {
  return AIst.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC;
}

// Whether the options leave out streams of AType.
bool Disabled(const TOptionsContext& AOptions, AVMediaType AType) {
  return (AType == AVMEDIA_TYPE_VIDEO && AOptions.VideoDisable) ||
         (AType == AVMEDIA_TYPE_AUDIO && AOptions.AudioDisable) ||
         (AType == AVMEDIA_TYPE_SUBTITLE && AOptions.SubtitleDisable) ||
         (AType == AVMEDIA_TYPE_DATA && AOptions.DataDisable);
}

bool IsMappable(AVMediaType AType) {
  // Covers video, audio, data, subtitle and attachment in the enum's order. Unknown and
  // AVMEDIA_TYPE_NB fall outside.
  return AType >= AVMEDIA_TYPE_VIDEO && AType <= AVMEDIA_TYPE_ATTACHMENT;
}

} // namespace

// Scans InputStreams from AFrom up to but not including ATo. Among the streams of AType, the
// highest score wins and ties go to the earlier one. Returns -1 when no stream scores above -1.
int TTranscodeTask::BestInputStream(AVMediaType AType, size_t AFrom, size_t ATo,
                                    const std::function<int64_t(const TInputStream&)>& AScore) {
  int best = -1;
  int64_t bestScore = -1;
  for (size_t i = AFrom; i < ATo; ++i) {
    const TInputStream& ist = *InputStreams[i];
    if (ist.Stream->codecpar->codec_type != AType) continue;
    const int64_t score = AScore(ist);
    // Because bestScore starts at -1, a stream scoring -1 is never chosen.
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// ---- An output's streams ------------------------------------------------------

int TTranscodeTask::ChooseStreams(TOptionsContext& AOptions, AVFormatContext* AContext, bool AJoin,
                                  const bool AGraphTypes[AVMEDIA_TYPE_NB]) {
  if (AOptions.StreamMaps.empty()) {
    // In a join only the first input's streams take part; the other parts
    // bind their own (BindPartStreams).
    const size_t candidates = AJoin ? InputFiles[0]->StreamCount : InputStreams.size();
    ChooseDefaultStreams(AOptions, AContext, candidates, AGraphTypes);
    return 0;
  }
  // Maps are applied in their order. The first failing map returns at once, and the streams made
  // by earlier maps are kept.
  for (const TStreamMap& map : AOptions.StreamMaps)
    if (!map.Disabled)
      if (const int result = MapStream(AOptions, AContext, AJoin, map); result < 0) return result;
  return 0;
}

void TTranscodeTask::ChooseDefaultStreams(TOptionsContext& AOptions, AVFormatContext* AContext,
                                          size_t ACandidates,
                                          const bool AGraphTypes[AVMEDIA_TYPE_NB]) {
  const AVOutputFormat* format = AContext->oformat;
  const auto add = [&](AVMediaType AType, int ASource) {
    if (ASource >= 0) NewOutputStream(AOptions, AContext, AType, ASource);
  };
  // A filter graph output of the kind takes the place of an input stream of that kind.
  if (!AOptions.VideoDisable && !AGraphTypes[AVMEDIA_TYPE_VIDEO] &&
      format->video_codec != AV_CODEC_ID_NONE) {
    const bool apic = TakesAttachedPictures(format);
    add(AVMEDIA_TYPE_VIDEO,
        BestInputStream(AVMEDIA_TYPE_VIDEO, 0, ACandidates, [&](const TInputStream& AIst) {
          // A real picture scores its area. For example, 1280x720 scores 921600, while one of
          // unknown size (0 x 0) scores 0 and loses to cover art scoring 1.
          if (!IsAttachedPicture(AIst)) return PictureSize(AIst);
          // Where the format keeps attached pictures, cover art scores -1 and is never picked.
          // Elsewhere it scores 1, so it is picked only when no real picture has an area above 1.
          return apic ? int64_t{-1} : int64_t{1};
        }));
  }
  if (!AOptions.AudioDisable && !AGraphTypes[AVMEDIA_TYPE_AUDIO] &&
      format->audio_codec != AV_CODEC_ID_NONE)
    add(AVMEDIA_TYPE_AUDIO, BestInputStream(AVMEDIA_TYPE_AUDIO, 0, ACandidates, ChannelCount));
  std::string subtitleCodec;
  // A subtitle codec named in the options lets a format without a default subtitle codec still
  // take subtitles.
  MatchPerTypeCodecName(AOptions, 's', subtitleCodec);
  if (!AOptions.SubtitleDisable && !AGraphTypes[AVMEDIA_TYPE_SUBTITLE] &&
      (format->subtitle_codec != AV_CODEC_ID_NONE || !subtitleCodec.empty()))
    add(AVMEDIA_TYPE_SUBTITLE,
        BestInputStream(AVMEDIA_TYPE_SUBTITLE, 0, ACandidates, FirstOfItsKind));
}

int TTranscodeTask::MapStream(TOptionsContext& AOptions, AVFormatContext* AContext, bool AJoin,
                              const TStreamMap& AMap) {
  // A labelled map names a graph output, which is bound even in a join.
  if (!AMap.LinkLabel.empty()) return MapGraphOutput(AOptions, AContext, AMap.LinkLabel);
  // In a join only maps of the first input make output streams. The other inputs' maps are bound
  // by BindPartStreams.
  if (AJoin && AMap.FileIndex != 0) return 0;
  const TInputFile& file = *InputFiles[static_cast<size_t>(AMap.FileIndex)];
  // The global stream index is the file's first stream plus the index within the file. For
  // example, FirstStreamIndex 3 and StreamIndex 1 give 4.
  const int source = file.FirstStreamIndex + AMap.StreamIndex;
  const AVMediaType type = InputStreams[static_cast<size_t>(source)]->Stream->codecpar->codec_type;
  // A disabled kind is skipped without error.
  if (Disabled(AOptions, type)) return 0;
  if (!IsMappable(type)) {
    LastErrMsg = FormatText("Cannot map stream #%d:%d - unsupported type.", AMap.FileIndex,
                            AMap.StreamIndex);
    FFLogger().Log(this, TLogLevel::llFatal, LastErrMsg);
    return -1;
  }
  TOutputStream& ost = NewOutputStream(AOptions, AContext, type, source);
  const TInputFile& syncFile = *InputFiles[static_cast<size_t>(AMap.SyncFileIndex)];
  // The sync stream is found the same way, from the map's sync file and stream.
  ost.SyncIst =
      InputStreams[static_cast<size_t>(syncFile.FirstStreamIndex + AMap.SyncStreamIndex)].get();
  return 0;
}

int TTranscodeTask::MapGraphOutput(TOptionsContext& AOptions, AVFormatContext* AContext,
                                   const std::string& ALabel) {
  // The first output whose OutTmp carries the label is used. Outputs with no OutTmp or no name are
  // passed over.
  for (auto& graph : FilterGraphs)
    for (auto& output : graph->Outputs)
      if (output->OutTmp && output->OutTmp->name && ALabel == output->OutTmp->name) {
        InitOutputFilter(*output, AOptions, AContext);
        return 0;
      }
  LastErrMsg = FormatText("Output with label \"%s\" does not exist in any defined filter "
                          "graph, or was already used elsewhere.",
                          ALabel.c_str());
  FFLogger().Log(this, TLogLevel::llFatal, LastErrMsg);
  return -1;
}

// ---- A joined part's streams --------------------------------------------------

int TTranscodeTask::BindPartStreams(TOptionsContext& AOptions, int AInputIndex) {
  if (AOptions.StreamMaps.empty()) {
    BindPartDefaultStreams(AOptions, *InputFiles[static_cast<size_t>(AInputIndex)]);
    return 0;
  }
  const TInputFile& input = *InputFiles[static_cast<size_t>(AInputIndex)];
  for (const TStreamMap& map : AOptions.StreamMaps) {
    // Only this input's stream maps count. Labelled maps were bound when the first part was set
    // up.
    if (map.Disabled || !map.LinkLabel.empty() || map.FileIndex != AInputIndex) continue;
    const int source = input.FirstStreamIndex + map.StreamIndex;
    const AVMediaType type =
        InputStreams[static_cast<size_t>(source)]->Stream->codecpar->codec_type;
    if (Disabled(AOptions, type)) continue;
    if (!IsMappable(type)) {
      LastErrMsg = FormatText("Cannot map stream #%d:%d - unsupported type.", map.FileIndex,
                              map.StreamIndex);
      // Unlike MapStream, this only sets LastErrMsg and does not log.
      return -1;
    }
    const TInputFile& syncFile = *InputFiles[static_cast<size_t>(map.SyncFileIndex)];
    BindPartStream(
        source,
        InputStreams[static_cast<size_t>(syncFile.FirstStreamIndex + map.SyncStreamIndex)].get());
  }
  return 0;
}

void TTranscodeTask::BindPartDefaultStreams(TOptionsContext& AOptions, const TInputFile& AInput) {
  // The kinds are judged by the first output file's format.
  const AVOutputFormat* format = OutputFiles[0]->Context->oformat;
  const size_t from = static_cast<size_t>(AInput.FirstStreamIndex);
  const size_t to = from + static_cast<size_t>(AInput.StreamCount);
  const auto bind = [&](int ASource) {
    if (ASource >= 0) BindPartStream(ASource, nullptr);
  };
  // Unlike ChooseDefaultStreams, graph types and a subtitle codec named in the options are not
  // consulted.
  if (!AOptions.VideoDisable && format->video_codec != AV_CODEC_ID_NONE) {
    const bool apic = TakesAttachedPictures(format);
    bind(BestInputStream(AVMEDIA_TYPE_VIDEO, from, to, [&](const TInputStream& AIst) {
      // The scores are reversed from ChooseDefaultStreams. Where the format keeps attached
      // pictures, cover art scores its area and a real picture scores -1. Elsewhere cover art
      // scores 1 and a real picture its area.
      if (IsAttachedPicture(AIst)) return apic ? PictureSize(AIst) : int64_t{1};
      return apic ? int64_t{-1} : PictureSize(AIst);
    }));
  }
  if (!AOptions.AudioDisable && format->audio_codec != AV_CODEC_ID_NONE)
    bind(BestInputStream(AVMEDIA_TYPE_AUDIO, from, to, ChannelCount));
  if (!AOptions.SubtitleDisable && format->subtitle_codec != AV_CODEC_ID_NONE)
    bind(BestInputStream(AVMEDIA_TYPE_SUBTITLE, from, to, FirstOfItsKind));
}

void TTranscodeTask::BindPartStream(int ASource, TInputStream* ASync) {
  TInputStream& ist = *InputStreams[static_cast<size_t>(ASource)];
  // An output stream of the same kind not yet bound to this part. Each bind takes one.
  TOutputStream* ost = FindUnboundOutputStream(ist.Stream->codecpar->codec_type);
  if (!ost) return; // the first part has no such stream: not taken
  ost->SourceIndex = ASource;
  // Without a sync stream named by a map, the stream syncs to itself.
  ost->SyncIst = ASync ? ASync : &ist;
  // Both flags are cleared, so this stream's packets are read and not dropped.
  ist.Discard = false;
  ist.Stream->discard = AVDISCARD_NONE;
}
