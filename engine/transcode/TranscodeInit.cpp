// Start-up of a run: every output stream gets its parameters
// (OutputParameters.cpp), the encoders and decoders open, the headers are
// written and the stream mapping is printed. A start that fails, however it
// fails, leaves no file it created.
#include "TranscodeTask.h"

#include "SoundTail.h"

#include "FFErrors.h"
#include "FFLog.h"
#include "FFText.h"
#include "LibAVLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* const kCheckLog =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

// Removes the files the outputs created unless the run started: such a file
// holds at most part of a header, which no player reads.
class TUnstartedFiles {
public:
  // Keeps a reference to the task's output list, not a copy. The guard lives on TranscodeInit's
  // stack, so its destructor runs on every return path, including early failures.
  explicit TUnstartedFiles(std::vector<std::unique_ptr<TOutputFile>>& AFiles) : FFiles(AFiles) {}
  ~TUnstartedFiles();
  TUnstartedFiles(const TUnstartedFiles&) = delete;
  TUnstartedFiles& operator=(const TUnstartedFiles&) = delete;
  // TranscodeInit calls this only when the result is non-negative and no error text was set. After
  // that the destructor removes nothing.
  void Started() { FStarted = true; }

private:
  std::vector<std::unique_ptr<TOutputFile>>& FFiles;
  bool FStarted = false;
};

// A file is removed only if the task created it, its header was never written and it has a muxer.
// For formats that use a file (no AVFMT_NOFILE), the I/O context is closed first so the handle is
// released before the name is removed. CreatedFile is then cleared so later code sees the file as
// not the task's own.
TUnstartedFiles::~TUnstartedFiles() {
  if (FStarted) return;
  for (auto& file : FFiles) {
    if (!file->CreatedFile || file->HeaderWritten || !file->Context) continue;
    if (file->Context->oformat && !(file->Context->oformat->flags & AVFMT_NOFILE))
      AV.avio_closep(&file->Context->pb);
    // The result of std::remove is ignored: a file that cannot be removed simply stays.
    std::remove(file->FileName.c_str());
    file->CreatedFile = false;
  }
}

} // namespace

// SourceIndex is -1 for a stream fed by a complex graph, which gives null here. Any other value is
// used unchecked as an index into InputStreams.
TInputStream* TTranscodeTask::GetInputStream(const TOutputStream& AOst) const {
  return AOst.SourceIndex >= 0 ? InputStreams[static_cast<size_t>(AOst.SourceIndex)].get()
                               : nullptr;
}

// The order is rate-emulation clocks, the stream check, complex graph configuration, output
// parameters with encoders and decoders, program discards, and finally headers. The two early
// returns report through StartFailure themselves, and the guard still removes any files already
// created.
int TTranscodeTask::TranscodeInit() {
  TUnstartedFiles unstarted(OutputFiles);
  StartRateEmulation();
  if (const int result = CheckOutputsHaveStreams(); result < 0) return result;
  if (const int result = ConfigureBoundGraphs(); result < 0) return result;
  std::string error;
  int result = InitStreams(error);
  // InitStreams can set error text while returning a non-negative code. Such a start then fails
  // with AVERROR(EINVAL). For example, text with result 0 gives StartFailure(text,
  // AVERROR(EINVAL)).
  if (result >= 0 && error.empty()) {
    DiscardUnusedPrograms();
    result = WriteHeaders(error);
  }
  // The mapping is printed whether or not the start succeeded, so the log shows what was being set
  // up when it failed.
  DumpStreamMapping();
  // The run's error is the text that names the cause, not a pointer to a
  // log the user may have no view of.
  if (!error.empty()) return StartFailure(error, result < 0 ? result : AVERROR(EINVAL));
  if (result >= 0) unstarted.Started();
  return result;
}

// Stores the text as LastErrMsg, which RunTranscode uses as its exception text, and logs it at
// error level. It returns the code unchanged so callers can write return StartFailure(...).
int TTranscodeTask::StartFailure(const std::string& AText, int ACode) {
  LastErrMsg = AText;
  FFLogger().Log(this, TLogLevel::llError, AText);
  return ACode;
}

// For each rate-emulated file, every stream known at opening gets the current clock as its Start.
// Streams that appear after opening, beyond StreamCount, keep 0.
void TTranscodeTask::StartRateEmulation() {
  for (auto& file : InputFiles)
    if (file->RateEmu)
      for (int i = 0; i < file->StreamCount; ++i)
        InputStreams[static_cast<size_t>(file->FirstStreamIndex + i)]->Start =
            AV.av_gettime_relative();
}

// A file with no streams is rejected unless its format declares that it needs none
// (AVFMT_NOSTREAMS). The format is dumped first so the log shows that file. Only the first such
// file is reported.
int TTranscodeTask::CheckOutputsHaveStreams() {
  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    AVFormatContext* oc = OutputFiles[i]->Context.get();
    if (oc->nb_streams > 0 || (oc->oformat && (oc->oformat->flags & AVFMT_NOSTREAMS))) continue;
    AV.av_dump_format(oc, static_cast<int>(i), oc->url, 1);
    return StartFailure(
        FormatText("Output file #%d does not contain any stream", static_cast<int>(i)),
        AVERROR(EINVAL));
  }
  return 0;
}

// Only complex graphs that already have a graph object are configured here; simple graphs have an
// empty GraphDesc and are skipped. The error lines collect the library's log during configuration,
// and their cause goes into LastFailure alongside the code and description.
int TTranscodeTask::ConfigureBoundGraphs() {
  // Complex graphs had their outputs bound when the outputs opened.
  for (auto& graph : FilterGraphs) {
    if (!graph->Graph || graph->GraphDesc.empty()) continue;
    TLibAVErrorLines errors;
    if (const int result = AV.avfilter_graph_config(graph->Graph.get(), nullptr); result < 0) {
      LastFailure = {TFailureKind::FilterGraph, result, graph->GraphDesc, errors.Cause()};
      return StartFailure(
          errors.WithCause(ErrorToString(
              "Error configuring the filter graph \"" + graph->GraphDesc + "\"", result)),
          result);
    }
  }
  return 0;
}

// Every output stream gets its parameters before any encoder opens, and decoders open last. Any
// negative result stops the sequence. Error text set by the parameter step stops it before the
// encoders, returning whatever that step returned.
int TTranscodeTask::InitStreams(std::string& AError) {
  int result = 0;
  for (auto& ost : OutputStreams)
    if ((result = InitOutputStream(*ost, AError)) < 0) return result;
  if (!AError.empty()) return result;
  // Encoders: in a join only the first part's, which the others share.
  const size_t owners = JoinMode ? static_cast<size_t>(JoinedStreamCount) : OutputStreams.size();
  for (size_t i = 0; i < owners && result >= 0; ++i)
    result = OpenEncoder(*OutputStreams[i], AError);
  if (result < 0 || !AError.empty()) return result;
  for (auto& ist : InputStreams)
    if ((result = InitInputStream(*ist, AError)) < 0) return result;
  return result;
}

// A program becomes AVDISCARD_ALL when every stream it lists is unused by the outputs. A program
// listing no streams also ends up discarded, because allDiscarded stays true. Program stream
// indices are local to the file, hence the FirstStreamIndex offset.
void TTranscodeTask::DiscardUnusedPrograms() {
  for (auto& file : InputFiles) {
    AVFormatContext* ic = file->Context.get();
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
      AVProgram* program = ic->programs[p];
      bool allDiscarded = true;
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
        if (!InputStreams[static_cast<size_t>(file->FirstStreamIndex) + program->stream_index[k]]
                 ->Discard)
          allDiscarded = false;
      program->discard = allDiscarded ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    }
  }
}

bool TTranscodeTask::RecordsRealTime() const {
  for (const auto& file : InputFiles)
    if (file->RealTime) return true;
  return false;
}

// In a join only file 0 gets a header, because later parts share its muxer. The options are copied
// because avformat_write_header consumes the entries it uses. The timer brackets both the write
// and the start of a recording's flush, and the flush starts only after a successful header.
int TTranscodeTask::WriteHeaders(std::string& AError) {
  const size_t headers = JoinMode ? 1 : OutputFiles.size();
  for (size_t i = 0; i < headers; ++i) {
    TOutputFile& output = *OutputFiles[i];
    AVFormatContext* oc = output.Context.get();
    oc->interrupt_callback = WriteInterrupt;
    TDictionary options;
    AV.av_dict_copy(options.Ref(), output.Options.Get(), 0);
    const bool recording = RecordsRealTime();
    if (recording) AddRecordingMuxerOptions(*oc->oformat, options);
    TLibAVErrorLines errors;
    StartWriteTimer();
    const int result = AV.avformat_write_header(oc, options.Ref());
    if (result >= 0 && recording) output.Flush.Start(*oc, AV.av_gettime_relative());
    StopWriteTimer();
    // The library code goes into LastFailure and the text, but the caller receives
    // AVERROR(EINVAL). HeaderWritten stays false, so the guard can remove the file.
    if (result < 0) {
      LastFailure = {TFailureKind::Writing, result, output.FileName, errors.Cause()};
      AError = errors.WithCause(FormatText("Could not write header for output file #%d "
                                           "(incorrect codec parameters ?): %s",
                                           static_cast<int>(i), ErrorToString("", result).c_str()));
      return AVERROR(EINVAL);
    }
    output.HeaderWritten = true;
  }
  return 0;
}

int TTranscodeTask::OpenEncoder(TOutputStream& AOst, std::string& AError) {
  AVStream* st = AOst.Stream;
  // Stream copies only need their bitstream filters. Any other stream that is not encoded has
  // nothing to open and returns 0.
  if (!AOst.EncodingNeeded) {
    // The muxer reads a copy's parameters from the stream; nothing to open,
    // but its packets go through the bitstream filters too.
    return AOst.StreamCopy ? InitBitstreamFilters(AOst, AError) : 0;
  }
  AVCodecContext* enc = AOst.EncoderContext.get();
  TInputStream* ist = GetInputStream(AOst);
  if (ist && ist->DecoderContext->subtitle_header) {
    const int size = ist->DecoderContext->subtitle_header_size;
    // One extra zeroed byte is allocated so the copied header always ends in a zero byte.
    enc->subtitle_header = static_cast<uint8_t*>(AV.av_mallocz(static_cast<size_t>(size) + 1));
    if (!enc->subtitle_header) {
      AError = "av_malloc failed";
      return AVERROR(ENOMEM);
    }
    std::memcpy(enc->subtitle_header, ist->DecoderContext->subtitle_header,
                static_cast<size_t>(size));
    enc->subtitle_header_size = size;
  }
  TDictionary options;
  AV.av_dict_copy(options.Ref(), AOst.EncoderOpts.Get(), 0);
  // mjpeg is forced to one thread even if the user gave a thread count. Other encoders get "auto"
  // only when no count was given.
  if (std::strcmp(AOst.Encoder->name, "mjpeg") == 0)
    options.Set("threads", "1");
  else if (!options.Value("threads"))
    options.Set("threads", "auto");
  if (RecordsRealTime() && enc->codec_type == AVMEDIA_TYPE_VIDEO)
    AddRecordingEncoderOptions(*AOst.Encoder, enc->framerate, options);
  // Called with the final option set, just before the encoder opens.
  KeepEncoderSettings(AOst, options);
  TLibAVErrorLines errors;
  // avcodec_open2 removes the options it used. CheckOptionsUsed later reads what remains.
  int result = AV.avcodec_open2(enc, AOst.Encoder, options.Ref());
  if (result < 0) {
    if (result == AVERROR_EXPERIMENTAL) AbortExperimental();
    const std::string text =
        FormatText("Error while opening encoder for output stream #%d:%d (%s) "
                   "- maybe incorrect parameters such as bit_rate, rate, "
                   "width or height.",
                   AOst.FileIndex, AOst.Index, AV.av_get_media_type_string(enc->codec_type));
    // With the encoder's own line there is nothing more in the log to look for.
    AError = errors.Cause().empty() ? text + " " + kCheckLog : errors.WithCause(text);
    return result;
  }
  AOst.EncoderOpened = true;
  // Applies only to a filter-fed audio encoder with a fixed frame size. The sink is told to hand
  // over frames of exactly frame_size samples; for example, frame_size 1024 gives frames of 1024
  // samples each.
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO && AOst.Filter && AOst.Filter->Filter &&
      !(AOst.Encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
    AV.av_buffersink_set_frame_size(AOst.Filter->Filter, static_cast<unsigned>(enc->frame_size));
  AOst.SoundDelayToDrop = UnstatedSoundDelay(
      *enc, *AOst.Encoder, *OutputFiles[static_cast<size_t>(AOst.FileIndex)]->Context->oformat);
  CheckOptionsUsed(options.Get());
  // bit_rate is in bits per second, so 128 meant as 128 kbit/s triggers this warning. A value of 0
  // means unset and is skipped.
  if (enc->bit_rate && enc->bit_rate < 1000)
    FFLogger().Log(this, TLogLevel::llWarning,
                   "The bitrate parameter is set too low. It takes bits/s as argument, not "
                   "kbits/s");
  // ExtraSize accumulates the extradata bytes of every opened encoder.
  ExtraSize += enc->extradata_size;

  // The stream takes its parameters and time base from the opened encoder, so the muxer sees what
  // the encoder actually produces.
  if ((result = AV.avcodec_parameters_from_context(st->codecpar, enc)) < 0) {
    AError = ErrorToString("Error initializing the output stream codec parameters", result);
    return result;
  }
  st->time_base = enc->time_base;
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) st->avg_frame_rate = AOst.FrameRate;
  return InitBitstreamFilters(AOst, AError);
}

// The comma-separated list becomes one chain. Its input is the stream's current parameters: the
// encoder's just filled in, or a copy's. After init, the chain's output parameters replace the
// stream's, so the header describes the filtered packets. Each failure path frees the chain, and
// the shared pointer frees it otherwise. An empty list does nothing.
int TTranscodeTask::InitBitstreamFilters(TOutputStream& AOst, std::string& AError) {
  AVStream* st = AOst.Stream;
  int result = 0;
  if (!AOst.BitstreamFilters.empty()) {
    AVBSFContext* bsf = nullptr;
    if ((result = AV.av_bsf_list_parse_str(AOst.BitstreamFilters.c_str(), &bsf)) < 0 ||
        (result = AV.avcodec_parameters_copy(bsf->par_in, st->codecpar)) < 0) {
      AV.av_bsf_free(&bsf);
      AError =
          ErrorToString("Error initializing bitstream filter " + AOst.BitstreamFilters, result);
      return result;
    }
    bsf->time_base_in = st->time_base;
    if ((result = AV.av_bsf_init(bsf)) < 0) {
      AV.av_bsf_free(&bsf);
      AError =
          ErrorToString("Error initializing bitstream filter " + AOst.BitstreamFilters, result);
      return result;
    }
    AV.avcodec_parameters_copy(st->codecpar, bsf->par_out);
    AOst.BitstreamFilterChain.reset(bsf, [](AVBSFContext* b) { AV.av_bsf_free(&b); });
  }
  return 0;
}

int TTranscodeTask::InitInputStream(TInputStream& AIst, std::string& AError) {
  // Both next time stamps are reset for every input stream, including ones that are not decoded.
  AIst.NextPts = AIst.NextDts = AV_NOPTS_VALUE;
  if (!AIst.DecodingNeeded) return 0;
  if (!AIst.Decoder) {
    AError = FormatText("Decoder (codec %s) not found for input stream #%d:%d",
                        AV.avcodec_get_name(AIst.Stream->codecpar->codec_id), AIst.FileIndex,
                        AIst.Stream->index);
    return AVERROR(EINVAL);
  }
  AVCodecContext* dec = AIst.DecoderContext.get();
  // The frame pool is used only for video decoders that accept their own buffers
  // (AV_CODEC_CAP_DR1) when deinterlacing is off. It is installed before the decoder opens.
  if (AIst.Decoder->type == AVMEDIA_TYPE_VIDEO && (AIst.Decoder->capabilities & AV_CODEC_CAP_DR1) &&
      !DoDeinterlace) {
    AIst.Pool = std::make_unique<TFramePool>();
    AIst.Pool->Install(dec);
  }
  TDictionary options;
  AV.av_dict_copy(options.Ref(), AIst.DecoderOpts.Get(), 0);
  if (!options.Value("threads")) options.Set("threads", "auto");
  TLibAVErrorLines errors;
  const int result = AV.avcodec_open2(dec, AIst.Decoder, options.Ref());
  if (result < 0) {
    if (result == AVERROR_EXPERIMENTAL) AbortExperimental();
    AError = errors.WithCause(
        ErrorToString(FormatText("Error while opening decoder for input stream #%d:%d",
                                 AIst.FileIndex, AIst.Stream->index),
                      result));
    return result;
  }
  AIst.DecoderOpened = true;
  CheckOptionsUsed(options.Get());
  return 0;
}

void TTranscodeTask::DumpStreamMapping() {
  // In a join only the first file is dumped; std::min keeps this at zero when there are no
  // outputs.
  const size_t outputs = JoinMode ? std::min<size_t>(1, OutputFiles.size()) : OutputFiles.size();
  for (size_t i = 0; i < outputs; ++i) {
    AVFormatContext* oc = OutputFiles[i]->Context.get();
    AV.av_dump_format(oc, static_cast<int>(i), oc->url, 1);
  }
  FFLogger().Log(this, TLogLevel::llInfo, "Stream mapping:");
  // A graph number is added only when there is more than one graph, since with a single graph it
  // tells nothing.
  const bool severalGraphs = FilterGraphs.size() > 1;
  for (const auto& ist : InputStreams)
    for (const TInputFilter* filter : ist->Filters) {
      // Simple graphs are left out; their streams appear in the output lines below instead.
      if (filter->Graph->GraphDesc.empty()) continue;
      std::string line =
          FormatText("  Stream #%d:%d (%s) -> %s", ist->FileIndex, ist->Stream->index,
                     ist->Decoder ? ist->Decoder->name : "?", filter->Name.c_str());
      if (severalGraphs) line += FormatText(" (graph %d)", filter->Graph->Index);
      FFLogger().Log(this, TLogLevel::llInfo, line);
    }
  for (const auto& ost : OutputStreams) {
    std::string line;
    if (!ost->AttachmentFileName.empty()) {
      line = FormatText("  File %s -> Stream #%d:%d", ost->AttachmentFileName.c_str(),
                        ost->FileIndex, ost->Index);
    } else if (ost->Filter && !ost->Filter->Graph->GraphDesc.empty()) {
      line = "  " + ost->Filter->Name;
      if (severalGraphs) line += FormatText(" (graph %d)", ost->Filter->Graph->Index);
      line += FormatText(" -> Stream #%d:%d (%s)", ost->FileIndex, ost->Index,
                         ost->Encoder ? ost->Encoder->name : "?");
    } else if (const TInputStream* ist = GetInputStream(*ost)) {
      line = FormatText("  Stream #%d:%d -> #%d:%d", ist->FileIndex, ist->Stream->index,
                        ost->FileIndex, ost->Index);
      if (ost->SyncIst && ost->SyncIst != ist)
        line += FormatText(" [sync #%d:%d]", ost->SyncIst->FileIndex, ost->SyncIst->Stream->index);
      if (ost->StreamCopy)
        line += " (copy)";
      else
        line += FormatText(" (%s -> %s)", ist->Decoder ? ist->Decoder->name : "?",
                           ost->Encoder ? ost->Encoder->name : "?");
      line += FormatText(" (%s)", AV.av_get_media_type_string(ost->Stream->codecpar->codec_type));
    } else {
      continue;
    }
    FFLogger().Log(this, TLogLevel::llInfo, line);
  }
}
