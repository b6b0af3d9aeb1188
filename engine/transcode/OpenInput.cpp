// Opening an input: its options routed to the format, the open and probe
// under the read time-out, the "ss" seek, and the input records.
#include "TranscodeTask.h"

#include "FFErrors.h"
#include "FFLog.h"
#include "FFOptions.h"
#include "FFStreamOptions.h"
#include "FFText.h"
#include "FileNames.h"
#include "InputFormatRegistry.h"
#include "LibAVLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The last value given for a per-stream option, whatever its specifier.
template <class T> const T* LastGiven(const TSpecifierOptList<T>& AList) {
  // Returns the Value of the list's last entry, so with -ar 44100 given before -ar:a:0 48000 the
  // format gets 48000. An empty list gives nullptr and the option is left out.
  return AList.empty() ? nullptr : &AList.back().Value;
}

// True only when the format has a private class that holds an option of that name. No format, or a
// format without a private class, takes no such option.
bool FormatHasOption(const AVInputFormat* AFormat, const char* AName) {
  if (!AFormat || !AFormat->priv_class) return false;
  const AVClass* cls = AFormat->priv_class;
  return AV.av_opt_find(&cls, AName, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// A screen or sound input device stamps what it delivers with the time it
// was taken (a generated source such as lavfi is a device too, but not one
// of these).
bool IsRealTimeFormat(const AVInputFormat* AFormat) {
  if (!AFormat) return false;
  // A format that FindRegisteredInputFormat returns for its own name counts as real time before
  // its class is looked at. Otherwise only the video and audio device input categories do.
  if (AFormat->name && FindRegisteredInputFormat(AFormat->name) == AFormat) return true;
  if (!AFormat->priv_class) return false;
  switch (AFormat->priv_class->category) {
  case AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT:
  case AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT:
    return true;
  default:
    return false;
  }
}

// A "tag" text: a number in any base, else up to four characters as a
// little-endian code (a shorter text gives only the characters there are).
uint32_t ParseCodecTag(const std::string& AText) {
  // Base 0 lets strtoul read decimal, 0x hexadecimal or leading-0 octal. The text counts as a
  // number only when all of it was read, so "12" gives 12 while "12ab" falls through to the
  // characters.
  char* end = nullptr;
  const unsigned long number = std::strtoul(AText.c_str(), &end, 0);
  if (!AText.empty() && *end == '\0') return static_cast<uint32_t>(number);
  uint32_t tag = 0;
  // The first character takes the lowest byte: "abcd" gives 'a' | 'b' << 8 | 'c' << 16 | 'd' <<
  // 24. A two-character text leaves the upper two bytes 0.
  for (size_t i = 0; i < 4 && i < AText.size(); ++i)
    tag |= static_cast<uint32_t>(static_cast<unsigned char>(AText[i])) << (8 * i);
  return tag;
}

} // namespace

// The opening failures in these files end here, so LastErrMsg holds the same text that was logged
// as fatal. The given code is handed back unchanged for the caller to return.
int TTranscodeTask::OpenFailure(const std::string& AText, int ACode) {
  LastErrMsg = AText;
  FFLogger().Log(this, TLogLevel::llFatal, AText);
  return ACode;
}

int TTranscodeTask::OpenInputFile(TOptionsContext& AOptions, const std::string& AOptionText,
                                  const std::string& AFileName, const std::string& APresets) {
  // The steps run in this order because each needs the one before it. The options give the format
  // name, the open gives the context the probe reads, and the probed context gives the start time
  // the seek adds to -ss.
  int result = ParseOptions(AOptions, AOptionText, AFileName, APresets);
  if (result < 0) return result;
  const AVInputFormat* format = nullptr;
  // Without a named format, the format is left for the open to detect. A name that matches no
  // format is refused with EINVAL before anything is allocated.
  if (AOptions.Format) {
    format = FindInputFormat(AOptions.Format->c_str());
    if (!format)
      return OpenFailure(FormatText("Unknown input format: \"%s\"", AOptions.Format->c_str()),
                         AVERROR(EINVAL));
  }
  TInputContextPtr context;
  if ((result = OpenInputContext(AOptions, format, AFileName, context)) < 0) return result;
  if ((result = ProbeInput(AOptions, context.get(), AFileName)) < 0) return result;
  const int64_t timestamp = SeekInputStart(AOptions, context.get(), AFileName);
  return AddInputFile(AOptions, std::move(context), timestamp, AFileName);
}

int TTranscodeTask::OpenInputContext(TOptionsContext& AOptions, const AVInputFormat* AFormat,
                                     const std::string& AFileName, TInputContextPtr& AContext) {
  // allocated owns raw until just before the open. An exception thrown while the format options or
  // forced decoders are set up therefore does not leak the context.
  AVFormatContext* raw = AV.avformat_alloc_context();
  if (!raw) return OpenFailure("avformat_alloc_context() failed", AVERROR(ENOMEM));
  TFormatContextPtr allocated(raw);
  TDictionary formatOpts = InputFormatOptions(AOptions, AFormat);
  ForceInputDecoders(AOptions, *raw);
  // The nonblocking flag and ReadInterrupt are set before the open, so they already apply to the
  // open itself.
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  raw->interrupt_callback = ReadInterrupt;

  const std::string libraryName = FFmpegFileName(AFileName);
  allocated.release(); // avformat_open_input frees it on failure
  // A device names the value it refuses only in its log lines: they lead
  // the message, whose code says no more than "Invalid argument".
  TLibAVErrorLines errors;
  // Blocking library reads in this file are bracketed by StartReadTimer and StopReadTimer. The
  // timer is stopped whether the call succeeds or fails.
  StartReadTimer();
  const int result = AV.avformat_open_input(&raw, libraryName.c_str(), AFormat, formatOpts.Ref());
  StopReadTimer();
  if (result < 0) {
    // The collected log lines are joined with CRLF and put in front of the library's error text.
    // LastFailure keeps the code and the cause found in those lines.
    std::string text;
    for (const std::string& line : errors.Lines())
      text += line + "\r\n";
    LastFailure = {TFailureKind::OpeningInput, result, AFileName, errors.Cause()};
    return OpenFailure(text + ErrorToString(AFileName, result), result);
  }
  // avformat_open_input leaves in formatOpts only the entries nothing consumed, and those are what
  // CheckOptionsUsed gets to see.
  AContext.reset(raw);
  CheckOptionsUsed(formatOpts.Get());
  return 0;
}

TDictionary TTranscodeTask::InputFormatOptions(TOptionsContext& AOptions,
                                               const AVInputFormat* AFormat) {
  // What the format takes from the input's own options.
  TDictionary formatOpts;
  // Start from the group's own format options, then add the per-stream options that an input
  // format reads as format options.
  AV.av_dict_copy(formatOpts.Ref(), AOptions.Group->FormatOpts.Get(), 0);
  if (const int* rate = LastGiven(AOptions.AudioSampleRates))
    formatOpts.Set("sample_rate", std::to_string(*rate).c_str());
  // channels and framerate are passed only when the input format was named and its private class
  // has that option. sample_rate, video_size and pixel_format go in whenever they are given.
  if (const int* channels = LastGiven(AOptions.AudioChannels);
      channels && AOptions.Format && FormatHasOption(AFormat, "channels"))
    formatOpts.Set("channels", std::to_string(*channels).c_str());
  if (const std::string* rate = LastGiven(AOptions.FrameRates);
      rate && AOptions.Format && FormatHasOption(AFormat, "framerate"))
    formatOpts.Set("framerate", rate->c_str());
  if (const std::string* size = LastGiven(AOptions.FrameSizes))
    formatOpts.Set("video_size", size->c_str());
  if (const std::string* pixFmt = LastGiven(AOptions.FramePixFmts))
    formatOpts.Set("pixel_format", pixFmt->c_str());
  return formatOpts;
}

void TTranscodeTask::ForceInputDecoders(TOptionsContext& AOptions, AVFormatContext& AContext) {
  // Decoders named per media type are forced on the format.
  std::string videoCodec, audioCodec, subtitleCodec;
  // The letters select the video, audio and subtitle codec names. An empty result means none was
  // given for that type, and the format's own codec id stays.
  MatchPerTypeCodecName(AOptions, 'v', videoCodec);
  MatchPerTypeCodecName(AOptions, 'a', audioCodec);
  MatchPerTypeCodecName(AOptions, 's', subtitleCodec);
  if (!videoCodec.empty())
    AContext.video_codec_id = FindCodecByName(*this, videoCodec, AVMEDIA_TYPE_VIDEO, false)->id;
  if (!audioCodec.empty())
    AContext.audio_codec_id = FindCodecByName(*this, audioCodec, AVMEDIA_TYPE_AUDIO, false)->id;
  if (!subtitleCodec.empty())
    AContext.subtitle_codec_id =
        FindCodecByName(*this, subtitleCodec, AVMEDIA_TYPE_SUBTITLE, false)->id;
}

int TTranscodeTask::ProbeInput(TOptionsContext& AOptions, AVFormatContext* AContext,
                               const std::string& AFileName) {
  // ChooseDecoder runs for every stream before the probe, and its result is not kept here.
  // AddInputStreams calls it again when it builds the records.
  for (unsigned i = 0; i < AContext->nb_streams; ++i)
    ChooseDecoder(*this, AOptions, AContext, AContext->streams[i]);
  std::vector<TDictionary> probeOpts =
      FindStreamInfoOptions(*this, AContext, AOptions.Group->CodecOpts.Get());
  DoBeforeFindStreamInfo(AContext);
  // The probe takes an array of raw dictionary pointers, one per stream. An empty list passes
  // nullptr instead.
  std::vector<AVDictionary*> probeDicts;
  for (TDictionary& dict : probeOpts)
    probeDicts.push_back(dict.Get());
  StartReadTimer();
  const int result =
      AV.avformat_find_stream_info(AContext, probeDicts.empty() ? nullptr : probeDicts.data());
  StopReadTimer();
  // The probe may have replaced or emptied the dictionaries it was given.
  for (size_t i = 0; i < probeOpts.size(); ++i)
    *probeOpts[i].Ref() = probeDicts[i];
  // Only a failed probe stops the opening. Its code is returned, with the file name in the
  // message.
  if (result < 0)
    return OpenFailure(FormatText("%s: could not find codec parameters", AFileName.c_str()),
                       result);
  return 0;
}

int64_t TTranscodeTask::SeekInputStart(const TOptionsContext& AOptions, AVFormatContext* AContext,
                                       const std::string& AFileName) {
  // Times are in AV_TIME_BASE units. The container's start time is added so that -ss counts from
  // the file's first timestamp: -ss 5 on a file starting at 1.4 s gives 6,400,000.
  int64_t timestamp = AOptions.StartTime;
  if (AContext->start_time != AV_NOPTS_VALUE) timestamp += AContext->start_time;
  // Without -ss no seek is made, but the container's start is still returned. AddInputFile
  // subtracts it so that timestamps begin near 0.
  if (AOptions.StartTime == 0) return timestamp;
  StartReadTimer();
  // A minimum of INT64_MIN and a maximum of timestamp let the demuxer land at or before the
  // target, never after it. A failed seek only warns, and reading goes on from where the input is.
  const int seek = AV.avformat_seek_file(AContext, -1, INT64_MIN, timestamp, timestamp, 0);
  StopReadTimer();
  if (seek < 0)
    FFLogger().LogFmt(this, TLogLevel::llWarning, "%s: could not seek to position %0.3f",
                      AFileName.c_str(), static_cast<double>(timestamp) / AV_TIME_BASE);
  return timestamp;
}

int TTranscodeTask::AddInputFile(TOptionsContext& AOptions, TInputContextPtr AContext,
                                 int64_t AStartTimestamp, const std::string& AFileName) {
  const int fileIndex = static_cast<int>(InputFiles.size());
  const size_t streamsBefore = InputStreams.size();
  // AddInputStreams may throw part way through. The records it had already appended are dropped
  // before the exception goes on, so InputStreams holds only streams of recorded files.
  try {
    AddInputStreams(AOptions, AContext.get(), fileIndex);
  } catch (...) {
    InputStreams.resize(streamsBefore); // no half-built input stays behind
    throw;
  }
  AV.av_dump_format(AContext.get(), fileIndex, AFileName.c_str(), 0);

  // The longest input is measured from the -ss point: a 60 s input with -ss 10 counts as 50 s. An
  // unknown duration is left out.
  if (AContext->duration != AV_NOPTS_VALUE &&
      AContext->duration - AOptions.StartTime > LongestInputDuration)
    LongestInputDuration = AContext->duration - AOptions.StartTime;

  auto file = std::make_unique<TInputFile>();
  // This holds only because AddInputStreams appended exactly one record per stream of this
  // context.
  file->FirstStreamIndex = static_cast<int>(InputStreams.size() - AContext->nb_streams);
  file->StreamCount = static_cast<int>(AContext->nb_streams);
  file->RateEmu = AOptions.RateEmu;
  // With CopyTs, timestamps keep their values apart from -itsoffset. Otherwise the start from
  // SeekInputStart is subtracted, so with no -itsoffset a start of 6,400,000 gives a TsOffset of
  // -6,400,000.
  file->TsOffset = AOptions.InputTsOffset - (CopyTs ? 0 : AStartTimestamp);
  file->RealTime = IsRealTimeFormat(AContext->iformat);
  // The context is reached through opened once AContext has been moved into the record.
  AVFormatContext* opened = AContext.get();
  file->Context = std::move(AContext);
  InputFiles.push_back(std::move(file));
  DumpAttachments(AOptions, opened, fileIndex);
  return fileIndex;
}

void TTranscodeTask::DumpAttachments(TOptionsContext& AOptions, AVFormatContext* AContext,
                                     int AFileIndex) {
  // Each -dump_attachment option is tried on every stream, so a stream matched by two options is
  // saved twice. A malformed specifier ends in StreamSpecifierFatal.
  for (const TSpecifierOpt<std::string>& dump : AOptions.DumpAttachment)
    for (unsigned i = 0; i < AContext->nb_streams; ++i) {
      const int match = CheckStreamSpecifier(AContext, AContext->streams[i], dump.Specifier);
      if (match < 0) StreamSpecifierFatal(*this, match);
      if (match > 0) SaveAttachment(*this, AContext->streams[i], AFileIndex, dump.Value);
    }
}

void TTranscodeTask::AddInputStreams(TOptionsContext& AOptions, AVFormatContext* AContext,
                                     int AFileIndex) {
  for (unsigned i = 0; i < AContext->nb_streams; ++i) {
    AVStream* stream = AContext->streams[i];
    auto ist = std::make_unique<TInputStream>();
    ist->FileIndex = AFileIndex;
    ist->Stream = stream;
    // Every stream starts fully discarded in the demuxer.
    stream->discard = AVDISCARD_ALL;
    MatchPerStreamOption(*this, AOptions.TsScale, AContext, stream, ist->TsScale);

    std::string tag;
    // A codec tag given for this stream replaces the container's, before the decoder is chosen and
    // its context is filled from codecpar.
    MatchPerStreamOption(*this, AOptions.CodecTags, AContext, stream, tag);
    if (!tag.empty()) stream->codecpar->codec_tag = ParseCodecTag(tag);

    ist->Decoder = ChooseDecoder(*this, AOptions, AContext, stream);
    ist->DecoderOpts = FilterCodecOptions(*this, AOptions.Group->CodecOpts.Get(),
                                          stream->codecpar->codec_id, AContext, stream,
                                          ist->Decoder);
    MatchPerStreamOption(*this, AOptions.ReinitFilters, AContext, stream, ist->ReinitFilters);

    // The decoder context gets the stream's parameters and, as pkt_timebase, the stream's time
    // base. A failed allocation or copy is fatal.
    ist->DecoderContext.reset(AV.avcodec_alloc_context3(ist->Decoder));
    if (!ist->DecoderContext) FatalError("Error allocating the decoder context.");
    const int copied = AV.avcodec_parameters_to_context(ist->DecoderContext.get(), stream->codecpar);
    if (copied < 0) FatalError(ErrorToString("Error initializing the decoder context", copied));
    ist->DecoderContext->pkt_timebase = stream->time_base;
    AVCodecContext* dec = ist->DecoderContext.get();

    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
      ist->ResampleWidth = dec->width;
      ist->ResampleHeight = dec->height;
      ist->ResamplePixFmt = dec->pix_fmt;
      std::string rate;
      MatchPerStreamOption(*this, AOptions.FrameRates, AContext, stream, rate);
      // A rate for this stream must parse, as 25 or 30000/1001 do, or the task stops fatally. An
      // empty value leaves FrameRate as it was.
      if (!rate.empty() && AV.av_parse_video_rate(&ist->FrameRate, rate.c_str()) < 0)
        FatalErrorFmt("Error parsing framerate %s.", rate.c_str());
      MatchPerStreamOption(*this, AOptions.TopFieldFirst, AContext, stream, ist->TopFieldFirst);
      break;
    }
    case AVMEDIA_TYPE_AUDIO:
      MatchPerStreamOption(*this, AOptions.GuessLayoutMax, AContext, stream, ist->GuessLayoutMax);
      // GuessLayoutMax is matched first because the layout guess for this stream is given it.
      GuessInputChannelLayout(this, dec->ch_layout, ist->GuessLayoutMax, AFileIndex,
                              stream->index);
      ist->ResampleSampleFmt = dec->sample_fmt;
      ist->ResampleSampleRate = dec->sample_rate;
      ist->ResampleChannels = dec->ch_layout.nb_channels;
      // Only a native-order layout has a bit mask, so any other order records 0. The channel count
      // comes from nb_channels either way.
      ist->ResampleChannelLayout =
          dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? dec->ch_layout.u.mask : 0;
      break;
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_SUBTITLE:
      // Data streams take the same fix-duration option as subtitles.
      MatchPerStreamOption(*this, AOptions.FixSubDuration, AContext, stream, ist->FixSubDuration);
      break;
    case AVMEDIA_TYPE_ATTACHMENT:
    case AVMEDIA_TYPE_UNKNOWN:
      break;
    default:
      // Any media type outside the listed ones stops the task.
      FatalError("Never occur");
    }
    InputStreams.push_back(std::move(ist));
  }
}
