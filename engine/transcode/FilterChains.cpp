// The chains around a filter graph's open pads: the source in front of each
// input pad (buffer or abuffer, with the forced-rate, resampling and volume
// steps) and the sink behind each output pad (buffersink or abuffersink,
// with the scaling, channel-mapping and format steps the encoder needs).
#include "TranscodeTask.h"

#include "FFErrors.h"
#include "FFLog.h"
#include "FFText.h"
#include "PictureColours.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Creates AFilterName as AName with AArgs in AGraph; 0 or an AVERROR code.
int CreateFilter(AVFilterContext** AContext, AVFilterGraph* AGraph, const char* AFilterName,
                 const std::string& AName, const std::string& AArgs) {
  const AVFilter* filter = AV.avfilter_get_by_name(AFilterName);
  if (!filter) return AVERROR_FILTER_NOT_FOUND;
  // An empty AArgs is passed as no argument string at all, so the filter keeps its own defaults;
  // both sinks are created this way.
  return AV.avfilter_graph_create_filter(AContext, filter, AName.c_str(),
                                         AArgs.empty() ? nullptr : AArgs.c_str(), nullptr, AGraph);
}

// Puts a filter between ALast (pad APad) and what follows; ALast becomes it.
int InsertFilter(AVFilterContext*& ALast, unsigned& APad, AVFilterGraph* AGraph,
                 const char* AFilterName, const std::string& AName, const std::string& AArgs) {
  AVFilterContext* filter = nullptr;
  int result = CreateFilter(&filter, AGraph, AFilterName, AName, AArgs);
  if (result < 0) return result;
  // The new filter's first input is always the one fed; if linking fails, ALast and APad are left
  // as they were.
  if ((result = AV.avfilter_link(ALast, APad, filter, 0)) < 0) return result;
  // Later steps chain from the new filter's first output, so each successful call lengthens the
  // chain by one.
  ALast = filter;
  APad = 0;
  return 0;
}

// Joins with "|", the separator libavfilter's list options take: {"yuv420p", "nv12"} gives
// "yuv420p|nv12", and an empty vector gives "".
std::string Join(const std::vector<std::string>& AItems) {
  std::string text;
  for (const std::string& item : AItems) {
    if (!text.empty()) text += "|";
    text += item;
  }
  return text;
}

std::string LayoutText(const AVChannelLayout& ALayout) {
  char text[128] = {};
  // A layout that cannot be described yields an empty string, which callers treat as nothing to
  // offer.
  if (AV.av_channel_layout_describe(&ALayout, text, sizeof text) < 0) return {};
  return text;
}

bool Supports(const AVPixelFormat* AList, AVPixelFormat AFormat) {
  // A null list supports nothing; otherwise the list is read up to its AV_PIX_FMT_NONE terminator.
  for (; AList && *AList != AV_PIX_FMT_NONE; ++AList)
    if (*AList == AFormat) return true;
  return false;
}

// The encoder's pixel format when it takes it, else the best it offers.
AVPixelFormat ChoosePixelFormat(TTranscodeTask& ATask, const AVCodec* ACodec,
                                AVPixelFormat AWanted) {
  // Without a codec or its format list, the wanted format is returned unchecked.
  if (!ACodec || !ACodec->pix_fmts || Supports(ACodec->pix_fmts, AWanted)) return AWanted;
  const AVPixFmtDescriptor* desc = AV.av_pix_fmt_desc_get(AWanted);
  // An even component count is taken as having alpha: gray with alpha has 2 and YUVA 4, while YUV
  // or RGB has 3.
  const int hasAlpha = desc && desc->nb_components % 2 == 0;
  const AVPixelFormat best =
      AV.avcodec_find_best_pix_fmt_of_list(ACodec->pix_fmts, AWanted, hasAlpha, nullptr);
  // A format that was never set is replaced without a warning.
  if (AWanted != AV_PIX_FMT_NONE)
    FFLogger().LogFmt(&ATask, TLogLevel::llWarning,
                      "Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting format "
                      "\"%s\"",
                      AV.av_get_pix_fmt_name(AWanted), ACodec->name, AV.av_get_pix_fmt_name(best));
  return best;
}

// The pixel formats the sink may offer the encoder; empty for any.
std::vector<AVPixelFormat> SinkPixelFormats(TTranscodeTask& ATask, TOutputStream& AOst,
                                            AVFilterGraph* AGraph) {
  const AVCodecContext* enc = AOst.EncoderContext.get();
  // No encoder context means no constraint, so the sink takes whatever the graph gives it.
  if (!enc) return {};
  if (AOst.KeepPixFmt) {
    // With the format kept, the graph may insert no converters of its own, so a mismatch fails the
    // configuration instead of being scaled away.
    AV.avfilter_graph_set_auto_convert(AGraph, AVFILTER_AUTO_CONVERT_NONE);
    if (enc->pix_fmt == AV_PIX_FMT_NONE) return {};
    return {enc->pix_fmt};
  }
  // A format already set on the encoder wins, corrected to one the codec lists.
  if (enc->pix_fmt != AV_PIX_FMT_NONE)
    return {ChoosePixelFormat(ATask, AOst.Encoder, enc->pix_fmt)};
  if (!AOst.Encoder || !AOst.Encoder->pix_fmts) return {};
  // At unofficial strictness or lower, the JPEG encoders get fixed lists that also include
  // limited-range formats.
  if ((AOst.Encoder->id == AV_CODEC_ID_MJPEG || AOst.Encoder->id == AV_CODEC_ID_LJPEG) &&
      enc->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL) {
    if (AOst.Encoder->id == AV_CODEC_ID_MJPEG)
      return {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P};
    return {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV420P,
            AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,  AV_PIX_FMT_BGRA};
  }
  // The MJPEG encoder lists the limited-range formats too, but takes them
  // only at unofficial strictness: offer its full-range ones.
  const bool fullRangeOnly = AOst.Encoder->id == AV_CODEC_ID_MJPEG;
  std::vector<AVPixelFormat> formats;
  // Other encoders offer their whole list. If the MJPEG list held none of the three full-range
  // formats, the result is empty and the sink accepts any format.
  for (const AVPixelFormat* f = AOst.Encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (!fullRangeOnly || *f == AV_PIX_FMT_YUVJ420P || *f == AV_PIX_FMT_YUVJ422P ||
        *f == AV_PIX_FMT_YUVJ444P)
      formats.push_back(*f);
  return formats;
}

// Gives the value of the format filter's pix_fmts option, for example "yuvj420p|yuvj422p".
std::string PixelFormatText(const std::vector<AVPixelFormat>& AFormats) {
  std::vector<std::string> names;
  for (AVPixelFormat f : AFormats)
    names.emplace_back(AV.av_get_pix_fmt_name(f));
  return Join(names);
}

// Whether the sink chain's only work would be the conversion of the one
// input's pictures to yuv420p at their own size, which TYuvConversion then
// does instead: a simple graph without filters of its own, the scaler's
// default flags (anything else asked of it stays its work), no size change,
// BT.601 as the matrix the scaler would take for the source's pictures, and
// yuv420p as the format the graph would pick from AFormats for them.
bool FitsYuvConversion(const TFilterGraph& AGraph, const TOutputStream& AOst,
                       const std::vector<AVPixelFormat>& AFormats) {
  // An empty format list is rejected because the graph could then choose freely, and the yuv420p
  // outcome could not be known in advance.
  if (!AGraph.GraphDesc.empty() || AOst.AvFilter != "null" || AGraph.Inputs.size() != 1 ||
      AOst.KeepPixFmt || AOst.SwsFlags != SWS_BICUBIC || AFormats.empty())
    return false;
  // Exactly one input is guaranteed by the size check above.
  const TInputStream& ist = *AGraph.Inputs[0]->Ist;
  const auto from = static_cast<AVPixelFormat>(ist.ResamplePixFmt);
  const AVCodecContext* enc = AOst.EncoderContext.get();
  const AVColorSpace matrix = RgbToYuvMatrix(ist.DecoderContext->colorspace);
  // An encoder width or height of 0 means the source's size is kept; any other value must equal
  // that size.
  if (!TYuvConversion::Converts(from) || (enc->width && enc->width != ist.ResampleWidth) ||
      (enc->height && enc->height != ist.ResampleHeight) ||
      (matrix != AVCOL_SPC_SMPTE170M && matrix != AVCOL_SPC_BT470BG))
    return false;
  // As the graph negotiates: the best of the list for the source's format.
  std::vector<AVPixelFormat> list = AFormats;
  // avcodec_find_best_pix_fmt_of_list needs the list to end with AV_PIX_FMT_NONE.
  list.push_back(AV_PIX_FMT_NONE);
  const AVPixFmtDescriptor* desc = AV.av_pix_fmt_desc_get(from);
  // Uses the same alpha rule as ChoosePixelFormat, so the result matches what the scaler would be
  // asked to produce.
  const int hasAlpha = desc && desc->nb_components % 2 == 0;
  return AV.avcodec_find_best_pix_fmt_of_list(list.data(), from, hasAlpha, nullptr) ==
         TYuvConversion::kTarget;
}

// The encoder's sample format when it takes it, else its first one.
void CorrectSampleFormat(TTranscodeTask& ATask, AVCodecContext* AContext, const AVCodec* ACodec) {
  // An unset context format is left for the sink to negotiate from the codec's whole list.
  if (!ACodec || !ACodec->sample_fmts || AContext->sample_fmt == AV_SAMPLE_FMT_NONE) return;
  for (const AVSampleFormat* f = ACodec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AContext->sample_fmt) return;
  // The fallback is the codec's first format, not the closest one.
  const AVSampleFormat first = ACodec->sample_fmts[0];
  const AVCodecDescriptor* desc = AV.avcodec_descriptor_get(ACodec->id);
  // Only an error is logged and the change still goes ahead; for example, a 4-byte s32 source for
  // a lossless codec whose first format is 2-byte s16.
  if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS) &&
      AV.av_get_bytes_per_sample(AContext->sample_fmt) > AV.av_get_bytes_per_sample(first))
    FFLogger().Log(&ATask, TLogLevel::llError, "Conversion will not be lossless.");
  // The warning is skipped when the old format has no name.
  if (const char* name = AV.av_get_sample_fmt_name(AContext->sample_fmt))
    FFLogger().LogFmt(&ATask, TLogLevel::llWarning,
                      "Incompatible sample format \"%s\" for codec \"%s\", auto-selecting format "
                      "\"%s\"",
                      name, ACodec->name, AV.av_get_sample_fmt_name(first));
  AContext->sample_fmt = first;
}

// The "-x is forwarded to lavfi" note of the options that became filters.
void LogForwarded(void* ASender, const char* AOption, const char* AFilter, const std::string& AArgs) {
  FFLogger().LogFmt(ASender, TLogLevel::llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.",
                    AOption, AFilter, AArgs.c_str());
}

} // namespace

// ---- Sources ----------------------------------------------------------------------------

int TTranscodeTask::Sub2VideoPrepare(TInputStream& AIst) {
  AVCodecContext* dec = AIst.DecoderContext.get();
  // A subtitle stream gives the size of the canvas its pictures are painted on.
  int width = dec->width, height = dec->height;
  if (!width || !height) {
    // Takes the largest video size in the same input file, so the subtitles cover that picture.
    for (const auto& other : InputStreams)
      if (other->FileIndex == AIst.FileIndex &&
          other->Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        width = std::max(width, other->Stream->codecpar->width);
        height = std::max(height, other->Stream->codecpar->height);
      }
    // Only dimensions still at zero fall back: a 1920x0 result becomes 1920x576.
    if (!width || !height) {
      width = std::max(width, 720);
      height = std::max(height, 576);
    }
    FFLogger().LogFmt(this, TLogLevel::llInfo, "sub2video: using %dx%d canvas", width, height);
  }
  // The decoder, the buffer source arguments and the painter all read this size, so all three are
  // set together.
  dec->width = AIst.ResampleWidth = AIst.Sub2Video.Width = width;
  dec->height = AIst.ResampleHeight = AIst.Sub2Video.Height = height;
  dec->pix_fmt = AV_PIX_FMT_BGRA;
  AIst.ResamplePixFmt = AV_PIX_FMT_BGRA;
  // The canvas frame is made once; ConfigureInputVideoFilter calls this only while it is still
  // missing.
  AIst.Sub2Video.Frame.reset(AV.av_frame_alloc());
  AVFrame* frame = AIst.Sub2Video.Frame.get();
  if (!frame) return AVERROR(ENOMEM);
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_BGRA;
  if (const int result = AV.av_frame_get_buffer(frame, 32); result < 0) return result;
  // Clears row by row because linesize may be wider than width*4; all-zero BGRA is fully
  // transparent black.
  for (int y = 0; y < height; ++y)
    std::fill_n(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0],
                static_cast<size_t>(width) * 4, 0);
  return 0;
}

int TTranscodeTask::ConfigureInputVideoFilter(TFilterGraph& AGraph, TInputFilter& AFilter,
                                              AVFilterInOut* AIn) {
  TInputStream& ist = *AFilter.Ist;
  AVStream* stream = ist.Stream;
  const AVCodecContext* dec = ist.DecoderContext.get();
  const TInputFile& file = *InputFiles[static_cast<size_t>(ist.FileIndex)];
  // A forced rate needs both parts positive; 0/0 or negative values leave the stream's own timing
  // in place.
  const bool forced = ist.FrameRate.num > 0 && ist.FrameRate.den > 0;
  // A real-time input keeps its own time base: its frames are put on the
  // forced rate's grid by their time stamps, so a lost frame leaves a hole.
  const bool gridByTime = forced && file.RealTime;
  // Without a real-time input, a forced 25/1 gives a time base of 1/25, and setpts=N below turns
  // each frame's index into its pts.
  const AVRational timeBase =
      forced && !gridByTime ? av_inv_q(ist.FrameRate) : stream->time_base;

  AVRational frameRate = forced ? ist.FrameRate : stream->r_frame_rate;
  // For example, r_frame_rate 50/1, decoder rate 25/1 (below 35) and average 25/1 (50% off) select
  // 25/1. Otherwise the stream's r_frame_rate stays.
  if (!forced && dec->ticks_per_frame > 1 && dec->framerate.num > 0 && dec->framerate.den > 0 &&
      frameRate.num > 0 && frameRate.den > 0 &&
      av_q2d(dec->framerate) < 0.7 * av_q2d(frameRate) && stream->avg_frame_rate.den > 0 &&
      std::abs(av_q2d(stream->avg_frame_rate) / av_q2d(frameRate) - 1) > 0.1)
    frameRate = dec->framerate;

  // Subtitles feeding a video pad are turned into BGRA pictures on a canvas.
  if (stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && !ist.Sub2Video.Frame)
    if (const int result = Sub2VideoPrepare(ist); result < 0) return result;

  // The stream's aspect ratio is preferred over the decoder's; a zero denominator is written as
  // 0/1, which means unknown.
  AVRational aspect = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio
                                                      : dec->sample_aspect_ratio;
  if (!aspect.den) aspect = AVRational{0, 1};

  // pix_fmt is passed as the enum's number, not its name.
  std::string args = FormatText("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                                ist.ResampleWidth, ist.ResampleHeight, ist.ResamplePixFmt,
                                timeBase.num, timeBase.den, aspect.num, aspect.den);
  // A rate with a zero part is left out, so the source has no frame rate.
  if (frameRate.num && frameRate.den)
    args += FormatText(":frame_rate=%d/%d", frameRate.num, frameRate.den);
  const int fileIndex = ist.FileIndex, streamIndex = stream->index;
  int result = CreateFilter(&AFilter.Filter, AGraph.Graph.get(), "buffer",
                            FormatText("graph %d input from stream %d:%d", AGraph.Index,
                                       fileIndex, streamIndex),
                            args);
  if (result < 0) return result;

  AVFilterContext* last = AFilter.Filter;
  unsigned pad = 0;
  // settb with expr=1/25 for a forced 25/1 moves the stream's own stamps onto the 1/25 grid.
  if (gridByTime) {
    result = InsertFilter(last, pad, AGraph.Graph.get(), "settb",
                          FormatText("force CFR for input from stream %d:%d", fileIndex,
                                     streamIndex),
                          FormatText("expr=%d/%d", ist.FrameRate.den, ist.FrameRate.num));
  } else if (forced) {
    result = InsertFilter(last, pad, AGraph.Graph.get(), "setpts",
                          FormatText("force CFR for input from stream %d:%d", fileIndex,
                                     streamIndex),
                          "N");
  }
  // When neither filter was inserted, result still holds CreateFilter's 0.
  if (result < 0) return result;
  // The chain ends at the graph's own open input pad.
  return AV.avfilter_link(last, pad, AIn->filter_ctx, static_cast<unsigned>(AIn->pad_idx));
}

int TTranscodeTask::ConfigureInputAudioFilter(TFilterGraph& AGraph, TInputFilter& AFilter,
                                              AVFilterInOut* AIn) {
  TInputStream& ist = *AFilter.Ist;
  const int fileIndex = ist.FileIndex, streamIndex = ist.Stream->index;
  // The time base is one sample, so at 48000 Hz it is 1/48000 and a pts counts samples.
  std::string args = FormatText("time_base=1/%d:sample_rate=%d:sample_fmt=%s",
                                ist.ResampleSampleRate, ist.ResampleSampleRate,
                                AV.av_get_sample_fmt_name(
                                    static_cast<AVSampleFormat>(ist.ResampleSampleFmt)));
  const AVChannelLayout& layout = ist.DecoderContext->ch_layout;
  // A known layout is passed by name; an unspecified one only by its channel count.
  if (layout.order != AV_CHANNEL_ORDER_UNSPEC)
    args += ":channel_layout=" + LayoutText(layout);
  else
    args += FormatText(":channels=%d", ist.ResampleChannels);
  int result = CreateFilter(&AFilter.Filter, AGraph.Graph.get(), "abuffer",
                            FormatText("graph %d input from stream %d:%d", AGraph.Index,
                                       fileIndex, streamIndex),
                            args);
  if (result < 0) return result;

  AVFilterContext* last = AFilter.Filter;
  unsigned pad = 0;
  // For example, a method of 1 with the default 0.1 threshold on a first configuration gives
  // "async=1:first_pts=0".
  if (AudioSyncMethod > 0) {
    std::string resample = FormatText("async=%d", AudioSyncMethod);
    if (AudioDriftThreshold != 0.1f) resample += ":min_hard_comp=" + FixedText(AudioDriftThreshold);
    // first_pts=0 is set only on a graph's first configuration, and not again when the graph is
    // rebuilt.
    if (!AGraph.Reconfiguration) resample += ":first_pts=0";
    LogForwarded(this, "-async", "aresample", resample);
    result = InsertFilter(last, pad, AGraph.Graph.get(), "aresample",
                          FormatText("graph %d %s for input stream %d:%d", AGraph.Index,
                                     "aresample", fileIndex, streamIndex),
                          resample);
    if (result < 0) return result;
  }
  // 256 is unity gain, so 512 gives a volume filter at 2. It runs after the resampling step.
  if (AudioVolume != 256) {
    FFLogger().Log(this, TLogLevel::llWarning,
                   "-vol has been deprecated. Use the volume audio filter instead.");
    const std::string volume = FixedText(AudioVolume / 256.0);
    LogForwarded(this, "-vol", "volume", volume);
    result = InsertFilter(last, pad, AGraph.Graph.get(), "volume",
                          FormatText("graph %d %s for input stream %d:%d", AGraph.Index, "volume",
                                     fileIndex, streamIndex),
                          volume);
    if (result < 0) return result;
  }
  return AV.avfilter_link(last, pad, AIn->filter_ctx, static_cast<unsigned>(AIn->pad_idx));
}

// ---- Sinks ------------------------------------------------------------------------------

int TTranscodeTask::ConfigureOutputVideoFilter(TFilterGraph& AGraph, TOutputFilter& AFilter,
                                               AVFilterInOut* AOut) {
  TOutputStream& ost = *AFilter.Ost;
  AVFilterGraph* graph = AGraph.Graph.get();
  const int fileIndex = ost.FileIndex, streamIndex = ost.Index;
  int result = CreateFilter(&AFilter.Filter, graph, "buffersink",
                            FormatText("output stream %d:%d", fileIndex, streamIndex), "");
  if (result < 0) return result;

  // The chain starts at the graph's own open output pad and its index.
  AVFilterContext* last = AOut->filter_ctx;
  unsigned pad = static_cast<unsigned>(AOut->pad_idx);
  const AVCodecContext* enc = ost.EncoderContext.get();
  // Computed before the graph is built, because it may turn off the graph's automatic conversion.
  std::vector<AVPixelFormat> formats = SinkPixelFormats(*this, ost, graph);
  // Cleared so that a rebuilt graph does not keep an earlier graph's conversion.
  AFilter.Conversion.reset();
  if (FitsYuvConversion(AGraph, ost, formats)) {
    // The sink keeps the source's format, whatever reaches it, and the
    // scaler has nothing left to do.
    const auto from = static_cast<AVPixelFormat>(AGraph.Inputs[0]->Ist->ResamplePixFmt);
    AFilter.Conversion = std::make_unique<TYuvConversion>();
    // The format filter now pins the source's format, so the graph adds no scaler, and yuv420p is
    // made after the sink.
    formats = {from};
    FFLogger().LogFmt(this, TLogLevel::llVerbose,
                      "Output stream #%d:%d takes its %s pictures as yuv420p from libyuv",
                      fileIndex, streamIndex, AV.av_get_pix_fmt_name(from));
  } else if (enc && (enc->width || enc->height)) {
    result = InsertFilter(last, pad, graph, "scale",
                          FormatText("scaler for output stream %d:%d", fileIndex, streamIndex),
                          FormatText("%d:%d:flags=0x%X", enc->width, enc->height,
                                     static_cast<unsigned>(ost.SwsFlags)));
    if (result < 0) return result;
  }
  // Without a list, no format filter is added, and the graph and encoder settle the format between
  // themselves.
  if (!formats.empty()) {
    result =
        InsertFilter(last, pad, graph, "format",
                     FormatText("pixel format for output stream %d:%d", fileIndex, streamIndex),
                     "pix_fmts=" + PixelFormatText(formats));
    if (result < 0) return result;
  }
  // The sink is always last, after scale and format when they are present.
  return AV.avfilter_link(last, pad, AFilter.Filter, 0);
}

int TTranscodeTask::ConfigureOutputAudioFilter(TFilterGraph& AGraph, TOutputFilter& AFilter,
                                               AVFilterInOut* AOut) {
  TOutputStream& ost = *AFilter.Ost;
  AVFilterGraph* graph = AGraph.Graph.get();
  const int fileIndex = ost.FileIndex, streamIndex = ost.Index;
  int result = CreateFilter(&AFilter.Filter, graph, "abuffersink",
                            FormatText("output stream %d:%d", fileIndex, streamIndex), "");
  if (result < 0) return result;

  AVFilterContext* last = AOut->filter_ctx;
  unsigned pad = static_cast<unsigned>(AOut->pad_idx);
  // A map of {1, 0} gives the pan argument "stereo|c0=c1|c1=c0". Entries of -1 get no term, so
  // those output channels stay unassigned.
  if (!ost.AudioChannelsMap.empty()) {
    AVChannelLayout mapped{};
    AV.av_channel_layout_default(&mapped, static_cast<int>(ost.AudioChannelsMap.size()));
    std::string pan = LayoutText(mapped);
    // The layout is freed once its name has been copied into pan.
    AV.av_channel_layout_uninit(&mapped);
    for (size_t i = 0; i < ost.AudioChannelsMap.size(); ++i)
      if (ost.AudioChannelsMap[i] != -1)
        pan += FormatText("|c%d=c%d", static_cast<int>(i), ost.AudioChannelsMap[i]);
    LogForwarded(this, "-map_channel", "pan", pan);
    result = InsertFilter(last, pad, graph, "pan",
                          FormatText("%s for output stream %d:%d", "pan", fileIndex, streamIndex),
                          pan);
    if (result < 0) return result;
  }

  // Each string stays empty when there is nothing to ask for, and an empty one leaves that
  // property open.
  std::string formats, rates, layouts;
  if (AVCodecContext* enc = ost.EncoderContext.get()) {
    // A channel count with no layout order is swapped for that count's default layout, so it can
    // be described by name below.
    if (enc->ch_layout.nb_channels > 0 && enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      const int channels = enc->ch_layout.nb_channels;
      AV.av_channel_layout_uninit(&enc->ch_layout);
      AV.av_channel_layout_default(&enc->ch_layout, channels);
    }
    // Corrected before it is read, so the sink asks for a format the codec takes.
    CorrectSampleFormat(*this, enc, ost.Encoder);
    std::vector<std::string> items;
    // A set context format gives one value; otherwise the codec's whole list is used.
    if (enc->sample_fmt != AV_SAMPLE_FMT_NONE)
      formats = AV.av_get_sample_fmt_name(enc->sample_fmt);
    else if (ost.Encoder && ost.Encoder->sample_fmts) {
      for (const AVSampleFormat* f = ost.Encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        items.emplace_back(AV.av_get_sample_fmt_name(*f));
      formats = Join(items);
    }
    items.clear();
    if (enc->sample_rate)
      rates = std::to_string(enc->sample_rate);
    else if (ost.Encoder && ost.Encoder->supported_samplerates) {
      // The rate list ends with a zero entry.
      for (const int* r = ost.Encoder->supported_samplerates; *r; ++r)
        items.push_back(std::to_string(*r));
      rates = Join(items);
    }
    items.clear();
    if (enc->ch_layout.nb_channels > 0)
      layouts = LayoutText(enc->ch_layout);
    else if (ost.Encoder && ost.Encoder->ch_layouts) {
      // The layout list ends with an entry that has zero channels.
      for (const AVChannelLayout* l = ost.Encoder->ch_layouts; l->nb_channels; ++l)
        items.push_back(LayoutText(*l));
      layouts = Join(items);
    }
  }
  // Each part ends with ":", and pop_back removes the last one:
  // "sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo".
  if (!formats.empty() || !rates.empty() || !layouts.empty()) {
    std::string args;
    if (!formats.empty()) args += "sample_fmts=" + formats + ":";
    if (!rates.empty()) args += "sample_rates=" + rates + ":";
    if (!layouts.empty()) args += "channel_layouts=" + layouts + ":";
    args.pop_back();
    result = InsertFilter(last, pad, graph, "aformat",
                          FormatText("audio format for output stream %d:%d", fileIndex,
                                     streamIndex),
                          args);
    if (result < 0) return result;
  }
  return AV.avfilter_link(last, pad, AFilter.Filter, 0);
}
