// Creating an output's streams: the common part (encoder choice, encoder
// options, bitstream filters, tag, quality), the per-type settings, and the
// outputs of complex filter graphs.
#include "TranscodeTask.h"

#include "FFErrors.h"
#include "FFLog.h"
#include "FFOptions.h"
#include "FFStreamOptions.h"
#include "FFText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A "tag" text: a number in any base, else up to four characters as a
// little-endian code (a shorter text gives only the characters there are).
uint32_t ParseCodecTag(const std::string& AText) {
  // strtoul with base 0 accepts decimal, 0x hex and leading-0 octal. The number is used only when
  // it takes up the whole non-empty text, so "12ab" falls through to characters.
  char* end = nullptr;
  const unsigned long number = std::strtoul(AText.c_str(), &end, 0);
  if (!AText.empty() && *end == '\0') return static_cast<uint32_t>(number);
  uint32_t tag = 0;
  // The first character lands in the low byte: "ab" gives 'a' | 'b' << 8, with the upper bytes
  // zero.
  for (size_t i = 0; i < 4 && i < AText.size(); ++i)
    tag |= static_cast<uint32_t>(static_cast<unsigned char>(AText[i])) << (8 * i);
  return tag;
}

// 64 comma-separated coefficients; fatal (through ATask) when one is missing.
uint16_t* ParseMatrix(TTaskOptions& ATask, const std::string& AText, const char* AWhat) {
  // The matrix is zero-filled, and the caller stores it in the encoder context.
  auto* matrix = static_cast<uint16_t*>(AV.av_mallocz(sizeof(uint16_t) * 64));
  if (!matrix) ATask.FatalErrorFmt("Could not allocate memory for %s matrix.", AWhat);
  const char* p = AText.c_str();
  for (int i = 0; i < 64; ++i) {
    // strtol reads the number at p, and text that is not a number gives 0 for that coefficient.
    matrix[i] = static_cast<uint16_t>(std::strtol(p, nullptr, 10));
    // After the 64th coefficient no comma is sought, so any extra coefficients are ignored.
    if (i == 63) break;
    p = std::strchr(p, ',');
    // With fewer than 64 coefficients, the matrix is freed before the fatal error, which names the
    // index of the last coefficient read.
    if (!p) {
      AV.av_free(matrix);
      ATask.FatalErrorFmt("Syntax error in matrix \"%s\" at coeff %d", AText.c_str(), i);
    }
    ++p;
  }
  return matrix;
}

// The text the options give AStream in AList; empty when none does.
std::string StreamText(TTaskOptions& ATask, const TSpecifierOptList<std::string>& AList,
                       AVFormatContext* AContext, AVStream* AStream) {
  std::string text;
  // The text stays empty when no specifier matches.
  MatchPerStreamOption(ATask, AList, AContext, AStream, text);
  return text;
}

} // namespace

// Sets the encoder and codec id from the codec option. "copy" only marks the stream as copied.
// With no name the muxer guesses from its format and the file name, and avcodec_find_encoder may
// then find none, which InitOutputStream reports.
void TTranscodeTask::ChooseEncoder(TOptionsContext& AOptions, AVFormatContext* AContext,
                                   TOutputStream& AOst) {
  std::string name;
  MatchPerStreamOption(*this, AOptions.CodecNames, AContext, AOst.Stream, name);
  AVCodecParameters* par = AOst.Stream->codecpar;
  if (name == "copy") {
    AOst.StreamCopy = true;
    return;
  }
  if (name.empty()) {
    par->codec_id = AV.av_guess_codec(AContext->oformat, nullptr, AContext->url, nullptr,
                                      par->codec_type);
    AOst.Encoder = AV.avcodec_find_encoder(par->codec_id);
    return;
  }
  // This generation's libraries have no "libfaac": their own AAC encoder
  // takes its place.
  if (name == "libfaac") name = "aac";
  AOst.Encoder = FindCodecByName(*this, name, par->codec_type, true);
  par->codec_id = AOst.Encoder->id;
}

// Each encoder option is tried on a throwaway context. An unknown option is tolerated, but a bad
// value for a known one is fatal.
void TTranscodeTask::CheckEncoderOptionValues(const TOutputStream& AOst) {
  // Set on a context of their own, so that the encoder starts from its
  // defaults when it opens.
  TCodecContextPtr probe(AV.avcodec_alloc_context3(AOst.Encoder));
  if (!probe) FatalError("Error allocating the encoding context.");
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = AV.av_dict_get(AOst.EncoderOpts.Get(), "", entry, AV_DICT_IGNORE_SUFFIX))) {
    const int result = AV.av_opt_set(probe.get(), entry->key, entry->value, AV_OPT_SEARCH_CHILDREN);
    if (result < 0 && result != AVERROR_OPTION_NOT_FOUND)
      FatalError(ErrorToString(
          FormatText("Error setting option %s to value %s", entry->key, entry->value), result));
  }
}

// Creates the stream, its record and its encoder context, applies the options common to every
// type, then hands on to the per-type function. The record is pushed to OutputStreams before that
// call because each per-type function takes OutputStreams.back().
TOutputStream& TTranscodeTask::NewOutputStream(TOptionsContext& AOptions, AVFormatContext* AContext,
                                               AVMediaType AType, int ASourceIndex) {
  AVStream* stream = AV.avformat_new_stream(AContext, nullptr);
  if (!stream) FatalError("Could not alloc stream.");
  stream->codecpar->codec_type = AType;
  // The new stream is the last one, so nb_streams - 1 is its position in StreamIdMap; positions
  // past the end of the map keep the default id.
  const size_t position = AContext->nb_streams - 1;
  if (position < AOptions.StreamIdMap.size()) stream->id = AOptions.StreamIdMap[position];

  auto record = std::make_unique<TOutputStream>();
  TOutputStream& ost = *record;
  // FileIndex counts the files already in OutputFiles, so it is the index this file's entry takes
  // when it is appended next.
  ost.FileIndex = static_cast<int>(OutputFiles.size());
  ost.Index = stream->index;
  ost.Stream = stream;
  OutputStreams.push_back(std::move(record));

  ChooseEncoder(AOptions, AContext, ost);
  ost.EncoderOpts = FilterCodecOptions(*this, AOptions.Group->CodecOpts.Get(),
                                       stream->codecpar->codec_id, AContext, stream, ost.Encoder);
  // The encoder context is made even for a copied stream, and its deleter frees it with
  // avcodec_free_context.
  AVCodecContext* enc = AV.avcodec_alloc_context3(ost.Encoder);
  if (!enc) FatalError("Error allocating the encoding context.");
  ost.EncoderContext.reset(enc, [](AVCodecContext* AContext) { AV.avcodec_free_context(&AContext); });
  enc->codec_type = AType;
  // The check runs only after the context exists and EncoderOpts has been filtered for this codec.
  CheckEncoderOptionValues(ost);

  MatchPerStreamOption(*this, AOptions.MaxFrames, AContext, stream, ost.MaxFrames);
  MatchPerStreamOption(*this, AOptions.CopyPriorStart, AContext, stream, ost.CopyPriorStart);

  MatchPerStreamOption(*this, AOptions.BitstreamFilters, AContext, stream, ost.BitstreamFilters);
  // Only names are checked here: for "a,b=x=1" the names a and b are looked up, while the whole
  // text stays in BitstreamFilters.
  for (size_t at = 0; at < ost.BitstreamFilters.size();) {
    const size_t comma = ost.BitstreamFilters.find(',', at);
    const std::string filter = ost.BitstreamFilters.substr(
        at, comma == std::string::npos ? std::string::npos : comma - at);
    // "name=option=value:..." gives the filter its options.
    if (!AV.av_bsf_get_by_name(filter.substr(0, filter.find('=')).c_str()))
      FatalErrorFmt("Unknown bitstream filter \"%s\"", filter.c_str());
    if (comma == std::string::npos) break;
    at = comma + 1;
  }

  std::string tag;
  MatchPerStreamOption(*this, AOptions.CodecTags, AContext, stream, tag);
  // The same tag goes to the encoder and to the stream parameters. A copied stream keeps it
  // because CopyStreamParameters puts it back over the input's.
  if (!tag.empty()) enc->codec_tag = stream->codecpar->codec_tag = ParseCodecTag(tag);

  double qscale = -1;
  MatchPerStreamOption(*this, AOptions.QScale, AContext, stream, qscale);
  // A negative qscale means unset. The quantiser is scaled to lambda, so 2 gives 2 × 118 = 236.
  if (qscale >= 0) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * qscale));
  }
  // Muxers that want global headers set the encoder's global-header flag.
  if (AContext->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  TOptionGroup& group = *AOptions.Group;
  // Scaler flags default to the program's, and a group with scaler options overrides them with its
  // sws_flags.
  int64_t swsFlags = FFOptions().ScalerFlags;
  if (group.ScalerOpts) AV.av_opt_get_int(group.ScalerOpts.get(), "sws_flags", 0, &swsFlags);
  ost.SwsFlags = swsFlags;
  AV.av_dict_copy(ost.SwrOpts.Ref(), group.ResamplerOpts.Get(), 0);
  // An encoder of exactly 24 bits per sample, such as pcm_s24le, sets the resampler's
  // output_sample_bits to 24.
  if (ost.Encoder && AV.av_get_exact_bits_per_sample(ost.Encoder->id) == 24)
    ost.SwrOpts.Set("output_sample_bits", "24");

  ost.SourceIndex = ASourceIndex;
  // A stream with a source input makes that input its sync stream and stops it being discarded,
  // both in the record and in the demuxer stream.
  if (ASourceIndex >= 0) {
    TInputStream& ist = *InputStreams[static_cast<size_t>(ASourceIndex)];
    ost.SyncIst = &ist;
    ist.Discard = false;
    ist.Stream->discard = AVDISCARD_NONE;
  }

  // Video, audio and subtitles return the same record after their own settings; data must be
  // copied, and attachments always are.
  switch (AType) {
  case AVMEDIA_TYPE_VIDEO:
    return NewVideoStream(AOptions, AContext, ASourceIndex);
  case AVMEDIA_TYPE_AUDIO:
    return NewAudioStream(AOptions, AContext, ASourceIndex);
  case AVMEDIA_TYPE_SUBTITLE:
    return NewSubtitleStream(AOptions, AContext, ASourceIndex);
  case AVMEDIA_TYPE_DATA:
    if (!ost.StreamCopy) FatalError("Data stream encoding not supported yet (only streamcopy)");
    return ost;
  case AVMEDIA_TYPE_ATTACHMENT:
    ost.StreamCopy = true;
    return ost;
  default:
    return ost;
  }
}

TOutputStream& TTranscodeTask::NewVideoStream(TOptionsContext& AOptions, AVFormatContext* AContext,
                                              int) {
  TOutputStream& ost = *OutputStreams.back();
  AVStream* stream = ost.Stream;
  // The rate is read for copied streams too, because CopyTimeBase uses it as the output time base.
  if (const std::string rate = StreamText(*this, AOptions.FrameRates, AContext, stream);
      !rate.empty() && AV.av_parse_video_rate(&ost.FrameRate, rate.c_str()) < 0)
    FatalErrorFmt("Invalid framerate value: %s", rate.c_str());
  // A copied stream takes only the initial non-key-frame option; the rest applies to encoding.
  if (ost.StreamCopy) {
    MatchPerStreamOption(*this, AOptions.CopyInitialNonKeyframes, AContext, stream,
                         ost.CopyInitialNonKeyframes);
    return ost;
  }
  SetPictureShape(AOptions, AContext, ost);
  SetPictureCoding(AOptions, AContext, ost);
  SetPasses(AOptions, AContext, ost);
  MatchPerStreamOption(*this, AOptions.ForcedKeyFrames, AContext, stream, ost.ForcedKeyFramesText);
  MatchPerStreamOption(*this, AOptions.ForceFps, AContext, stream, ost.ForceFps);
  MatchPerStreamOption(*this, AOptions.TopFieldFirst, AContext, stream, ost.TopFieldFirst);
  // The null filter is the default when no filter option matches.
  ost.AvFilter = "null";
  MatchPerStreamOption(*this, AOptions.Filters, AContext, stream, ost.AvFilter);
  return ost;
}

// Sets size, aspect ratio, raw bit depth and pixel format from the options; each bad value is
// fatal.
void TTranscodeTask::SetPictureShape(TOptionsContext& AOptions, AVFormatContext* AContext,
                                     TOutputStream& AOst) {
  AVStream* stream = AOst.Stream;
  AVCodecContext* enc = AOst.EncoderContext.get();
  if (const std::string size = StreamText(*this, AOptions.FrameSizes, AContext, stream);
      !size.empty() && AV.av_parse_video_size(&enc->width, &enc->height, size.c_str()) < 0)
    FatalErrorFmt("Invalid frame size: %s.", size.c_str());
  if (const std::string text = StreamText(*this, AOptions.FrameAspectRatios, AContext, stream);
      !text.empty()) {
    AVRational ratio{0, 0};
    if (AV.av_parse_ratio(&ratio, text.c_str(), 255, 0, nullptr) < 0 || ratio.num <= 0 ||
        ratio.den <= 0)
      FatalErrorFmt("Invalid aspect ratio: %s", text.c_str());
    // The ratio must be positive. It is kept as a display ratio and turned into a sample ratio in
    // SetEncoderPicture once the size is known.
    AOst.FrameAspectRatio = static_cast<float>(av_q2d(ratio));
  }
  enc->bits_per_raw_sample = FrameBitsPerRawSample;
  std::string pixFmt = StreamText(*this, AOptions.FramePixFmts, AContext, stream);
  // A leading '+' sets KeepPixFmt and is removed before lookup, so "+yuv420p" looks up yuv420p.
  if (!pixFmt.empty() && pixFmt[0] == '+') {
    AOst.KeepPixFmt = true;
    pixFmt.erase(0, 1);
  }
  if (!pixFmt.empty() && (enc->pix_fmt = AV.av_get_pix_fmt(pixFmt.c_str())) == AV_PIX_FMT_NONE)
    FatalErrorFmt("Unknown pixel format requested: %s.", pixFmt.c_str());
  // The stream takes the encoder's sample ratio as it stands now; SetEncoderPicture sets both
  // again later.
  stream->sample_aspect_ratio = enc->sample_aspect_ratio;
}

void TTranscodeTask::SetPictureCoding(TOptionsContext& AOptions, AVFormatContext* AContext,
                                      TOutputStream& AOst) {
  AVStream* stream = AOst.Stream;
  AVCodecContext* enc = AOst.EncoderContext.get();
  if (IntraOnly) enc->gop_size = 0;
  if (const std::string text = StreamText(*this, AOptions.IntraMatrices, AContext, stream);
      !text.empty())
    enc->intra_matrix = ParseMatrix(*this, text, "intra");
  if (const std::string text = StreamText(*this, AOptions.InterMatrices, AContext, stream);
      !text.empty())
    enc->inter_matrix = ParseMatrix(*this, text, "inter");
  ParseRcOverride(*enc, StreamText(*this, AOptions.RcOverrides, AContext, stream));
  // The option counts bits, while the context counts bits above 8, so 9 gives 1.
  enc->intra_dc_precision = IntraDcPrecision - 8;
  if (DoPsnr) enc->flags |= AV_CODEC_FLAG_PSNR;
}

// Each group adds one entry, growing the array by one. "0,99,2/100,199,-50" gives frames 0–99 at
// quantiser 2 with factor 1, and frames 100–199 at quantiser 0 with factor 0.5.
void TTranscodeTask::ParseRcOverride(AVCodecContext& AEnc, const std::string& AText) {
  // "start,end,q/start,end,q...": a positive q is a quantiser, else -q is a
  // quality factor in percent.
  for (const char* p = AText.c_str(); !AText.empty() && *p;) {
    int start = 0, end = 0, q = 0;
    // Any group without three numbers is fatal.
    if (std::sscanf(p, "%d,%d,%d", &start, &end, &q) != 3) FatalError("error parsing rc_override");
    auto* grown = static_cast<RcOverride*>(AV.av_realloc_array(
        AEnc.rc_override, static_cast<size_t>(AEnc.rc_override_count) + 1, sizeof(RcOverride)));
    if (!grown) FatalError("Could not allocate memory for rc_override");
    AEnc.rc_override = grown;
    RcOverride& entry = AEnc.rc_override[AEnc.rc_override_count++];
    entry.start_frame = start;
    entry.end_frame = end;
    entry.qscale = q > 0 ? q : 0;
    entry.quality_factor = q > 0 ? 1.0f : -q / 100.0f;
    p = std::strchr(p, '/');
    // The list ends when there is no further '/'. A trailing '/' ends it too, since the loop stops
    // on the terminator.
    if (!p) break;
    ++p;
  }
}

void TTranscodeTask::SetPasses(TOptionsContext& AOptions, AVFormatContext* AContext,
                               TOutputStream& AOst) {
  AVCodecContext* enc = AOst.EncoderContext.get();
  // Pass 1 sets bit 1, pass 2 sets bit 2, and 3 sets both. Each flag goes to the encoder context
  // and is also appended to the encoder's "flags" option.
  MatchPerStreamOption(*this, AOptions.Passes, AContext, AOst.Stream, AOst.Pass);
  if (AOst.Pass & 1) {
    enc->flags |= AV_CODEC_FLAG_PASS1;
    AOst.EncoderOpts.Set("flags", "+pass1", AV_DICT_APPEND);
  }
  if (AOst.Pass & 2) {
    enc->flags |= AV_CODEC_FLAG_PASS2;
    AOst.EncoderOpts.Set("flags", "+pass2", AV_DICT_APPEND);
  }
  MatchPerStreamOption(*this, AOptions.PassLogFiles, AContext, AOst.Stream, AOst.LogFilePrefix);
}

// A copied stream returns before any of the audio options are read.
TOutputStream& TTranscodeTask::NewAudioStream(TOptionsContext& AOptions, AVFormatContext* AContext,
                                              int ASource) {
  TOutputStream& ost = *OutputStreams.back();
  AVStream* stream = ost.Stream;
  AVCodecContext* enc = ost.EncoderContext.get();
  if (ost.StreamCopy) return ost;

  int channels = 0;
  MatchPerStreamOption(*this, AOptions.AudioChannels, AContext, stream, channels);
  // A channel count replaces the layout with the default one for that count, releasing the old
  // layout first.
  if (channels > 0) {
    AV.av_channel_layout_uninit(&enc->ch_layout);
    AV.av_channel_layout_default(&enc->ch_layout, channels);
  }
  std::string format;
  MatchPerStreamOption(*this, AOptions.SampleFmts, AContext, stream, format);
  if (!format.empty() && (enc->sample_fmt = AV.av_get_sample_fmt(format.c_str())) ==
                             AV_SAMPLE_FMT_NONE)
    FatalErrorFmt("Invalid sample format \"%s\"", format.c_str());
  MatchPerStreamOption(*this, AOptions.AudioSampleRates, AContext, stream, enc->sample_rate);
  ost.AvFilter = "anull";
  MatchPerStreamOption(*this, AOptions.Filters, AContext, stream, ost.AvFilter);

  const TInputStream* ist = ASource >= 0 ? InputStreams[static_cast<size_t>(ASource)].get() : nullptr;
  // A map entry applies when its channel index is -1 or it names this stream's input file and
  // stream, and when its output file and stream are -1 or match this stream. At most 32 entries
  // are kept; beyond that a fatal-level message is logged and the entry is dropped.
  for (const TAudioChannelMap& map : AOptions.AudioChannelMaps) {
    const bool fromThis = map.ChannelIndex == -1 ||
                          (ist && ist->FileIndex == map.FileIndex &&
                           ist->Stream->index == map.StreamIndex);
    if (!fromThis || (map.OutFileIndex != -1 && map.OutFileIndex != ost.FileIndex) ||
        (map.OutStreamIndex != -1 && map.OutStreamIndex != stream->index))
      continue;
    if (ost.AudioChannelsMap.size() < 32)
      ost.AudioChannelsMap.push_back(map.ChannelIndex);
    else
      FFLogger().LogFmt(this, TLogLevel::llFatal, "Max channel mapping for output %d.%d reached",
                        ost.FileIndex, stream->index);
  }
  return ost;
}

// A copied subtitle stream takes only the initial non-key-frame option. An encoded one may take a
// size, and without one SetEncoderSubtitles takes the decoder's.
TOutputStream& TTranscodeTask::NewSubtitleStream(TOptionsContext& AOptions,
                                                 AVFormatContext* AContext, int) {
  TOutputStream& ost = *OutputStreams.back();
  if (ost.StreamCopy) {
    MatchPerStreamOption(*this, AOptions.CopyInitialNonKeyframes, AContext, ost.Stream,
                         ost.CopyInitialNonKeyframes);
    return ost;
  }
  std::string size;
  MatchPerStreamOption(*this, AOptions.FrameSizes, AContext, ost.Stream, size);
  AVCodecContext* enc = ost.EncoderContext.get();
  if (!size.empty() && AV.av_parse_video_size(&enc->width, &enc->height, size.c_str()) < 0)
    FatalErrorFmt("Invalid frame size: %s.", size.c_str());
  return ost;
}

// Makes the output stream for one unconnected output of a complex graph. Only video and audio pads
// qualify, and the stream has no source input. The filter and the stream are linked both ways
// before the output filter is configured.
void TTranscodeTask::InitOutputFilter(TOutputFilter& AFilter, TOptionsContext& AOptions,
                                      AVFormatContext* AContext) {
  const AVFilterContext* ctx = AFilter.OutTmp->filter_ctx;
  const AVMediaType type = AV.avfilter_pad_get_type(ctx->output_pads, AFilter.OutTmp->pad_idx);
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
    FatalError("Only video and audio filters are supported currently.");
  TOutputStream& ost = NewOutputStream(AOptions, AContext, type, -1);
  ost.SourceIndex = -1;
  ost.Filter = &AFilter;
  AFilter.Ost = &ost;
  // A copied stream here is fatal because its frames come from the graph.
  if (ost.StreamCopy)
    FatalErrorFmt("Streamcopy requested for output stream %d:%d, which is fed from a complex "
                  "filtergraph. Filtering and streamcopy cannot be used together.",
                  ost.FileIndex, ost.Index);
  if (ConfigureOutputFilter(*AFilter.Graph, AFilter, AFilter.OutTmp) < 0)
    FatalError("Error configuring filter.");
  // OutTmp is freed once configured, and avfilter_inout_free also sets it to null.
  AV.avfilter_inout_free(&AFilter.OutTmp);
}
