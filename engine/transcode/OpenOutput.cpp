// Opening an output: its context, the streams it takes (chosen or mapped),
// attachments, times, the file itself, metadata and chapters; and the undo
// of an output that failed half way.
#include "TranscodeTask.h"

#include "FFErrors.h"
#include "FFLog.h"
#include "FFMetadata.h"
#include "FFOptions.h"
#include "FFStreamOptions.h"
#include "FFText.h"
#include "FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// What an output's opening changes in the task, so that a failure can put
// it back as it was.
class TOutputUndo {
public:
  // Taken before anything of the output exists: the counts of output files and streams, and each
  // input stream's discard state, so that the destructor can cut the task back to them.
  explicit TOutputUndo(TTranscodeTask& ATask)
      : FTask(ATask), FFiles(ATask.OutputFiles.size()), FStreams(ATask.OutputStreams.size()) {
    for (const auto& ist : ATask.InputStreams)
      FDiscard.emplace_back(ist->Discard, ist->Stream->discard);
  }
  // Unless Done was called, the destructor runs on every early return from OpenOutputFile and
  // undoes in a set order. Graph outputs go first, since they point at stream records about to be
  // destroyed. Then come the stream and file records, then the context, then the file on disk,
  // then the discard states.
  ~TOutputUndo() {
    if (FDone) return;
    // The graph outputs bound to a removed stream are bound to nothing.
    for (auto& graph : FTask.FilterGraphs)
      for (auto& output : graph->Outputs)
        for (size_t i = FStreams; i < FTask.OutputStreams.size(); ++i)
          if (output->Ost == FTask.OutputStreams[i].get()) output->Ost = nullptr;
    FTask.OutputStreams.resize(FStreams);
    // A removed record whose context has no other owner releases it at once. A context still held
    // elsewhere, as by Context below, lives until its last owner lets go, which closes the file
    // before DeleteFileIfEmpty looks at it.
    for (size_t i = FFiles; i < FTask.OutputFiles.size(); ++i)
      if (FTask.OutputFiles[i]->Context.use_count() == 1) FTask.OutputFiles[i]->Context.reset();
    FTask.OutputFiles.resize(FFiles);
    Context.reset(); // closes the file
    if (FCreatedFile) DeleteFileIfEmpty(FFileName);
    // Discard states are restored only for input streams that existed when the snapshot was taken.
    for (size_t i = 0; i < FDiscard.size() && i < FTask.InputStreams.size(); ++i) {
      FTask.InputStreams[i]->Discard = FDiscard[i].first;
      FTask.InputStreams[i]->Stream->discard = FDiscard[i].second;
    }
  }
  TOutputUndo(const TOutputUndo&) = delete;
  TOutputUndo& operator=(const TOutputUndo&) = delete;

  // This is called only when OpenOutputIO made a new file, so a failure never deletes a file that
  // was there before.
  void FileCreated(const std::string& AName) {
    FCreatedFile = true;
    FFileName = AName;
  }
  void Done() { FDone = true; }

  // The context being built, until the output record takes it.
  std::shared_ptr<AVFormatContext> Context;

private:
  TTranscodeTask& FTask;
  size_t FFiles, FStreams;
  std::vector<std::pair<bool, AVDiscard>> FDiscard;
  bool FCreatedFile = false;
  bool FDone = false;
  std::string FFileName;
};

} // namespace

int TTranscodeTask::OpenOutputFile(TOptionsContext& AOptions, const std::string& AOptionText,
                                   bool AJoin, const std::string& AFileName,
                                   const std::string& APresets) {
  int result = ParseOptions(AOptions, AOptionText, AFileName, APresets);
  if (result < 0) return result;
  // A length of 0 or less records nothing: the output would end before its
  // first picture and still look finished. Refused before anything is made.
  if (AOptions.RecordingTime != INT64_MAX && AOptions.RecordingTime <= 0)
    return RefuseRecordingTime(AOptions.RecordingTime);
  // A task may hold only one joined output. A second output after a join is refused, and so is a
  // join asked for once another output exists and several inputs are open.
  if (JoinMode || (AJoin && InputFiles.size() > 1 && !OutputFiles.empty()))
    return OpenFailure("Cannot join more than one output file.", -1);
  // With a single input there is nothing to join, and the output opens as a plain one.
  const bool join = AJoin && InputFiles.size() > 1;

  // undo is made before the first change to the output records, so each negative return below
  // rolls the task back.
  TOutputUndo undo(*this);
  if (ConfigureComplexFilterGraphs() < 0) return OpenFailure("Error configuring filters.", -1);
  const std::string libraryName = FFmpegFileName(AFileName);
  if ((result = CreateOutputContext(AOptions, AFileName, libraryName, undo.Context)) < 0)
    return result;
  AVFormatContext* context = undo.Context.get();
  // LongestOutputDuration grows to the largest -t among the outputs. An unset -t (INT64_MAX)
  // leaves it alone.
  if (AOptions.RecordingTime != INT64_MAX && AOptions.RecordingTime > LongestOutputDuration)
    LongestOutputDuration = AOptions.RecordingTime;

  // graphTypes records which media types the unlabelled graph outputs already feed into this
  // output, for ChooseStreams to take into account.
  bool graphTypes[AVMEDIA_TYPE_NB] = {};
  BindUnlabelledGraphOutputs(AOptions, context, graphTypes);
  if ((result = ChooseStreams(AOptions, context, join, graphTypes)) < 0) return result;
  if ((result = AddAttachments(AOptions, context)) < 0) return result;
  if ((result = SetCopiedStreamFlags(AOptions, context)) < 0) return result;
  // The stop time is resolved before AddOutputFile copies RecordingTime into the record.
  ResolveStopTime(AOptions);

  // The record is added before the I/O opens because OpenOutputIO sizes a real-time recording from
  // the streams starting at its FirstStreamIndex.
  TOutputFile& output = AddOutputFile(AOptions, undo.Context, AFileName);
  if ((result = OpenOutputIO(output, AFileName, libraryName)) < 0) return result;
  // libraryName, not AFileName, is the name that was opened, so it is the one the undo deletes.
  if (output.CreatedFile) undo.FileCreated(libraryName);
  SetMuxTimes(AOptions, output);
  if ((result = ApplyMetadata(AOptions, output)) < 0) return result;

  // This output's index is taken before a join appends its part records, so the caller gets the
  // first part's index.
  const int index = static_cast<int>(OutputFiles.size()) - 1;
  if (join) {
    if (JoinInputs(AOptions) < 0) {
      // JoinInputs removed every output; nothing of this one is left either.
      undo.Done();
      return -1;
    }
    JoinMode = true;
  }
  undo.Done();
  return index;
}

int TTranscodeTask::RefuseRecordingTime(int64_t ARecordingTime) {
  // The length is printed in seconds, with trailing zeros and then a bare point removed. -500000
  // becomes -0.500000 and then -0.5, while 0 becomes 0.000000, then 0., then 0.
  std::string seconds = FixedText(static_cast<double>(ARecordingTime) / AV_TIME_BASE, 6);
  while (seconds.back() == '0')
    seconds.pop_back();
  if (seconds.back() == '.') seconds.pop_back();
  return OpenFailure("Invalid recording time " + seconds +
                         " s for option \"t\": a recording must last more than 0 seconds.",
                     -1);
}

int TTranscodeTask::CreateOutputContext(const TOptionsContext& AOptions,
                                        const std::string& AFileName,
                                        const std::string& ALibraryName,
                                        std::shared_ptr<AVFormatContext>& AContext) {
  AVFormatContext* raw = nullptr;
  // With no -f, the library picks the muxer from the file name. A success that still returns no
  // context is reported as ENOMEM.
  const int result = AV.avformat_alloc_output_context2(
      &raw, nullptr, AOptions.Format ? AOptions.Format->c_str() : nullptr, ALibraryName.c_str());
  if (result < 0 || !raw) {
    LastFailure = {TFailureKind::OpeningOutput, result < 0 ? result : AVERROR(ENOMEM), AFileName};
    return OpenFailure(ErrorToString(AFileName, LastFailure.Code), -1);
  }
  // The context is shared from here on so that joined part records can hold the same muxer.
  // TOutputContextFree runs when its last owner drops it.
  AContext.reset(raw, TOutputContextFree());
  raw->interrupt_callback = WriteInterrupt;
  return 0;
}

void TTranscodeTask::BindUnlabelledGraphOutputs(TOptionsContext& AOptions,
                                                AVFormatContext* AContext,
                                                bool AGraphTypes[AVMEDIA_TYPE_NB]) {
  // Outputs of complex graphs without a label go to the first output.
  for (auto& graph : FilterGraphs)
    for (auto& output : graph->Outputs) {
      // Only graph outputs that still have an OutTmp and carry no label are bound here.
      if (!output->OutTmp || output->OutTmp->name) continue;
      const AVMediaType type =
          AV.avfilter_pad_get_type(output->OutTmp->filter_ctx->output_pads, output->OutTmp->pad_idx);
      // The pad type is range-checked, so a type outside the array is not recorded.
      if (type >= 0 && type < AVMEDIA_TYPE_NB) AGraphTypes[type] = true;
      InitOutputFilter(*output, AOptions, AContext);
    }
}

int TTranscodeTask::SetCopiedStreamFlags(TOptionsContext& AOptions, AVFormatContext* AContext) {
  // This output's streams are the last nb_streams records, appended while the output was being
  // built.
  for (size_t i = OutputStreams.size() - AContext->nb_streams; i < OutputStreams.size(); ++i) {
    TOutputStream& ost = *OutputStreams[i];
    if (!ost.StreamCopy) continue;
    std::string flags;
    const AVDictionaryEntry* entry = nullptr;
    // Every flags entry is visited, plain or with a :specifier suffix, and a later match replaces
    // an earlier one. With flags=a set before flags:v=b, a video stream gets b.
    while ((entry = AV.av_dict_get(AOptions.Group->CodecOpts.Get(), "flags", entry,
                                   AV_DICT_IGNORE_SUFFIX))) {
      const char* colon = std::strchr(entry->key, ':');
      if (!colon || CheckStreamSpecifier(AContext, ost.Stream, colon + 1) > 0) flags = entry->value;
    }
    // A copied stream still gets its flags set on its encoder context. A value that av_opt_set
    // rejects stops the opening.
    if (!flags.empty() &&
        AV.av_opt_set(ost.EncoderContext.get(), "flags", flags.c_str(), AV_OPT_SEARCH_CHILDREN) < 0)
      return OpenFailure("failed to set flags", -1);
  }
  return 0;
}

void TTranscodeTask::ResolveStopTime(TOptionsContext& AOptions) {
  // -t wins and -to is dropped. Otherwise -to becomes a length from -ss, so -ss 10 -to 25 gives 15
  // s. A -to that is not after -ss leaves the length unset.
  if (AOptions.StopTime != INT64_MAX && AOptions.RecordingTime != INT64_MAX) {
    AOptions.StopTime = INT64_MAX;
    FFLogger().Log(this, TLogLevel::llWarning, "-t and -to cannot be used together; using -t.");
  } else if (AOptions.StopTime != INT64_MAX) {
    if (AOptions.StopTime > AOptions.StartTime)
      AOptions.RecordingTime = AOptions.StopTime - AOptions.StartTime;
    else
      FFLogger().Log(this, TLogLevel::llWarning, "-to value smaller than -ss; ignoring -to.");
  }
}

TOutputFile& TTranscodeTask::AddOutputFile(TOptionsContext& AOptions,
                                           const std::shared_ptr<AVFormatContext>& AContext,
                                           const std::string& AFileName) {
  auto file = std::make_unique<TOutputFile>();
  file->Context = AContext;
  file->FileName = AFileName;
  // This relies on every stream of this context, attachments included, having been appended to
  // OutputStreams last.
  file->FirstStreamIndex = static_cast<int>(OutputStreams.size() - AContext->nb_streams);
  file->RecordingTime = AOptions.RecordingTime;
  file->StartTime = AOptions.StartTime;
  file->LimitFileSize = static_cast<uint64_t>(AOptions.LimitFileSize);
  file->Shortest = AOptions.Shortest;
  AV.av_dict_copy(file->Options.Ref(), AOptions.Group->FormatOpts.Get(), 0);
  // With -t, the muxer's duration is set to it in advance.
  if (AOptions.RecordingTime != INT64_MAX) AContext->duration = AOptions.RecordingTime;
  OutputFiles.push_back(std::move(file));
  // The reference stays valid while the record is in OutputFiles, because the vector holds
  // pointers to the records and not the records themselves.
  return *OutputFiles.back();
}

int TTranscodeTask::OpenOutputIO(TOutputFile& AOutput, const std::string& AFileName,
                                 const std::string& ALibraryName) {
  AVFormatContext* context = AOutput.Context.get();
  // A muxer that writes numbered files needs a name with a number pattern. A name without one is
  // refused as EINVAL.
  if ((context->oformat->flags & AVFMT_NEEDNUMBER) &&
      !AV.av_filename_number_test(ALibraryName.c_str()))
    return OpenFailure(ErrorToString(AFileName, AVERROR(EINVAL)), -1);
  // A muxer that does its own I/O gets no file here, and CreatedFile stays false.
  if (context->oformat->flags & AVFMT_NOFILE) return 0;
  // Whether the file existed is checked before the open creates it, so the undo may delete only a
  // file this call made.
  struct stat before {};
  const bool existed = stat(ALibraryName.c_str(), &before) == 0;
  const char* protocol = AV.avio_find_protocol_name(ALibraryName.c_str());
  int result = 0;
  // Only a real-time recording on the local file protocol goes through TRecordingFile, with any
  // file: prefix stripped and an estimate of one second's bytes. Every other target opens with
  // avio_open2, the output's options and WriteInterrupt.
  if (RecordsRealTime() && protocol && std::strcmp(protocol, "file") == 0) {
    // A recording on the local disk, beside room for its end.
    const std::string path = ALibraryName.rfind("file:", 0) == 0 ? ALibraryName.substr(5)
                                                                  : ALibraryName;
    result = TRecordingFile::Open(path, FirstBytesASecond(AOutput), AOutput.Disk);
    if (result >= 0) context->pb = AOutput.Disk->IO();
  } else {
    StartWriteTimer();
    result = AV.avio_open2(&context->pb, ALibraryName.c_str(), AVIO_FLAG_WRITE, &WriteInterrupt,
                           AOutput.Options.Ref());
    StopWriteTimer();
  }
  if (result < 0) {
    LastFailure = {TFailureKind::OpeningOutput, result, AFileName};
    return OpenFailure(ErrorToString(AFileName, result), -1);
  }
  if (!existed) AOutput.CreatedFile = true;
  return 0;
}

int64_t TTranscodeTask::FirstBytesASecond(const TOutputFile& AOutput) const {
  // Before the recording is measured: two 32-bit pictures of each picture
  // stream, which a compressed second of a screen rarely exceeds, and the
  // sound as samples.
  int64_t bytes = 0;
  // The loop runs from the output's FirstStreamIndex to the end of OutputStreams. A 1920x1080
  // picture stream adds 2 * 4 * 1920 * 1080 = 16,588,800 bytes, using the source's size where the
  // encoder has none. Sound at 48 kHz stereo adds 4 * 48000 * 2 = 384,000. Sound without a source
  // adds nothing, and a stream without an encoder context is skipped.
  for (size_t i = static_cast<size_t>(AOutput.FirstStreamIndex); i < OutputStreams.size(); ++i) {
    const TOutputStream& ost = *OutputStreams[i];
    const AVCodecContext* enc = ost.EncoderContext.get();
    const TInputStream* ist = GetInputStream(ost);
    const AVCodecParameters* source = ist ? ist->Stream->codecpar : nullptr;
    if (!enc) continue;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      const int64_t width = enc->width ? enc->width : source ? source->width : 0;
      const int64_t height = enc->height ? enc->height : source ? source->height : 0;
      bytes += 2 * 4 * width * height;
    } else if (enc->codec_type == AVMEDIA_TYPE_AUDIO && source) {
      bytes += int64_t{4} * source->sample_rate * std::max(source->ch_layout.nb_channels, 1);
    }
  }
  return bytes;
}

void TTranscodeTask::SetMuxTimes(const TOptionsContext& AOptions, TOutputFile& AOutput) {
  // Times given in seconds are stored in AV_TIME_BASE units: a preload of 0.5 becomes 500000, and
  // a max delay of 0.7 becomes 700000. A preload of 0 adds no option.
  if (AOptions.MuxPreload != 0)
    AOutput.Options.Set("preload",
                        std::to_string(std::lround(AOptions.MuxPreload * AV_TIME_BASE)).c_str());
  AOutput.Context->max_delay = static_cast<int>(AOptions.MuxMaxDelay * AV_TIME_BASE);
  // avi places its pictures by their count: it writes the first one first
  // and an empty chunk for every slot its time stamps skip. A sound that
  // starts before 0 (an encoder's delay) would have the libraries move
  // every stream by that much, which the pictures' time base of a frame
  // rounds to a whole frame: the second picture, and every one after it,
  // would stand a slot late. avi counts its sound in bytes, to which a time
  // before 0 does no harm.
  if (std::strcmp(AOutput.Context->oformat->name, "avi") == 0 &&
      !AOutput.Options.Value("avoid_negative_ts"))
    AOutput.Options.Set("avoid_negative_ts", "disabled");
}

int TTranscodeTask::AddAttachments(TOptionsContext& AOptions, AVFormatContext* AContext) {
  for (const std::string& name : AOptions.Attachments) {
    // Each failure sets LastErrMsg with the attachment's name, logs it as fatal and returns -1.
    // The stream is created only after the whole file has been read.
    auto fail = [&](const char* AFormat) {
      LastErrMsg = FormatText(AFormat, name.c_str());
      FFLogger().Log(this, TLogLevel::llFatal, LastErrMsg);
      return -1;
    };
    AVIOContext* raw = nullptr;
    StartReadTimer();
    const int opened = AV.avio_open2(&raw, name.c_str(), AVIO_FLAG_READ, &ReadInterrupt, nullptr);
    StopReadTimer();
    if (opened < 0) return fail("Could not open attachment file %s.");
    TAVIOOutput in(raw);
    // The size must be positive and, with the padding added, still fit in an int, since
    // extradata_size is an int. The buffer carries AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past
    // the data.
    const int64_t size = AV.avio_size(raw);
    if (size <= 0) return fail("Could not get size of the attachment %s.");
    if (size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
      return fail("Attachment %s too large to fit into memory.");
    auto* data = static_cast<uint8_t*>(AV.av_mallocz(static_cast<size_t>(size) +
                                                     AV_INPUT_BUFFER_PADDING_SIZE));
    if (!data) return fail("Attachment %s too large to fit into memory.");
    StartReadTimer();
    const int read = AV.avio_read(raw, data, static_cast<int>(size));
    StopReadTimer();
    // A short read frees the buffer here, because nothing else owns it yet.
    if (read != size) {
      AV.av_free(data);
      return fail("Could not open attachment file %s.");
    }
    // From here the buffer belongs to the stream's parameters as extradata, and the stream is
    // marked Finished at once.
    TOutputStream& ost = NewOutputStream(AOptions, AContext, AVMEDIA_TYPE_ATTACHMENT, -1);
    ost.StreamCopy = false;
    ost.Finished = true;
    ost.AttachmentFileName = name;
    AVCodecParameters* par = ost.Stream->codecpar;
    par->extradata = data;
    par->extradata_size = static_cast<int>(size);
    // Only the part after the last '/' names the attachment: fonts/a.ttf gives a.ttf. A filename
    // tag that is already set is kept.
    const size_t slash = name.find_last_of('/');
    AV.av_dict_set(&ost.Stream->metadata, "filename",
                   slash == std::string::npos ? name.c_str() : name.c_str() + slash + 1,
                   AV_DICT_DONT_OVERWRITE);
  }
  return 0;
}

int TTranscodeTask::ApplyMetadata(TOptionsContext& AOptions, TOutputFile& AOutput) {
  AVFormatContext* context = AOutput.Context.get();
  auto fail = [this](const std::string& AText) {
    LastErrMsg = AText;
    FFLogger().Log(this, TLogLevel::llFatal, AText);
    return -1;
  };

  // Each map's value holds an input index, optionally followed by one separator and that input's
  // specifier: "1:s:0" gives index 1 and "s:0". A negative index passes no input context.
  for (const TSpecifierOpt<std::string>& map : AOptions.MetadataMap) {
    char* rest = nullptr;
    const long inputIndex = std::strtol(map.Value.c_str(), &rest, 0);
    if (inputIndex >= static_cast<long>(InputFiles.size()))
      return fail(FormatText("Invalid input file index %ld while processing metadata maps",
                             inputIndex));
    AVFormatContext* input =
        inputIndex >= 0 ? InputFiles[static_cast<size_t>(inputIndex)]->Context.get() : nullptr;
    if (CopyMetadata(*this, map.Specifier, *rest ? rest + 1 : rest, AOptions, input, context) < 0)
      return -1;
  }

  int chapters = AOptions.ChaptersInputFile;
  // INT_MAX means no chapter source was given, so the first input that has chapters is used, and
  // with none nothing is copied. A given index past the inputs is refused.
  if (chapters >= static_cast<int>(InputFiles.size()) && chapters != INT_MAX)
    return fail(FormatText("Invalid input file index %d in chapter mapping.", chapters));
  if (chapters == INT_MAX) {
    chapters = -1;
    for (size_t i = 0; i < InputFiles.size(); ++i)
      if (InputFiles[i]->Context->nb_chapters) {
        chapters = static_cast<int>(i);
        break;
      }
  }
  // Chapter metadata is copied with the chapters unless chapter metadata is mapped by hand.
  if (chapters >= 0 &&
      CopyChapters(*InputFiles[static_cast<size_t>(chapters)], AOutput,
                   !AOptions.MetadataChaptersManual) < 0)
    return fail("Could not copy the chapters.");

  // Global metadata comes from the first input without replacing what a map already set. duration
  // is dropped when -t cuts the output, and creation_time is always dropped.
  if (!AOptions.MetadataGlobalManual && !InputFiles.empty()) {
    AV.av_dict_copy(&context->metadata, InputFiles[0]->Context->metadata, AV_DICT_DONT_OVERWRITE);
    if (AOutput.RecordingTime != INT64_MAX) AV.av_dict_set(&context->metadata, "duration", nullptr, 0);
    AV.av_dict_set(&context->metadata, "creation_time", nullptr, 0);
  }
  // Streams with a negative SourceIndex have no input to copy from and are skipped. Copied entries
  // never replace existing ones.
  if (!AOptions.MetadataStreamsManual)
    for (size_t i = static_cast<size_t>(AOutput.FirstStreamIndex); i < OutputStreams.size(); ++i) {
      TOutputStream& ost = *OutputStreams[i];
      if (ost.SourceIndex < 0) continue;
      AV.av_dict_copy(&ost.Stream->metadata,
                      InputStreams[static_cast<size_t>(ost.SourceIndex)]->Stream->metadata,
                      AV_DICT_DONT_OVERWRITE);
    }

  // Explicit -metadata entries run last, so they override anything copied above. An empty value
  // passes nullptr, which deletes the key.
  for (const TSpecifierOpt<std::string>& entry : AOptions.Metadata) {
    const size_t equals = entry.Value.find('=');
    if (equals == std::string::npos)
      return fail(FormatText("No \"=\" character in metadata string %s.", entry.Value.c_str()));
    const std::string key = entry.Value.substr(0, equals);
    const std::string value = entry.Value.substr(equals + 1);
    const char* text = value.empty() ? nullptr : value.c_str();
    char type = 'g';
    std::string streamSpec;
    int index = 0;
    // The specifier picks the target: g (the default) for the file, s for the streams matching
    // streamSpec, and c for one chapter by index. Any other type is refused.
    if (ParseMetadataSpec(*this, entry.Specifier, type, streamSpec, index) < 0) return -1;
    if (type == 's') {
      for (unsigned i = 0; i < context->nb_streams; ++i) {
        const int match = CheckStreamSpecifier(context, context->streams[i], streamSpec);
        if (match < 0) return fail(ErrorToString("check_stream_specifier", match));
        if (match > 0) AV.av_dict_set(&context->streams[i]->metadata, key.c_str(), text, 0);
      }
    } else if (type == 'g') {
      AV.av_dict_set(&context->metadata, key.c_str(), text, 0);
    } else if (type == 'c') {
      // The chapter index must name one of the chapters the output already has, the ones copied
      // above included.
      if (index < 0 || static_cast<unsigned>(index) >= context->nb_chapters)
        return fail(FormatText("Invalid chapter index %d in metadata specifier.", index));
      AV.av_dict_set(&context->chapters[index]->metadata, key.c_str(), text, 0);
    } else {
      return fail(FormatText("Invalid metadata specifier %s.", entry.Specifier.c_str()));
    }
  }
  return 0;
}

int TTranscodeTask::CopyChapters(const TInputFile& AInput, TOutputFile& AOutput,
                                 bool ACopyMetadata) {
  const AVFormatContext* in = AInput.Context.get();
  AVFormatContext* out = AOutput.Context.get();
  for (unsigned i = 0; i < in->nb_chapters; ++i) {
    const AVChapter* chapter = in->chapters[i];
    // The window starts at the output's start moved by the input's timestamp offset, in the
    // chapter's time base. A start of 10 s with TsOffset 0 and a time base of 1/1000 gives an
    // offset of 10000.
    const int64_t offset = AV.av_rescale_q(AOutput.StartTime - AInput.TsOffset,
                                           AVRational{1, AV_TIME_BASE}, chapter->time_base);
    const int64_t length = AOutput.RecordingTime == INT64_MAX
                               ? INT64_MAX
                               : AV.av_rescale_q(AOutput.RecordingTime, AVRational{1, AV_TIME_BASE},
                                                 chapter->time_base);
    // Chapters that end before the window are skipped, and the loop stops at the first chapter
    // that starts after it.
    if (chapter->end < offset) continue;
    if (length != INT64_MAX && chapter->start > offset + length) break;
    auto* copy = static_cast<AVChapter*>(AV.av_mallocz(sizeof(AVChapter)));
    if (!copy) return AVERROR(ENOMEM);
    copy->id = chapter->id;
    copy->time_base = chapter->time_base;
    // Times are moved to the output's start and clamped. A chapter from 5000 to 20000, with offset
    // 10000 and length 8000, becomes 0 to 8000.
    copy->start = std::max<int64_t>(0, chapter->start - offset);
    copy->end = std::min(length, chapter->end - offset);
    if (ACopyMetadata) AV.av_dict_copy(&copy->metadata, chapter->metadata, 0);
    // The array grows by one slot per chapter. On failure the copy is freed, and the chapters
    // already added stay in the output.
    auto* grown = static_cast<AVChapter**>(AV.av_realloc_array(
        out->chapters, static_cast<size_t>(out->nb_chapters) + 1, sizeof(AVChapter*)));
    if (!grown) {
      AV.av_dict_free(&copy->metadata);
      AV.av_free(copy);
      return AVERROR(ENOMEM);
    }
    out->chapters = grown;
    out->chapters[out->nb_chapters++] = copy;
  }
  return 0;
}
