// The timeline of a recording: how what a real-time input (a capture device)
// took becomes time in the file, in picture and sound alike. The stages call
// this one unit; none of them keeps a rule of its own about it.
//
// Taken. A real-time input stamps every packet with the time it was taken on
// its own clock: a picture when its grab began, sound at its first sample
// (sample i was taken i / rate after it). What a picture shows was taken at
// some moment of its span, from its stamp to when the grab was answered,
// which the input tells with it (RealTimePackets.h): a busy X server gets
// to a grab late, when another client may have drawn what came next. A
// packet is read only once all of it was taken, so the smallest (read time -
// stamp - span) of an input's packets maps its stamps onto the loop's clock
// (the libraries' monotonic clock), never earlier than they were; a packet
// read at once places it within a few milliseconds, and an input that tells
// where its stamps start on the clock (the capture device does) is placed
// exactly.
//
// The file. A packet keeps its stamp, less what pauses cut before it (below).
// A forced frame rate puts each picture on the rate's grid by its stamp: in
// the slot it was taken in (a device grabs at the start of each slot, a busy
// machine late in it), one picture a slot, the first to come keeping it.
// Sound keeps its stamps sample by sample. So picture and sound stay in
// step, and the file lasts as long as the time recorded.
//
// Pauses. A pause is the span from Pause to Resume as the task's pause gate
// saw it, rounded up to whole frame intervals of the input's pictures, so
// that later pictures keep their place on the grid. The cuts are kept as a
// union: a pause that begins inside the cut before it (hotkeys pressed in
// quick succession) joins that cut, which then runs from its first Pause to
// whole frame intervals past the last Resume; so a burst of pauses costs at
// most one frame interval beyond its span. What was taken inside a cut is
// dropped (a picture whose span meets the cut; sound sample by sample where
// its samples are plain bytes, else whole packets by their first sample) and
// what was taken later moves back by the cuts before it. So nothing the
// screen showed after a Pause is recorded, however late the server got to
// the grab; that costs at most the one picture whose grab was under way at
// the Pause, and only when its answer came after it: its slot, the last
// before the cut, gets a copy of the picture before it. The loop passes
// the gate at every pass, before it places each packet it reads and once
// more after it ends, so that a Pause, or a Pause and Resume, inside a
// step is cut as well (a Stop ends a pause where the Stop came); a pause
// still under way drops all taken from its start, as its cut will.
//
// The stop. A recording ends when the Stop was asked for (or when the loop
// noticed it, were that earlier). Nothing taken after it is recorded, also
// what the loop reads before it notices the Stop: sound is cut at that
// instant, and a picture whose grab was answered after it is left out, as
// at a Pause. A picture stands until the next one is taken, so
// the pictures end with the slot of the last picture the input takes at or
// before the stop (the slot the stop lies in): when the device took none
// there (a stall, a queue it could not fill), the newest picture is written
// there again.
//
// A loop slower than real time. While the recording runs, a picture the
// loop finds waiting when it asks for one goes on to the decoder only once
// the input has no newer one to hand over: the loop reads on (sound goes
// on as it comes) and a newer picture replaces the one it holds, which is
// dropped. A picture the loop had to wait for goes on at once: the loop
// keeps up, and two pictures the device hands over together (a grab the
// server held up) both go on. So a loop that falls behind (a hook or an
// encoder slower than real time, a busy machine) takes the newest picture
// the device has and is never further behind the screen than its own step
// on one picture and the device's hand-over of the next (a frame interval,
// more on a busy machine); a picture it leaves out is a slot that holds the
// picture before it, and what it has no time for is spread over the
// recording instead of piling up in the device's queue to freeze the end
// of the file for seconds. Its pictures stand a step and a frame interval
// at most: the longest still stretch of the file. An input that keeps only
// its newest pictures while the loop is busy (the capture device) leaves
// the older ones out itself and says how many with the next picture: they
// count as pictures the loop dropped.
//
// Gaps. Slots with no picture (frames the device lost) are filled with
// copies by the video sync rule while the loop keeps up: copies of the
// picture before the gap, which the screen showed then as far as anyone
// knows (never the next picture, before it was taken). When it falls
// behind the stream's own input by more than kCopyLag, when it had to drop
// older pictures to take this one and the one before (it does not keep up,
// and a copy through a slow hook or encoder would put it further behind),
// and once a Stop was asked for, copies it has no time for are left out: a
// container that keeps time stamps keeps the gap as time (the next picture
// takes its own slot, and players hold the one before meanwhile); a
// container that keeps none (swf, and any muxer flagged
// AVFMT_NOTIMESTAMPS), whose time is its count of pictures, gets copies of
// the picture encoded last, encoded again without running the output hooks
// (cheap), so its length stays the time recorded.
//
// The drain. At the Stop each real-time input is asked to pause (a device
// then hands over the sound it holds) and is read until every stream of it
// has shown a packet that reaches past the stop (a picture answered after
// it; sound whose last sample lies after it): the picture grabbed just
// before the stop, which a device may hand over later, must not be cut off
// by sound that came first. A stream that shows none is waited for
// kStopGrace from the stop (two of its frame intervals when longer). A
// picture the drain reads within kDrainBudget of the stop is decoded, drawn
// by the input hooks, encoded and written, however long that takes; one it
// reads later only replaces the stream's held picture, a packet not yet
// decoded, and the newest held picture goes the whole way at the end, in
// its own slot. A loop that had to drop older pictures to take its last one
// is behind the screen: its drain holds every picture and writes only the
// newest. So after a Stop no picture is handed to a hook unless it is
// written, and the Stop lasts the loop's step under way, the drain's wait
// (the budget, or the grace for a loop behind the screen) with the work on
// the pictures read within it (at most those the device took during that
// step), the work on one picture more and the encoders' flush: never a
// backlog.
//
// Invariants, checked in debug and sanitizer builds (InvariantCheck.h):
// - an input's cuts never overlap: they are kept sorted and disjoint, so
//   the time they drop is the time they move later packets back by;
// - the timeline never makes a stream's stamps go back: a packet kept is no
//   earlier in the file than the one kept before it, unless the input's own
//   stamps went back, and then by no more;
// - picture and sound are moved by the same time: what was taken at t, in
//   any stream of the input, moves back by the time the cuts before t drop.
#pragma once

#include "LibAV.h"
#include "LibAVOwners.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Spans of the libraries' monotonic clock, [from, to) in microseconds.
using TClockSpans = std::vector<std::pair<int64_t, int64_t>>;

struct TInputFile;
struct TInputStream;
struct TOutputFile;
struct TOutputStream;

// What the timeline keeps of a real-time input file during a run.
struct TRealTimeInput {
  // The smallest (clock - time stamp - span) of its packets, or the clock
  // time of their stamps' zero when they tell it: it maps their time stamps
  // onto the clock.
  int64_t ClockOffset = INT64_MAX;
  // What pauses cut out of it, on the clock.
  TClockSpans Cuts;
};

// What the timeline keeps of one stream of a real-time input during a run.
struct TRealTimeStream {
  // The newest packet passed on: its time stamp as the input gave it
  // (INT64_MIN until one was), and as the stages see it, microseconds. When
  // it was taken is asked of the input's clock offset at the time, which
  // later packets may still improve.
  int64_t LastStamp = INT64_MIN;
  int64_t LastTs = 0;
  // A forced frame rate: the grid slot of the last picture passed on.
  int64_t LastGridSlot = AV_NOPTS_VALUE;
  // The stop's drain has read a packet of it that reaches past the stop.
  bool PastStop = false;
  // A picture read but not decoded yet, held until the input has no newer
  // one to hand over (or, in the drain, until it ends), with its stamp as
  // Place answered it; a newer one replaces it.
  TPacketPtr HeldPicture;
  int64_t HeldStamp = INT64_MIN;
  // Pictures dropped since the last one went on, each for a newer one; and
  // how many pictures in a row, up to the last one that went on, the loop
  // reached so: it is behind the screen.
  int Skipped = 0;
  int SkippingSteps = 0;
  // The newest packet kept: its stamp as the input gave it and as the file
  // has it (microseconds), for the invariant that the timeline never makes
  // the stamps go back.
  int64_t LastInputUs = INT64_MIN;
  int64_t LastFileUs = INT64_MIN;
};

class TRealTimeTimeline {
public:
  // How late a device may hand a packet over while the loop keeps up: two
  // frame intervals at the recorder's rates (8 to 30 a second; a grab the
  // server answers late in its slot), and a busy machine's delays. The
  // three times below are this one time seen from three sides, and must
  // move together.
  static constexpr int64_t kHandOver = 250000; // microseconds
  // How long the drain waits for a stream's packet past the stop: what the
  // device took before the stop reaches the loop within kHandOver. Far less
  // than anyone waits for a stop.
  static constexpr int64_t kStopGrace = kHandOver;
  // How far the loop may fall behind a stream's input and still encode the
  // copies that fill a gap: a loop that keeps up is never further behind
  // than a hand-over, and one further behind would fall further with every
  // copy (the device loses the frames it cannot queue meanwhile).
  static constexpr int64_t kCopyLag = kHandOver;
  // How long the drain hands every picture the device took before the stop
  // the whole way (input hooks, encoder): at least the grace, so that what
  // is waited for is written too; an encoder or a hook slower than real time
  // may find a backlog it needs seconds for, and the Stop must not wait for
  // it.
  static constexpr int64_t kDrainBudget = kStopGrace;

  using TInputFiles = std::vector<std::unique_ptr<TInputFile>>;
  using TInputStreams = std::vector<std::unique_ptr<TInputStream>>;
  TRealTimeTimeline(const TInputFiles& AInputFiles, const TInputStreams& AInputStreams)
      : FInputFiles(AInputFiles), FInputStreams(AInputStreams) {}

  // A new run: no pause, no stop yet.
  void Start();

  // ---- Pauses ----
  // A span the pause gate was closed, cut out of every real-time input.
  void CutPause(int64_t APausedAt, int64_t AResumedAt);
  // The spans the gate reported during the run (or the last run), as the
  // gate saw them.
  const TClockSpans& Pauses() const { return FPauses; }

  // ---- Reading ----
  // What was asked for by the time a packet was read and the loop has not
  // acted on yet: the Pause under way (since APausedAt) and the Stop (at
  // AStopAt), INT64_MAX for none. The next packets are judged by them.
  void Asked(int64_t APausedAt, int64_t AStopAt) {
    FPausedAt = APausedAt;
    FStopAsked = AStopAt;
  }
  // Places APacket of a real-time input: 1 kept (sound trimmed to what was
  // taken outside pauses and before the stop, its time moved back by the
  // pauses before it), 0 dropped (taken during a pause), AVERROR_EOF taken
  // after the stop, or another AVERROR code. AStamp: the input's time stamp
  // of what is kept of it, microseconds.
  int Place(TInputFile& AFile, TInputStream& AIst, AVPacket* APacket, int64_t& AStamp);
  // Whether the picture APacket of AIst waits, held, instead of going on:
  // while the recording runs, one the loop did not wait for (AWaited), until
  // the input has no newer picture; in the drain past its budget or for a
  // loop behind the screen. Held, it replaces the stream's held picture,
  // which is dropped.
  bool Holds(const TInputFile& AFile, TInputStream& AIst, TPacketPtr& APacket, int64_t AStamp,
             bool AWaited);
  // Whether the input answering "nothing now" lets the held pictures go on:
  // while the recording runs.
  bool PassesHeldPictures() const { return FStopAt == INT64_MAX; }
  // A placed packet of AStamp goes on with the time stamp ATs (microseconds,
  // after every correction of the reading stage); a held picture older
  // than it is dropped. Answers how many pictures were dropped to take it.
  static int Passed(TInputStream& AIst, int64_t AStamp, int64_t ATs);

  // ---- Decoding ----
  // Whether a decoded picture has a grid slot of its own (it then takes it,
  // its time set to the slot's start): pictures of a real-time input with a
  // forced rate; any other picture has, and keeps its time.
  bool TakesGridSlot(TInputStream& AIst, AVFrame& AFrame) const;

  // ---- Encoding ----
  // What fills the slots of a gap before a picture of AOst.
  enum class TGapFill {
    Copies,     // copies of the picture, as the video sync rule makes them
    HeldCopies, // copies of the picture before the gap, drawn as any picture
    Time,       // nothing: the gap stays in the file as time
    LastCopies  // copies of the picture encoded last, without the hooks
  };
  TGapFill GapFill(const TOutputStream& AOst, const AVOutputFormat* AFormat,
                   bool AStopRequested) const;
  // Whether AFormat keeps a gap in the time stamps as time; swf and muxers
  // without time stamps count pictures instead.
  static bool KeepsTime(const AVOutputFormat* AFormat);
  // The slot, in AOst's encoder time base, of the last picture the input
  // feeding AOst takes at or before the stop; AV_NOPTS_VALUE when no stop
  // was noticed or no real-time input feeds it.
  int64_t LastSlot(const TOutputStream& AOst, const TOutputFile& AFile) const;

  // ---- The stop ----
  // The loop noticed a stop asked for at AAt (clock): it ends the recording.
  void Stop(int64_t AAt);
  int64_t StopAt() const { return FStopAt; }
  // Whether the drain waits on for AFile: a stream of it has shown no packet
  // past the stop and its grace is not over at ANow.
  bool AwaitsPastStop(const TInputFile& AFile, int64_t ANow) const;

private:
  const TInputFiles& FInputFiles;
  const TInputStreams& FInputStreams;
  TClockSpans FPauses;
  int64_t FStopAt = INT64_MAX;
  int64_t FPausedAt = INT64_MAX, FStopAsked = INT64_MAX; // as Asked told

  // Adds the pause [AFrom, ATo) to AFile's cuts, joined with those it
  // meets, in whole frame intervals.
  void AddCut(TInputFile& AFile, int64_t AFrom, int64_t ATo) const;
  // ASpan rounded up to whole frame intervals of AFile's pictures.
  int64_t WholeFrames(const TInputFile& AFile, int64_t ASpan) const;
  // What the cuts before AClock drop, which is what everything AFile took at
  // AClock moves back by: microseconds.
  static int64_t MovedBefore(const TInputFile& AFile, int64_t AClock);
  // Place's steps: when a packet stamped AStamp (microseconds) lasting ASpan
  // was taken, on the clock (AOrigin: the clock time of the input's stamp
  // zero, AV_NOPTS_VALUE untold); a packet kept or dropped whole, by all it
  // may hold from ATaken to ALast; plain samples kept sample by sample.
  static int64_t MapOntoClock(TInputFile& AFile, int64_t AStamp, int64_t ASpan, int64_t AOrigin);
  int PlaceWhole(const TInputFile& AFile, const TInputStream& AIst, AVPacket& APacket,
                 int64_t ATaken, int64_t ALast) const;
  int PlaceSamples(const TInputFile& AFile, const TInputStream& AIst, AVPacket& APacket,
                   int64_t ATaken, int AFrames, int64_t& AStamp) const;
  // The stop packets are judged by: noticed, or asked for.
  int64_t JudgedStop() const { return std::min(FStopAt, FStopAsked); }
  // The invariants (debug and sanitizer builds).
  static void CheckCuts(const TClockSpans& ACuts);
  static void CheckFileTs(TInputStream& AIst, int64_t AInputUs, int64_t AFileTs);
  bool HoldsPicture(const TInputFile& AFile, const TInputStream& AIst, bool AWaited) const;
};
