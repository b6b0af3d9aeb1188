// The task as its transcode stages see it: its option state, its I/O
// interrupts, and the records of its inputs, outputs, streams and filter
// graphs, with the stages that fill them. Each stage lives in a file of its
// own (OpenInput.cpp, FilterGraph.cpp, ...); the task's public face
// (FFmpegOpt.h, FFmpeg.h) derives from this class.
//
// Error contract: the stages answer AVERROR codes with LastErrMsg set, as
// their comments say; a fatal error (FatalError: an option that cannot be
// honoured, a failed allocation of a record) raises FFmpegException with
// LastErrMsg set. Everything runs in the thread that adds the task or runs
// its loop; nothing here is shared between tasks.
#pragma once

#include "HookFrames.h"
#include "IOInterrupts.h"
#include "ManualResetEvent.h"
#include "StreamRecords.h"
#include "TaskOptions.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TTranscodeTask : public TTaskOptions, public TIOInterrupts {
public:
  TTranscodeTask();
  ~TTranscodeTask() override;

  // ---- Records ----
  std::vector<std::unique_ptr<TInputFile>> InputFiles;
  std::vector<std::unique_ptr<TInputStream>> InputStreams;
  std::vector<std::unique_ptr<TOutputFile>> OutputFiles;
  std::vector<std::unique_ptr<TOutputStream>> OutputStreams;
  // Complex graphs ("filter_complex") first, in the order given; the simple
  // graphs of the outputs follow as the loop's start-up makes them.
  std::vector<std::unique_ptr<TFilterGraph>> FilterGraphs;
  // The largest duration of the opened inputs less their "ss" start time;
  // 0 while none is known.
  int64_t LongestInputDuration = 0;
  // The largest "t" of the outputs; 0 while none is given.
  int64_t LongestOutputDuration = 0;
  // Join: the inputs are written one after another into one output. Part k
  // owns output streams k x JoinedStreamCount .. k x JoinedStreamCount +
  // JoinedStreamCount - 1, and every part writes into output 0's muxer.
  bool JoinMode = false;
  int JoinedStreamCount = 0;
  // The joined inputs' summed duration; -1 when unknown.
  int64_t TotalDuration = -1;

  // ---- Opening an input ----
  // Parses AOptionText and APresets into AOptions (for "input file") and
  // opens AFileName with them. Answers the new input's index, or a negative
  // AVERROR code with LastErrMsg set (the parser's code unchanged). Raises
  // FFmpegException for the fatal option errors (an unknown decoder name,
  // an option left unused in strict mode).
  int OpenInputFile(TOptionsContext& AOptions, const std::string& AOptionText,
                    const std::string& AFileName, const std::string& APresets);

  // ---- Opening an output ----
  // Parses AOptionText and APresets into AOptions (for "output file"),
  // creates the output with its streams, encoders and metadata and opens the
  // file; with AJoin and several inputs, every further input becomes a part
  // of it. Answers the new output's index, or a negative AVERROR code with
  // LastErrMsg set. A failed output leaves nothing behind: no records, no
  // file, the task as it was. Raises FFmpegException for the fatal option
  // errors (an unknown encoder, a bad size...), also after undoing.
  int OpenOutputFile(TOptionsContext& AOptions, const std::string& AOptionText, bool AJoin,
                     const std::string& AFileName, const std::string& APresets);
  // A new output stream of AType in AContext, fed from input stream
  // ASourceIndex (-1: none); appended to OutputStreams. Fatal errors raise.
  TOutputStream& NewOutputStream(TOptionsContext& AOptions, AVFormatContext* AContext,
                                 AVMediaType AType, int ASourceIndex);
  // A value of AOst's encoder options that its encoder would refuse when it
  // opens is a fatal error now, naming the option and the value.
  void CheckEncoderOptionValues(const TOutputStream& AOst);
  // Binds a complex graph's pending output to a new output stream.
  void InitOutputFilter(TOutputFilter& AFilter, TOptionsContext& AOptions,
                        AVFormatContext* AContext);
  // Copies AInput's chapters that fall into AOutput's time into it; 0 or
  // AVERROR(ENOMEM).
  int CopyChapters(const TInputFile& AInput, TOutputFile& AOutput, bool ACopyMetadata);
  // Joins: a part for every further input; 0, or -1 with LastErrMsg set and
  // every output of the task removed.
  int JoinInputs(TOptionsContext& AOptions);
  int AddJoinedOutput(TOptionsContext& AOptions, int AInputIndex);
  TOutputStream* FindUnboundOutputStream(AVMediaType AType);
  void FreeOutputStreams() { OutputStreams.clear(); }

  // ---- Filter graphs ----
  // A simple graph from AIst to AOst, appended to FilterGraphs.
  TFilterGraph& InitSimpleFilterGraph(TInputStream& AIst, TOutputStream& AOst);
  // Parses the graph's description and builds its source and sink chains;
  // 0 or an AVERROR code (logged). Binding a complex graph's inputs may be
  // fatal (FFmpegException).
  int ConfigureFilterGraph(TFilterGraph& AGraph);
  // Configures, in order, every graph not yet configured; the first error.
  int ConfigureComplexFilterGraphs();
  // Builds the sink chain of an output filter whose output stream is set;
  // 0 or an AVERROR code.
  int ConfigureOutputFilter(TFilterGraph& AGraph, TOutputFilter& AFilter, AVFilterInOut* AOut);
  static bool StreamFeedsGraph(const TFilterGraph& AGraph, const TInputStream& AIst);

  // ---- The conversion ----
  // The whole run: start-up, the loop until the stop flag or the end of every
  // input, then drain, trailers, the last report and closing every codec.
  // Raises FFmpegException (LastErrMsg set) when start-up fails or the run
  // ends on an error; the trailer of every output whose header was written
  // is written first, so what was recorded stays readable. Answers whether
  // the loop reached its end without a stop request.
  bool RunTranscode();
  // Frees every record, graph and context and deletes outputs that received
  // nothing (0 bytes).
  void FreeTranscodeState();
  // Closes what a run left open (RunTranscode closes its codecs itself).
  void CloseEncoders();
  void CloseDecoders();
  // The recording's timeline of the run (or of the last run): its pauses
  // and its stop as the loop saw them.
  const TRealTimeTimeline& Timeline() const { return FTimeline; }
  // Wakes the loop where it waits for input (a real-time input's next
  // packet, or a short wait), so that a stop or a pause asked for meanwhile
  // is taken at once. Any thread may call it.
  void WakeLoop();

  // Counters of the run, read by the progress report.
  int64_t DupFrames = 0, DropFrames = 0;
  bool DupOrDropHappened = false;
  int64_t VideoSize = 0, AudioSize = 0, SubtitleSize = 0, ExtraSize = 0;
  // The output streams the loop works on (a join works on one part at a
  // time), inclusive, and the part's index.
  int FirstOst = 0, LastOst = -1, PartIndex = 0;

  // ---- What the option machinery asks of the task ----
  std::vector<AVFormatContext*> InputContexts() const override;
  int AddComplexFilterGraph(const std::string& ADescription) override;
  const AVIOInterruptCB* WriteIOInterrupt() const override { return &WriteInterrupt; }
  void StartWriteTimer() override { TIOInterrupts::StartWriteTimer(); }
  void StopWriteTimer() override { TIOInterrupts::StopWriteTimer(); }

protected:
  // Called after an input was opened and before its streams are probed, in
  // the thread that opens it; the public face turns it into its event.
  virtual void DoBeforeFindStreamInfo(AVFormatContext* /*AContext*/) {}

  // What the loop asks of the task that runs it (the public face answers):
  // the stop flag, read at every pass; the pause gate, passed at every pass
  // holding no lock, answering whether it was closed since the last pass,
  // with every span it was closed (microseconds of the libraries' monotonic
  // clock, in order) in ASpans. Without AWait it does not wait while the
  // gate is closed (the loop has ended), and answers only the spans closed
  // already.
  virtual bool StopRequested() const { return false; }
  // When the stop was asked for (the libraries' monotonic clock,
  // microseconds), INT64_MAX when it was not.
  virtual int64_t StopRequestTime() const { return INT64_MAX; }
  virtual bool PassPause(TClockSpans& /*ASpans*/, bool /*AWait*/) { return false; }
  // The loop asks for the stop itself, as Stop asks for it (a recording's
  // disk filled up); the public face answers.
  virtual void StopFromTheLoop() {}
  // When the pause under way was asked for (the libraries' monotonic clock,
  // microseconds), INT64_MAX when the gate is open.
  virtual int64_t PauseRequestTime() const { return INT64_MAX; }
  // The hooks around decoding and encoding and the progress report; none
  // here. PreProcessVideoFrame gets the decoder's frame as it is and makes it
  // writable before anything draws into it.
  virtual void PreProcessVideoFrame(TInputStream& /*AIst*/, AVFrame* /*AFrame*/) {}
  virtual void ApplyOutputHooks(TOutputStream& /*AOst*/, AVFrame* /*AFrame*/,
                                int /*AFrameNumber*/, int64_t /*APts*/) {}
  virtual void AudioInputHook(TInputStream& /*AIst*/, AVFrame* /*AFrame*/) {}
  virtual void AudioOutputHook(TOutputStream& /*AOst*/, AVFrame* /*AFrame*/) {}
  virtual void PrintReport(bool /*ALast*/, int64_t /*ATimerStart*/, int64_t /*ANow*/) {}
  // What stream copy cannot serve: hooks on decoded frames.
  virtual bool HasAudioHooks() const { return false; }
  virtual bool HasVideoHooks() const { return false; }
  virtual bool HasFrameHooks() const { return false; }
  virtual bool HasHookLibraries() const { return false; }
  // Whether ApplyOutputHooks has work: output hooks or a preview.
  virtual bool HasOutputHooks() const { return false; }
  virtual bool HasPreview() const { return false; }

private:
  // Start-up (TranscodeInit.cpp). The steps answer 0 or an AVERROR code;
  // those with AError set it to the run's error text, the others set
  // LastErrMsg through StartFailure, which also logs it.
  int TranscodeInit();
  int StartFailure(const std::string& AText, int ACode);
  void StartRateEmulation();
  int CheckOutputsHaveStreams();
  int ConfigureBoundGraphs();
  // The output streams' parameters, their encoders, the input streams' decoders.
  int InitStreams(std::string& AError);
  void DiscardUnusedPrograms();
  int WriteHeaders(std::string& AError);
  // Some input is real-time (a capture device): the outputs are a recording,
  // written to the disk as it goes (RecordingFlush.h).
  bool RecordsRealTime() const;
  int OpenEncoder(TOutputStream& AOst, std::string& AError);
  // The stream's "bsf" chain, made from its parameters as they stand.
  int InitBitstreamFilters(TOutputStream& AOst, std::string& AError);
  int InitInputStream(TInputStream& AIst, std::string& AError);
  void DumpStreamMapping();
  // An output stream's parameters (OutputParameters.cpp).
  int InitOutputStream(TOutputStream& AOst, std::string& AError);
  int InitStreamCopy(TOutputStream& AOst);
  int CopyStreamParameters(TOutputStream& AOst, const TInputStream& AIst);
  int PrepareSoundCopy(AVCodecParameters& APar);
  int PreparePictureCopy(TOutputStream& AOst, const TInputStream& AIst);
  AVRational CopyTimeBase(const TInputStream& AIst, const TOutputStream& AOst) const;
  // The simple graph of an encoded stream that has none; a failure is fatal.
  void ConfigureSimpleGraph(TInputStream& AIst, TOutputStream& AOst);
  // The encoder's parameters from ASink, the graph's sink (and AIst, the
  // input, when there is one).
  void SetEncoderFrameRate(TOutputStream& AOst, const TInputStream* AIst, AVFilterContext* ASink);
  void SetEncoderPicture(TOutputStream& AOst, const TInputStream* AIst, AVFilterContext* ASink);
  void SetEncoderSound(TOutputStream& AOst, AVFilterContext* ASink);
  void SetEncoderSubtitles(TOutputStream& AOst, const TInputStream* AIst);
  int PrepareForcedKeyFrames(TOutputStream& AOst);
  void ParseForcedKeyFrames(TOutputStream& AOst);
  int PrepareTwoPassLog(TOutputStream& AOst);
  int ReadFirstPassLog(AVCodecContext& AEnc, const std::string& AName);
  TInputStream* GetInputStream(const TOutputStream& AOst) const;
  // The loop (TranscodeLoop.cpp): its passes until a stop, an error or the
  // end of the inputs; the drain of what inputs, decoders, graphs and
  // encoders hold; the trailers (the first error is kept in FRunError).
  void RunSteps(int64_t ATimerStart);
  // A recording whose disk filled up is stopped there (RecordingFile.h).
  void StopAtFullDisk();
  // AText and AFailure become the run's error, unless one came first.
  void NoteRunError(const std::string& AText, const TFailure& AFailure);
  void DrainAll();
  void WriteTrailers();
  int TranscodeStep();
  bool NeedOutput();
  bool ReachedSizeLimit(const TOutputFile& AFile) const;
  TOutputStream* ChooseOutput();
  bool GotEAgain() const;
  void ResetEAgain();
  void SetJoinRange();
  int TranscodeFromFilter(TFilterGraph& AGraph, TInputStream*& AIst);
  // Reads and handles one packet of the input; with AWait the read waits
  // for one (see AwaitInput).
  int ProcessInput(int AFileIndex, bool AWait = false);
  // ProcessInput's steps: the read (waiting for a real-time input's next
  // packet with AWait), an input's end or failure, the time stamp
  // corrections, and the packet handed to its decoder or stream copy.
  int ReadPacket(TInputFile& AFile, AVPacket* APacket, bool AWait);
  int EndOfInput(int AFileIndex, int AResult);
  void CorrectWrap(TInputFile& AFile, TInputStream& AIst, AVPacket& APacket);
  void CorrectStartTime(TInputFile& AFile);
  void CorrectDiscontinuity(TInputFile& AFile, TInputStream& AIst, AVPacket& APacket);
  // Places a packet of a real-time input on the recording's timeline, judged
  // by what was asked for up to now: 1 kept, 0 taken during a pause,
  // AVERROR_EOF taken after the stop (TRealTimeTimeline::Place).
  int PlaceRealTime(TInputFile& AFile, TInputStream& AIst, AVPacket& APacket, int64_t& AStamp);
  void PassPacket(TInputStream& AIst, AVPacket* APacket, int64_t AStamp);
  // The pictures AFile's streams hold go on; false when none did.
  bool PassHeldPictures(const TInputFile& AFile);
  // Every stream the loop could feed waits for its input: waits for the
  // next packet of a real-time input that answered "try again" (reading it
  // and what follows from it), or a moment for any other; WakeLoop ends
  // the wait.
  int AwaitInput();
  // Passes the pause gate (waiting while it is closed, with AWait) and cuts
  // the spans it reports out of the real-time inputs.
  void CutPauses(bool AWait);
  // The gate is closed: what a recording holds back goes to the disk before
  // the loop waits (PauseFlush.cpp). RenewEncoder: AOst's encoder gives the
  // pictures it holds and a fresh one opened as it was goes on; false (and
  // nothing changed) when no fresh one can take its place; it is opened as
  // KeepEncoderSettings, called before the first open, kept it.
  void FlushForPause();
  bool RenewEncoder(TOutputStream& AOst);
  void KeepEncoderSettings(TOutputStream& AOst, const TDictionary& AOptions);
  void CloseOutputStream(TOutputStream& AOst);
  bool CheckRecordingTime(TOutputStream& AOst);
  void ReportNewStream(int AFileIndex, const AVPacket& APacket);
  void JoinSwitch(int AFileIndex);
  void OpenRangeEncoders();
  // The stop's drain of the real-time inputs (the timeline says what it
  // waits for), then each stream's newest picture to its last slot.
  void DrainRealTimeInputs();
  void DrainGraph(TFilterGraph& AGraph);
  void FinishGraphs();
  // Decoding (DecodeStage.cpp).
  int OutputPacket(TInputStream& AIst, AVPacket* APacket);
  int DecodeAudio(TInputStream& AIst, AVPacket* APacket, bool& AGotOutput);
  // DecodeAudio's steps: the graphs follow a change of the decoded sound's
  // format; a decoded frame's time in 1/sample rate.
  void FollowAudioFormat(TInputStream& AIst, AVFrame& AFrame);
  void StampAudioFrame(TInputStream& AIst, AVFrame& AFrame);
  int DecodeVideo(TInputStream& AIst, AVPacket* APacket, bool& AGotOutput);
  int TranscodeSubtitles(TInputStream& AIst, AVPacket* APacket, bool& AGotOutput);
  int PushFrame(TInputStream& AIst, AVFrame* AFrame);
  void PushCanvas(TInputStream& AIst);
  void SendEndOfStream(TInputFilter& AFilter);
  void SendEndOfStream(TInputStream& AIst);
  void RateEmuSleep(TInputStream& AIst);
  bool CheckOutputConstraints(const TInputStream& AIst, const TOutputStream& AOst) const;
  void DoStreamCopy(TInputStream& AIst, TOutputStream& AOst, const AVPacket& APacket);
  void Sub2VideoUpdate(TInputStream& AIst, const AVSubtitle* ASubtitle);
  void Sub2VideoHeartbeat(TInputStream& AIst, int64_t APts);
  // Encoding and writing (EncodeStage.cpp).
  int ReapFilters();
  // The sink's picture as the encoder takes it: AFrame itself, or its
  // conversion (YuvConversion.h) in AOst.ConvertedFrame, AFrame then let go.
  AVFrame* PictureForEncoder(TOutputStream& AOst, AVFrame* AFrame);
  // AFrame holds the first samples of AOst's sound, which its container
  // cannot place after the encoder's delay: they are dropped (SoundTail.h).
  void TakeOutSoundDelay(TOutputStream& AOst, const AVFrame& AFrame);
  void DoVideoOut(TOutputStream& AOst, AVFrame* AFrame);
  // A gap of ASkipped slots left as time that reaches past the output's
  // length limit: the picture before it stands to the limit, written once
  // more in the limit's last slot, as a Stop's last slot gets it. False when
  // the gap ends within the limit.
  bool StandsToTheLimit(TOutputStream& AOst, int64_t ASkipped, bool AHooks);
  // The video sync rule: how many times AFrame is written (0 drops it),
  // with AFrame's pts set for the rule and the counters and log lines of
  // duplicates and drops.
  int64_t VideoSyncFrames(TOutputStream& AOst, AVFrame* AFrame);
  // Writes AFrame at the stream's next slot, through the output hooks
  // (on a copy of their own) unless AHooks is false.
  void EncodePicture(TOutputStream& AOst, AVFrame* AFrame, bool AHooks);
  bool IsForcedKeyFrame(TOutputStream& AOst, int64_t APts);
  void DoAudioOut(TOutputStream& AOst, AVFrame* AFrame);
  // Silence for the delay of an encoder that cannot flush it (SoundTail.h),
  // from AFrom (the encoder's time base) on.
  void PushSilence(TOutputStream& AOst, int64_t AFrom);
  void DoSubtitleOut(TOutputStream& AOst, TInputStream& AIst, AVSubtitle& ASubtitle);
  void EncodeAndWrite(TOutputStream& AOst, const AVFrame* AFrame);
  void WriteFrame(TOutputStream& AOst, AVPacket* APacket);
  void WritePacketNow(TOutputStream& AOst, AVPacket* APacket);
  // Through the stream's bitstream filters (null: the end of the stream).
  void FilterAndWrite(TOutputStream& AOst, AVPacket* APacket);
  void FlushEncoders();
  void DoVideoStats(TOutputStream& AOst, int AFrameSize);

  // The loop's state.
  std::string FRunError; // the first error that ended the run, for the end notice
  TFailure FRunFailure;  // its facts
  TRealTimeTimeline FTimeline{InputFiles, InputStreams};
  // The end of a stop's drain: each stream's newest picture is written once
  // more at its last slot, so that
  // the stream lasts until the stop even when the device took nothing in
  // its last moments (frames it could not queue).
  void EndPicturesAtStop();
  // Where the loop waits for input (WakeLoop): the input it reads waiting,
  // a wake that came before it got there, and the short wait.
  std::mutex FWakeLock;
  AVFormatContext* FWaitingRead = nullptr; // guarded by FWakeLock
  std::atomic<bool> FWakePending{false};
  TManualResetEvent FWakeEvent;
  std::unique_ptr<FILE, int (*)(FILE*)> FVStatsFile{nullptr, &std::fclose};
  std::vector<uint8_t> FSubtitleBuffer;
  THookFrames FOutputHookFrames; // the output hooks' writable copies

  TOutputStream& NewVideoStream(TOptionsContext& AOptions, AVFormatContext* AContext, int ASource);
  // An encoded picture stream's options: size, aspect, pixel format; the
  // coder's matrices, rate control overrides and flags; its passes.
  void SetPictureShape(TOptionsContext& AOptions, AVFormatContext* AContext, TOutputStream& AOst);
  void SetPictureCoding(TOptionsContext& AOptions, AVFormatContext* AContext, TOutputStream& AOst);
  void ParseRcOverride(AVCodecContext& AEnc, const std::string& AText);
  void SetPasses(TOptionsContext& AOptions, AVFormatContext* AContext, TOutputStream& AOst);
  TOutputStream& NewAudioStream(TOptionsContext& AOptions, AVFormatContext* AContext, int ASource);
  TOutputStream& NewSubtitleStream(TOptionsContext& AOptions, AVFormatContext* AContext,
                                   int ASource);
  void ChooseEncoder(TOptionsContext& AOptions, AVFormatContext* AContext, TOutputStream& AOst);
  // Opening an output (OpenOutput.cpp): the steps answer 0 or a negative
  // code with LastErrMsg set (OpenFailure).
  int RefuseRecordingTime(int64_t ARecordingTime);
  int CreateOutputContext(const TOptionsContext& AOptions, const std::string& AFileName,
                          const std::string& ALibraryName,
                          std::shared_ptr<AVFormatContext>& AContext);
  // Complex graphs' outputs without a label go to the output opened first;
  // AGraphTypes gets their media types, which no stream is chosen for.
  void BindUnlabelledGraphOutputs(TOptionsContext& AOptions, AVFormatContext* AContext,
                                  bool AGraphTypes[AVMEDIA_TYPE_NB]);
  // The input streams an output takes (StreamChoice.cpp).
  int ChooseStreams(TOptionsContext& AOptions, AVFormatContext* AContext, bool AJoin,
                    const bool AGraphTypes[AVMEDIA_TYPE_NB]);
  void ChooseDefaultStreams(TOptionsContext& AOptions, AVFormatContext* AContext,
                            size_t ACandidates, const bool AGraphTypes[AVMEDIA_TYPE_NB]);
  int MapStream(TOptionsContext& AOptions, AVFormatContext* AContext, bool AJoin,
                const TStreamMap& AMap);
  int MapGraphOutput(TOptionsContext& AOptions, AVFormatContext* AContext,
                     const std::string& ALabel);
  // The stream of AType in InputStreams [AFrom, ATo) that scores highest,
  // the first of them on a tie; -1 when none scores 0 or more.
  int BestInputStream(AVMediaType AType, size_t AFrom, size_t ATo,
                      const std::function<int64_t(const TInputStream&)>& AScore);
  // A joined part's input streams bound to the first part's streams.
  int BindPartStreams(TOptionsContext& AOptions, int AInputIndex);
  void BindPartDefaultStreams(TOptionsContext& AOptions, const TInputFile& AInput);
  void BindPartStream(int ASource, TInputStream* ASync);
  // A joined part's output file record, sharing the first part's muxer
  // (JoinedOutputs.cpp).
  void AddPartFile();
  int SetCopiedStreamFlags(TOptionsContext& AOptions, AVFormatContext* AContext);
  // "-to" as a recording time, unless "-t" was given.
  void ResolveStopTime(TOptionsContext& AOptions);
  TOutputFile& AddOutputFile(TOptionsContext& AOptions,
                             const std::shared_ptr<AVFormatContext>& AContext,
                             const std::string& AFileName);
  // The file itself; AOutput.CreatedFile tells whether it was made now.
  int OpenOutputIO(TOutputFile& AOutput, const std::string& AFileName,
                   const std::string& ALibraryName);
  // What a recording into AOutput may write in its first second, before
  // its file measures it (RecordingFile.h).
  int64_t FirstBytesASecond(const TOutputFile& AOutput) const;
  void SetMuxTimes(const TOptionsContext& AOptions, TOutputFile& AOutput);
  int AddAttachments(TOptionsContext& AOptions, AVFormatContext* AContext);
  int ApplyMetadata(TOptionsContext& AOptions, TOutputFile& AOutput);
  // Opening an input (OpenInput.cpp): the context opened with the options
  // its format takes and the decoders forced on it, its streams probed, the
  // "ss" seek (answering the input's start), the records and attachments.
  int OpenInputContext(TOptionsContext& AOptions, const AVInputFormat* AFormat,
                       const std::string& AFileName, TInputContextPtr& AContext);
  TDictionary InputFormatOptions(TOptionsContext& AOptions, const AVInputFormat* AFormat);
  void ForceInputDecoders(TOptionsContext& AOptions, AVFormatContext& AContext);
  int ProbeInput(TOptionsContext& AOptions, AVFormatContext* AContext,
                 const std::string& AFileName);
  int64_t SeekInputStart(const TOptionsContext& AOptions, AVFormatContext* AContext,
                         const std::string& AFileName);
  int AddInputFile(TOptionsContext& AOptions, TInputContextPtr AContext, int64_t AStartTimestamp,
                   const std::string& AFileName);
  void AddInputStreams(TOptionsContext& AOptions, AVFormatContext* AContext, int AFileIndex);
  void DumpAttachments(TOptionsContext& AOptions, AVFormatContext* AContext, int AFileIndex);
  void BindComplexInput(TFilterGraph& AGraph, AVFilterInOut* AIn);
  int ConfigureInputFilter(TFilterGraph& AGraph, TInputFilter& AFilter, AVFilterInOut* AIn);
  int ConfigureInputVideoFilter(TFilterGraph& AGraph, TInputFilter& AFilter, AVFilterInOut* AIn);
  int ConfigureInputAudioFilter(TFilterGraph& AGraph, TInputFilter& AFilter, AVFilterInOut* AIn);
  int ConfigureOutputVideoFilter(TFilterGraph& AGraph, TOutputFilter& AFilter, AVFilterInOut* AOut);
  int ConfigureOutputAudioFilter(TFilterGraph& AGraph, TOutputFilter& AFilter, AVFilterInOut* AOut);
  int Sub2VideoPrepare(TInputStream& AIst);
  // Logs AText as the failure of an open and keeps it as the last error.
  int OpenFailure(const std::string& AText, int ACode);
};
