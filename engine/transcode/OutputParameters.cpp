// An output stream's parameters at the start of a run: a copied stream takes
// its input's, and is refused where a copy cannot serve (hooks on decoded
// frames, a volume); an encoded one takes what its filter graph's sink gives
// (frame rate, picture size and format, colours, sound format), its forced
// key frames and its two-pass log.
#include "TranscodeTask.h"

#include "FFBuffers.h"
#include "FFLog.h"
#include "FFText.h"
#include "FFValues.h"
#include "LibAVLog.h"
#include "PictureColours.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

// Returns 0 or a negative error code. A copied stream is handled entirely by InitStreamCopy, and
// an encoded attachment needs nothing. Any other encoded stream must have an encoder, marks its
// input as needing decoding and gets a filter graph if it has none. It then takes its settings
// from that graph's sink and ends with the two-pass log.
int TTranscodeTask::InitOutputStream(TOutputStream& AOst, std::string& AError) {
  const AVMediaType type = AOst.Stream->codecpar->codec_type;
  // The copy test comes before the attachment test, so a copied attachment still gets its
  // parameters and time base from its input.
  if (AOst.StreamCopy) return InitStreamCopy(AOst);
  if (type == AVMEDIA_TYPE_ATTACHMENT) return 0;
  if (!AOst.Encoder) {
    AError = FormatText("Encoder (codec %s) not found for output stream #%d:%d",
                        AV.avcodec_get_name(AOst.Stream->codecpar->codec_id), AOst.FileIndex,
                        AOst.Index);
    return AVERROR(EINVAL);
  }
  TInputStream* ist = GetInputStream(AOst);
  // DecodingNeeded is a counter, so an input that feeds two encoded outputs ends at 2.
  if (ist) ++ist->DecodingNeeded;
  AOst.EncodingNeeded = 1;
  // Encoded video and audio are always read from a graph's sink. Without a complex graph's output,
  // a one-input graph is built here before the sink is read below, which is why a missing input is
  // a failure.
  if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !AOst.Filter) {
    if (!ist) return StartFailure("No input stream for output stream", AVERROR(EINVAL));
    ConfigureSimpleGraph(*ist, AOst);
  }
  AVFilterContext* sink = AOst.Filter ? AOst.Filter->Filter : nullptr;
  switch (type) {
  case AVMEDIA_TYPE_VIDEO:
    SetEncoderFrameRate(AOst, ist, sink);
    SetEncoderPicture(AOst, ist, sink);
    // Key frames come after the frame rate because listed times are rescaled into the encoder time
    // base that SetEncoderFrameRate has just set.
    if (const int result = PrepareForcedKeyFrames(AOst); result < 0) return result;
    break;
  case AVMEDIA_TYPE_AUDIO:
    SetEncoderSound(AOst, sink);
    break;
  case AVMEDIA_TYPE_SUBTITLE:
    SetEncoderSubtitles(AOst, ist);
    break;
  default:
    // Only video, audio and subtitles are encoded; any other type reaching here fails with -1.
    return StartFailure("invalid codec_type of output stream", -1);
  }
  // Every encoded video, audio and subtitle stream ends here; a stream with no pass flag returns 0
  // at once.
  return PrepareTwoPassLog(AOst);
}

// ---- A copied stream ----------------------------------------------------------

int TTranscodeTask::InitStreamCopy(TOutputStream& AOst) {
  // Returns 0 or a negative error. The parameters are copied first, then the time base and average
  // frame rate are set, then the per-type checks run on the copied parameters.
  TInputStream* ist = GetInputStream(AOst);
  if (!ist) return StartFailure("Stream copy needs an input stream", AVERROR(EINVAL));
  if (const int result = CopyStreamParameters(AOst, *ist); result < 0) return result;
  AVStream* st = AOst.Stream;
  // The output time base follows the input's and the muxer's rules in CopyTimeBase; the average
  // frame rate passes through unchanged.
  st->time_base = CopyTimeBase(*ist, AOst);
  st->avg_frame_rate = ist->Stream->avg_frame_rate;
  switch (st->codecpar->codec_type) {
  case AVMEDIA_TYPE_AUDIO:
    return PrepareSoundCopy(*st->codecpar);
  case AVMEDIA_TYPE_VIDEO:
    return PreparePictureCopy(AOst, *ist);
  case AVMEDIA_TYPE_SUBTITLE:
  case AVMEDIA_TYPE_DATA:
  case AVMEDIA_TYPE_ATTACHMENT:
    // These types need nothing beyond the copied parameters.
    return 0;
  default:
    return StartFailure("invalid codec_type of output stream", -1);
  }
}

// Returns 0 or a negative error. The whole parameter set is replaced by the input's, so a tag
// chosen for the output beforehand is saved first and put back.
int TTranscodeTask::CopyStreamParameters(TOutputStream& AOst, const TInputStream& AIst) {
  AVCodecParameters* par = AOst.Stream->codecpar;
  const AVCodecParameters* in = AIst.Stream->codecpar;
  // The sum is taken in 64 bits, so an extradata size near INT_MAX is refused rather than
  // overflowing int once the padding is added.
  if (static_cast<int64_t>(in->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX)
    return StartFailure("icodec.extradata_size is invalid (too large)", AVERROR(EINVAL));
  const uint32_t wantedTag = par->codec_tag;
  if (const int r = AV.avcodec_parameters_copy(par, in); r < 0)
    return StartFailure("av_mallocz() failed", r);
  // The input's tag only when the muxer's tags agree with it.
  const AVOutputFormat* format = OutputFiles[static_cast<size_t>(AOst.FileIndex)]->Context->oformat;
  // Otherwise the input's tag is cleared only when the muxer's table maps it to a different codec
  // and the muxer has a tag of its own for the input's codec. With no table, or when either test
  // fails, the input's tag is kept.
  if (wantedTag) {
    par->codec_tag = wantedTag;
  } else if (format->codec_tag) {
    unsigned tag = 0;
    if (AV.av_codec_get_id(format->codec_tag, in->codec_tag) != in->codec_id &&
        AV.av_codec_get_tag2(format->codec_tag, in->codec_id, &tag))
      par->codec_tag = 0;
  }
  return 0;
}

// Returns 0 or a negative error. Copied audio is never decoded, so any volume other than 256, or
// any audio hook, is refused.
int TTranscodeTask::PrepareSoundCopy(AVCodecParameters& APar) {
  if (AudioVolume != 256)
    return StartFailure("-acodec copy and -vol are incompatible (frames are not decoded)",
                        AVERROR(EINVAL));
  if (HasAudioHooks())
    return StartFailure("-acodec copy and AudioHook are incompatible (frames are not decoded)",
                        AVERROR(EINVAL));
  // An MP3 block_align of 1, 1152 or 576, and any AC-3 block_align, is cleared to 0 in the copied
  // parameters.
  if ((APar.block_align == 1 || APar.block_align == 1152 || APar.block_align == 576) &&
      APar.codec_id == AV_CODEC_ID_MP3)
    APar.block_align = 0;
  if (APar.codec_id == AV_CODEC_ID_AC3) APar.block_align = 0;
  return 0;
}

int TTranscodeTask::PreparePictureCopy(TOutputStream& AOst, const TInputStream& AIst) {
  // The entries are checked in order, and the first hook or preview that is present gives the
  // error, since copied video frames are never decoded.
  const std::pair<bool, const char*> refusals[] = {
      {HasVideoHooks(), "-vcodec copy and VideoHook are incompatible (frames are not decoded)"},
      {HasFrameHooks(), "-vcodec copy and FrameHook are incompatible (frames are not decoded)"},
      {HasHookLibraries(), "-vcodec copy and -vhook are incompatible (frames are not decoded)"},
      {HasPreview(), "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
  };
  for (const auto& [refused, text] : refusals)
    if (refused) return StartFailure(text, AVERROR(EINVAL));
  AVCodecParameters* par = AOst.Stream->codecpar;
  // The input stream's aspect ratio wins when set; otherwise the copied codec parameters' ratio is
  // used. A zero numerator becomes 0/1 so that no 0/0 ratio is stored, and the codec parameters
  // and the stream end with the same value.
  AVRational sar = AIst.Stream->sample_aspect_ratio.num ? AIst.Stream->sample_aspect_ratio
                                                        : par->sample_aspect_ratio;
  if (!sar.num) sar = AVRational{0, 1};
  par->sample_aspect_ratio = AOst.Stream->sample_aspect_ratio = sar;
  return 0;
}

// Returns the reduced time base for a copied stream: the input stream's own, unless a muxer rule
// below replaces it. CopyTb selects the rule: below 0 chooses automatically, 2 forces half the
// real frame period for AVI, and 0 forces the decoder-derived base.
AVRational TTranscodeTask::CopyTimeBase(const TInputStream& AIst, const TOutputStream& AOst) const {
  const AVStream* in = AIst.Stream;
  const AVFormatContext* oc = OutputFiles[static_cast<size_t>(AOst.FileIndex)]->Context.get();
  const char* format = oc->oformat->name;
  // What a decoder of the stream would take as its time base: one field.
  const AVCodecContext* dec = AIst.DecoderContext.get();
  // A missing decoder or a non-positive tick count gives 1. For a 30000/1001 frame rate with 2
  // ticks per frame, codecBase is 1001/60000.
  int ticks = dec && dec->ticks_per_frame > 0 ? dec->ticks_per_frame : 1;
  AVRational codecBase{0, 1};
  if (dec && dec->framerate.num && dec->framerate.den)
    codecBase = AVRational{dec->framerate.den, dec->framerate.num * ticks};
  const double stream = av_q2d(in->time_base), codec = av_q2d(codecBase);
  const AVRational real = in->r_frame_rate;
  AVRational base = in->time_base;
  if (std::strcmp(format, "avi") == 0) {
    if ((CopyTb < 0 && real.num && av_q2d(real) >= av_q2d(in->avg_frame_rate) &&
         0.5 / av_q2d(real) > stream && 0.5 / av_q2d(real) > codec && stream < 1.0 / 500 &&
         codec < 1.0 / 500) ||
        (CopyTb == 2 && real.num)) {
      // For an r_frame_rate of 25/1 this gives 1/50. The automatic case needs half a frame period
      // to exceed both the stream and decoder bases, and both bases to be finer than 1/500 s.
      base = AVRational{real.den, 2 * real.num};
    } else if (codecBase.num &&
               ((CopyTb < 0 && codec * ticks > 2 * stream && stream < 1.0 / 500) || CopyTb == 0)) {
      // This is the decoder base times ticks, halved: 1001/60000 with 2 ticks gives 2002/120000,
      // which is reduced to 1001/60000 at the end.
      base = AVRational{codecBase.num * ticks, codecBase.den * 2};
    }
  } else if (!(oc->oformat->flags & AVFMT_VARIABLE_FPS)) {
    // Muxers without variable frame rate take a whole frame period, except these listed names,
    // which keep the input's base.
    static const char* const kOwnRate[] = {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "f4v"};
    const bool own = std::any_of(std::begin(kOwnRate), std::end(kOwnRate), [&](const char* AName) {
      return std::strcmp(format, AName) == 0;
    });
    // For 1001/60000 with 2 ticks this gives 2002/60000, which is reduced to 1001/30000.
    if (!own && codecBase.num &&
        ((CopyTb < 0 && codec * ticks > stream && stream < 1.0 / 500) || CopyTb == 0))
      base = AVRational{codecBase.num * ticks, codecBase.den};
  }
  // A stream tagged tmcd takes the decoder base when that base lies between 1/121 and 1 second.
  if (in->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd') && codec < 1 && codec > 0 &&
      codec > 1.0 / 121)
    base = codecBase;
  // A frame rate from the options overrides every rule above: 30/1 gives 1/30.
  if (AOst.FrameRate.num) base = av_inv_q(AOst.FrameRate);
  // The base is reduced to lowest terms with both parts at most INT_MAX, so 2002/120000 becomes
  // 1001/60000.
  AV.av_reduce(&base.num, &base.den, base.num, base.den, INT_MAX);
  return base;
}

// ---- An encoded stream --------------------------------------------------------

void TTranscodeTask::ConfigureSimpleGraph(TInputStream& AIst, TOutputStream& AOst) {
  // Builds a one-input graph from AIst to AOst and configures it; any configuration failure is
  // fatal.
  TFilterGraph& graph = InitSimpleFilterGraph(AIst, AOst);
  // The graph's own message says which graph; the libraries' first line
  // says why (a picture size, a watermark picture's fault).
  ClearLastError();
  TLibAVErrorLines errors;
  // ClearLastError just above makes a non-empty LastErrMsg come from this configuration only. It
  // is added to the fatal message, and the library's cause is kept in LastFailure first.
  if (ConfigureFilterGraph(graph) < 0) {
    LastFailure.Cause = errors.Cause();
    FatalError(errors.WithCause(LastErrMsg.empty() ? "Error opening filters!"
                                                   : "Error opening filters! " + LastErrMsg));
  }
}

void TTranscodeTask::SetEncoderFrameRate(TOutputStream& AOst, const TInputStream* AIst,
                                         AVFilterContext* ASink) {
  // Each step runs only while the rate is still unset: the option, then the sink, the input's
  // FrameRate and its r_frame_rate. Finally 25/1 is used when the numerator or denominator is
  // zero.
  AVRational& rate = AOst.FrameRate;
  if (!rate.num && ASink) rate = AV.av_buffersink_get_frame_rate(ASink);
  if (!rate.num && AIst) rate = AIst->FrameRate;
  if (!rate.num && AIst) rate = AIst->Stream->r_frame_rate;
  if (!rate.num || !rate.den) rate = AVRational{25, 1};
  // An encoder with a fixed list gets its nearest listed rate unless ForceFps is set. For example,
  // 24/1 against a list of 24000/1001 and 25/1 picks 24000/1001.
  if (AOst.Encoder->supported_framerates && !AOst.ForceFps)
    rate = AOst.Encoder->supported_framerates[AV.av_find_nearest_q_idx(
        rate, AOst.Encoder->supported_framerates)];
  AVCodecContext* enc = AOst.EncoderContext.get();
  // The time base is one frame, so 25/1 gives 1/25. The sink's time base is the fallback when
  // either part is zero.
  enc->time_base = av_inv_q(rate);
  if (!enc->time_base.num || !enc->time_base.den)
    enc->time_base = AV.av_buffersink_get_time_base(ASink);
  enc->framerate = rate;
  AVFormatContext* oc = OutputFiles[static_cast<size_t>(AOst.FileIndex)]->Context.get();
  // A time base finer than 1 ms, such as 1/1200 from 1200 fps, warns when the sync method is 1, or
  // when it is automatic (-1) and the muxer lacks variable frame rate.
  if (av_q2d(enc->time_base) < 0.001 && VideoSyncMethod != 0 &&
      (VideoSyncMethod == 1 ||
       (VideoSyncMethod == -1 && !(oc->oformat->flags & AVFMT_VARIABLE_FPS))))
    AV.av_log(oc, AV_LOG_WARNING,
              "Frame rate very high for a muxer not efficiently supporting it.\nPlease consider "
              "specifying a lower framerate, a different muxer or -vsync 2\n");
}

void TTranscodeTask::SetEncoderPicture(TOutputStream& AOst, const TInputStream* AIst,
                                       AVFilterContext* ASink) {
  AVCodecContext* enc = AOst.EncoderContext.get();
  // Size and format are whatever the graph produced. A graph with Conversion set encodes
  // TYuvConversion::kTarget instead of the sink's format.
  enc->width = AV.av_buffersink_get_w(ASink);
  enc->height = AV.av_buffersink_get_h(ASink);
  enc->pix_fmt = AOst.Filter->Conversion
                     ? TYuvConversion::kTarget
                     : static_cast<AVPixelFormat>(AV.av_buffersink_get_format(ASink));
  // Pictures converted from RGB say what the conversion made of them, so
  // that players do not guess.
  if (TPictureColours colours;
      AIst && ConvertedColours(static_cast<AVPixelFormat>(AIst->ResamplePixFmt),
                               ColoursOf(*AIst->DecoderContext), enc->pix_fmt, colours))
    colours.ApplyTo(*enc);
  // FrameAspectRatio is a display ratio, and the sample ratio is that ratio times height over
  // width. For 16/9 at 720x576 this is 1.4222, which av_d2q with limit 255 turns into 64/45.
  if (AOst.FrameAspectRatio > 0)
    enc->sample_aspect_ratio = AV.av_d2q(AOst.FrameAspectRatio * enc->height / enc->width, 255);
  else
    enc->sample_aspect_ratio = AV.av_buffersink_get_sample_aspect_ratio(ASink);
  // The stream carries the same sample ratio as the encoder.
  AOst.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  // bits_per_raw_sample is set only when there is no input, or when the picture differs from the
  // input's Resample size or format. An unchanged picture keeps what the encoder context already
  // had.
  if (!AIst || enc->width != AIst->ResampleWidth || enc->height != AIst->ResampleHeight ||
      enc->pix_fmt != AIst->ResamplePixFmt)
    enc->bits_per_raw_sample = FrameBitsPerRawSample;
}

// Returns 0 or a negative error. Text starting with "expr:" is compiled here as an expression,
// other non-empty text is parsed as a list of times, and empty text does nothing.
int TTranscodeTask::PrepareForcedKeyFrames(TOutputStream& AOst) {
  const std::string& text = AOst.ForcedKeyFramesText;
  if (text.rfind("expr:", 0) != 0) {
    if (!text.empty()) ParseForcedKeyFrames(AOst);
    return 0;
  }
  AVExpr* expression = nullptr;
  static const char* const kNames[] = {"n", "n_forced", "prev_forced_n", "prev_forced_t",
                                       "t", nullptr};
  // The expression starts after the five-character prefix and may use only the names in kNames.
  const int parsed = AV.av_expr_parse(&expression, text.c_str() + 5, kNames, nullptr, nullptr,
                                      nullptr, nullptr, 0, nullptr);
  if (parsed < 0)
    return StartFailure(FormatText("Invalid force_key_frames expression \"%s\"", text.c_str() + 5),
                        parsed);
  // The stream takes ownership of the compiled expression through ForcedKeyFramesExpr.
  AOst.ForcedKeyFramesExpr.reset(expression);
  AOst.ForcedKeyFramesValues[0] = AOst.ForcedKeyFramesValues[1] = 0;
  AOst.ForcedKeyFramesValues[2] = AOst.ForcedKeyFramesValues[3] = NAN;
  return 0;
}

// Turns comma-separated times into a sorted list in encoder time-base units: with time base 1/25,
// "5,2" gives 125 and 50, stored as 50 then 125. It needs the encoder time base that
// SetEncoderFrameRate sets.
void TTranscodeTask::ParseForcedKeyFrames(TOutputStream& AOst) {
  const AVCodecContext* enc = AOst.EncoderContext.get();
  const AVFormatContext* oc = OutputFiles[static_cast<size_t>(AOst.FileIndex)]->Context.get();
  std::vector<int64_t> times;
  std::string text = AOst.ForcedKeyFramesText;
  // The loop also runs when at equals the size, so a trailing comma yields one empty item, which
  // is skipped.
  for (size_t at = 0; at <= text.size();) {
    const size_t comma = text.find(',', at);
    const std::string item =
        text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // A "chapters" item adds every chapter start of the output file, each shifted by the time
    // written after the word, or by 0 when nothing follows.
    if (item.rfind("chapters", 0) == 0) {
      const int64_t offset =
          item.size() > 8 ? ParseTimeOption("force_key_frames", item.substr(8), true) : 0;
      for (unsigned c = 0; c < oc->nb_chapters; ++c)
        times.push_back(
            AV.av_rescale_q(oc->chapters[c]->start, oc->chapters[c]->time_base, enc->time_base) +
            AV.av_rescale_q(offset, AVRational{1, AV_TIME_BASE}, enc->time_base));
    } else if (!item.empty()) {
      times.push_back(AV.av_rescale_q(ParseTimeOption("force_key_frames", item, true),
                                      AVRational{1, AV_TIME_BASE}, enc->time_base));
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // Sorting puts the list in ascending time whatever order the text gave.
  std::sort(times.begin(), times.end());
  AOst.ForcedKeyFrames = std::move(times);
}

// Sample format, rate and channel layout all come from the sink, and the old layout is released
// before the sink's is copied in. The time base is one sample, so 48000 Hz gives 1/48000.
void TTranscodeTask::SetEncoderSound(TOutputStream& AOst, AVFilterContext* ASink) {
  AVCodecContext* enc = AOst.EncoderContext.get();
  enc->sample_fmt = static_cast<AVSampleFormat>(AV.av_buffersink_get_format(ASink));
  enc->sample_rate = AV.av_buffersink_get_sample_rate(ASink);
  AV.av_channel_layout_uninit(&enc->ch_layout);
  AV.av_buffersink_get_ch_layout(ASink, &enc->ch_layout);
  enc->time_base = AVRational{1, enc->sample_rate};
}

// Subtitles use millisecond time stamps. A size not set by the options (width 0) is taken from the
// input's decoder when there is an input.
void TTranscodeTask::SetEncoderSubtitles(TOutputStream& AOst, const TInputStream* AIst) {
  AVCodecContext* enc = AOst.EncoderContext.get();
  enc->time_base = AVRational{1, 1000};
  if (!enc->width && AIst) {
    enc->width = AIst->DecoderContext->width;
    enc->height = AIst->DecoderContext->height;
  }
}

// ---- Two passes ---------------------------------------------------------------

int TTranscodeTask::PrepareTwoPassLog(TOutputStream& AOst) {
  AVCodecContext* enc = AOst.EncoderContext.get();
  // Returns 0 at once unless pass 1 or pass 2 is on.
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return 0;
  // The log name is the prefix followed by the stream index: with no prefix, stream 1 uses
  // ffencoder2pass-1.log.
  const std::string name = FormatText(
      "%s-%d.log", AOst.LogFilePrefix.empty() ? "ffencoder2pass" : AOst.LogFilePrefix.c_str(),
      AOst.Index);
  // libx264 gets the name through its "stats" option unless that option is already set, and no
  // file is read or opened here for it.
  if (std::strcmp(AOst.Encoder->name, "libx264") == 0) {
    AOst.EncoderOpts.Set("stats", name.c_str(), AV_DICT_DONT_OVERWRITE);
    return 0;
  }
  // The pass-2 log is read before the pass-1 file is opened, because opening it with "wb"
  // truncates it. With both flags set, the old log is read first and then rewritten.
  if (enc->flags & AV_CODEC_FLAG_PASS2)
    if (const int result = ReadFirstPassLog(*enc, name); result < 0) return result;
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
      return StartFailure(FormatText("Cannot write log file %s for pass-1 encoding", name.c_str()),
                          -1);
    // The stream owns the file, and fclose runs when the last owner releases it.
    AOst.LogFile.reset(file, &std::fclose);
  }
  return 0;
}

// Returns 0 or a negative error: an allocation failure keeps its code, and any other read failure
// gives -1. On success the encoder's stats_in takes ownership of the buffer.
int TTranscodeTask::ReadFirstPassLog(AVCodecContext& AEnc, const std::string& AName) {
  TAVBuffer buffer;
  int size = 0;
  const int read = ReadWholeFile(AName, buffer, size);
  if (read == AVERROR(ENOMEM))
    return StartFailure(FormatText("Could not allocate file buffer: Error reading log file \"%s\" "
                                   "for pass-2 encoding",
                                   AName.c_str()),
                        read);
  if (read < 0)
    return StartFailure(
        FormatText("Error reading log file \"%s\" for pass-2 encoding", AName.c_str()), -1);
  AEnc.stats_in = reinterpret_cast<char*>(buffer.release());
  return 0;
}
