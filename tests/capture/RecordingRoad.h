// The recording road suites' fixture: recordings from the capture device
// through the whole engine as the recorder makes them (its input string,
// sound from ALSA's file plugin, its output strings), and what a recording
// must hold against the wall time and the stop the engine stamped.
#pragma once

#include "FFEncode.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "SanitizedBuild.h"
#include "TaskRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace road {

using TClock = std::chrono::steady_clock;

constexpr int kRate = 15;
constexpr double kFrame = 1.0 / kRate;
// The recorder's input at 320x240, 15 a second, with stereo 44.1 kHz sound.
inline std::string Input(int ARate = kRate, int ASampleRate = 44100, int AChannels = 2) {
  return RecorderInput(320, 240, ARate, RecorderSound(ASampleRate, AChannels));
}
// The most a sound encoder of the recorder's adds (vorbis' largest frame, or
// AAC's priming and its padded last frame): sample frames.
constexpr int kEncoderPadding = 2048;
// Rounding of the time stamps and the sample counts.
constexpr double kRounding = 2e-3;
// The engine places the device's time on its clock where the device says
// its time starts, to the rounding of the stamps; the end of the pictures
// against the Stop and the pauses' cuts, under twelve busy processes, came
// up to 6 ms further (a burst of pauses at 30 a second).
constexpr double kPlacing = kSanitizedBuild ? 0.03 : 0.015;
// Sound is placed by the stamps of its buffers, which the device's reader
// makes late by as long as it waits for the processor on a busy machine:
// within three quarters of a frame interval. The sound of one frame lost or
// kept too many is a whole interval, a third more than that.
constexpr double kSoundPlacing = kFrame * 3 / 4;

// The frames the device says it lost, and those its full queue dropped, as
// its log lines [AFrom, ATo) count them.
int64_t FramesTheDeviceLost(const std::vector<TLogLine>& ALines, size_t AFrom = 0,
                            size_t ATo = SIZE_MAX);

// The wall time of a recording lies between the time from the device's open
// to the stop (Longest) and from its first grab to the stop (Shortest): the
// open itself takes a while on a busy machine. End: where the file must
// end, the Stop as the engine stamped it on the device's time line, less
// what pauses cut (seconds). Lost: frames the device lost or dropped, and
// pictures a loop behind the screen left out to take the newest (the
// engine's drop count), that it may have been too far behind to fill with
// copies.
struct TWall {
  double Longest;
  double Shortest;
  double End = 0;
  int64_t Lost = 0;
  // Takes what the engine cut for pauses (seconds: whole frame intervals,
  // CutOf) out of the wall times, and sets End to the stop AStop less it.
  void Cut(double ACut, double AStop);
};

// Whether a recording has a picture in every slot of its grid, or may leave
// slots as time (the loop fell behind the device, and a player holds the
// picture before the gap).
enum class TSlots { Every, MayLeaveGaps };

// Pictures on their grid (1 / ARate), no two in one slot.
void ExpectOnTheGrid(const TProbedStream& AVideo, int ARate = kRate);

// Sound that ends at AEnd seconds, as the encoder writes it: placed by its
// stamps (ASoundPlacing), and what the encoder pads its last frame with.
void ExpectSoundEndsAt(const TProbedStream& AAudio, double AEnd, int ASampleRate = 44100,
                       int APadding = kEncoderPadding, double ASoundPlacing = kSoundPlacing);

// Pictures without holes or extras, as long as the wall time, that end with
// the slot the stop lies in (AWall.End: placed within kPlacing, and the
// slot's end up to a frame after it); sound that ends at the stop. A frame
// lost or kept too many at the end puts either a frame off. A slot may be
// left as time only before the stop's slot and for AWall.Lost: a picture
// the device took and the engine lost is a slot more.
void ExpectRecordingOf(TWall AWall, const TProbedStream& AVideo, const TProbedStream& AAudio,
                       int ASampleRate = 44100, int APadding = kEncoderPadding,
                       TSlots ASlots = TSlots::Every, double AHeld = 0);

// What the engine cuts for a pause of ASpan microseconds: whole frame
// intervals of the pictures (1 / ARate), seconds.
double CutOf(int64_t ASpan, int ARate = kRate);

// For each decoded picture of AFile's video, whether its middle is red.
std::vector<bool> RedPictures(const std::string& AFile);

// The runs of consecutive tone numbers in ANumbers: [first, end) indices,
// without the silence that may stand before the first sample the device kept.
std::vector<std::pair<size_t, size_t>> ToneRuns(const std::vector<uint16_t>& ANumbers);

// The Stop as the engine stamped it, on the time line of a device that
// started at AStarted: seconds.
double StopOnTheDevice(TTaskRun& ARun, int64_t AStarted);

// A recording the fixture started: when its device was asked to open, when
// the loop read its first packet, and the device's time zero (its clock).
struct TStarted {
  TClock::time_point Opening, Opened;
  int64_t Device = 0;
  // The wall time from then to now.
  TWall WallNow() const;
};

class RecordingRoad : public TLoggedCaptureTest {
protected:
  // Adds the recording of AFile, picture and sound, and starts it; false
  // (the failure reported) when it could not.
  bool Begin(TTaskRun& ARun, const std::string& AFile, const std::string& AInput,
             const std::string& AOptions, TStarted& AStarted,
             const TOutputOptions* ARecord = nullptr);
  // Records into AFile for ATime from the device's open, then stops; answers
  // the wall time.
  TWall Record(TTaskRun& ARun, const std::string& AFile, const std::string& AInput,
               const std::string& AOptions, std::chrono::milliseconds ATime);
};

// A video output hook that holds the loop inside one step: armed, it holds
// at its next picture until the task is asked to stop.
class TSlowStep {
public:
  explicit TSlowStep(TTaskRun& ARun);
  // An output record that calls the hook.
  static TOutputOptions Record();
  // Arms the hook and serves the main thread until the loop holds in it.
  bool HoldNext();

private:
  std::atomic<bool> FArmed{false}, FHolding{false};
};

} // namespace road
