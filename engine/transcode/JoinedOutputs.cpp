// Joined outputs: every further input of a join task becomes a part of the
// first output, with its own output file record and stream records that
// share the first part's muxer, streams and encoders.
#include "TranscodeTask.h"

#include "FFLog.h"
#include "FFText.h"
#include "FileNames.h"

namespace {

// A part's copy of an output stream: what it shares (stream, encoder, filter
// chain) is shared, what it owns (options, counters) is its own.
std::unique_ptr<TOutputStream> CopyForPart(const TOutputStream& ASource, int AFileIndex) {
  auto copy = std::make_unique<TOutputStream>();
  copy->FileIndex = AFileIndex;
  copy->Index = ASource.Index;
  copy->Stream = ASource.Stream;
  copy->Encoder = ASource.Encoder;
  copy->EncoderContext = ASource.EncoderContext;
  copy->MaxFrames = ASource.MaxFrames;
  copy->FrameRate = ASource.FrameRate;
  copy->ForceFps = ASource.ForceFps;
  copy->TopFieldFirst = ASource.TopFieldFirst;
  copy->FrameAspectRatio = ASource.FrameAspectRatio;
  copy->ForcedKeyFramesText = ASource.ForcedKeyFramesText;
  copy->AudioChannelsMap = ASource.AudioChannelsMap;
  copy->LogFilePrefix = ASource.LogFilePrefix;
  copy->BitstreamFilters = ASource.BitstreamFilters;
  copy->BitstreamFilterChain = ASource.BitstreamFilterChain;
  copy->Pass = ASource.Pass;
  copy->AvFilter = ASource.AvFilter;
  copy->SwsFlags = ASource.SwsFlags;
  AV.av_dict_copy(copy->EncoderOpts.Ref(), ASource.EncoderOpts.Get(), 0);
  AV.av_dict_copy(copy->SwrOpts.Ref(), ASource.SwrOpts.Get(), 0);
  AV.av_dict_copy(copy->ResampleOpts.Ref(), ASource.ResampleOpts.Get(), 0);
  copy->StreamCopy = ASource.StreamCopy;
  copy->AttachmentFileName = ASource.AttachmentFileName;
  copy->CopyInitialNonKeyframes = ASource.CopyInitialNonKeyframes;
  copy->CopyPriorStart = ASource.CopyPriorStart;
  copy->KeepPixFmt = ASource.KeepPixFmt;
  return copy;
}

} // namespace

TOutputStream* TTranscodeTask::FindUnboundOutputStream(AVMediaType AType) {
  for (size_t i = OutputStreams.size() - static_cast<size_t>(JoinedStreamCount);
       i < OutputStreams.size(); ++i) {
    TOutputStream& ost = *OutputStreams[i];
    if (ost.Stream->codecpar->codec_type == AType && ost.SourceIndex == -1) return &ost;
  }
  return nullptr;
}

int TTranscodeTask::AddJoinedOutput(TOptionsContext& AOptions, int AInputIndex) {
  const int fileIndex = static_cast<int>(OutputFiles.size());
  const size_t first = OutputStreams.size() - static_cast<size_t>(JoinedStreamCount);
  for (size_t i = first; i < first + static_cast<size_t>(JoinedStreamCount); ++i)
    OutputStreams.push_back(CopyForPart(*OutputStreams[i], fileIndex));
  if (BindPartStreams(AOptions, AInputIndex) < 0) return -1;
  for (size_t i = OutputStreams.size() - static_cast<size_t>(JoinedStreamCount);
       i < OutputStreams.size(); ++i)
    if (OutputStreams[i]->SourceIndex == -1) {
      LastErrMsg = "Cannot join files with diffrent steams state";
      return -1;
    }
  AddPartFile();
  return fileIndex;
}

void TTranscodeTask::AddPartFile() {
  // The part writes into the first part's muxer, with its limits.
  const TOutputFile& firstFile = *OutputFiles[0];
  auto file = std::make_unique<TOutputFile>();
  file->Context = firstFile.Context;
  file->FileName = firstFile.FileName;
  AV.av_dict_copy(file->Options.Ref(), firstFile.Options.Get(), 0);
  file->FirstStreamIndex = static_cast<int>(OutputStreams.size()) - JoinedStreamCount;
  file->RecordingTime = firstFile.RecordingTime;
  file->StartTime = firstFile.StartTime;
  file->LimitFileSize = firstFile.LimitFileSize;
  file->Shortest = firstFile.Shortest;
  OutputFiles.push_back(std::move(file));
}

int TTranscodeTask::JoinInputs(TOptionsContext& AOptions) {
  JoinedStreamCount = static_cast<int>(OutputFiles[0]->Context->nb_streams);
  for (int input = 1; input < static_cast<int>(InputFiles.size()); ++input) {
    if (AddJoinedOutput(AOptions, input) >= 0) continue;
    // Nothing of the task's outputs stays: records, muxer and an empty file.
    FFLogger().Log(this, TLogLevel::llFatal, LastErrMsg);
    const std::string fileName = OutputFiles[0]->FileName;
    for (auto& graph : FilterGraphs)
      for (auto& output : graph->Outputs)
        output->Ost = nullptr;
    FreeOutputStreams();
    OutputFiles.clear(); // the last owner of the muxer closes its file
    DeleteFileIfEmpty(fileName);
    JoinMode = false;
    JoinedStreamCount = 0;
    for (auto& ist : InputStreams) {
      ist->Discard = true;
      ist->Stream->discard = AVDISCARD_ALL;
    }
    return -1;
  }
  int64_t total = 0;
  for (const auto& file : InputFiles)
    if (file->Context->duration != AV_NOPTS_VALUE) total += file->Context->duration;
  TotalDuration = total == 0 ? -1 : total;
  return 0;
}
