// The grab thread and its frame schedule. Frames are due at fixed times after
// the first one; a round that finds its due time long past skips the frames
// that were lost and says so, and the time stamps keep real elapsed time.
// A frame is stamped when its grab starts: its content is no older than
// that, and a grab that takes long (a busy server) makes it no later. What
// it shows is the screen as the server found it when it got to the request,
// which on a busy machine can be after a Pause or a Stop, and after another
// client drew what came next: so each grab is waited for as soon as it is
// sent, and its frame carries when the answer came (RealTimePackets.h), by
// which the timeline judges it. That costs the thread a second wake-up a
// frame, where waiting for a grab only at the next due time would leave the
// answer's time unknown for a frame interval, and so lose the picture before
// every Pause and every Stop. While the device's pause flag is up no frame is
// grabbed; a frame whose answer comes while it is up is dropped, and counted
// with the frames the pause lost.
#pragma once

#include "InterruptibleSleep.h"
#include "LibAV.h"
#include "ManualResetEvent.h"
#include "ScreenSource.h"
#include "Thread.h"

#include <atomic>
#include <cstdint>

class TGdiCaptureDevice;

class TFrameSchedule {
public:
  // AFrameRate: frames per second, both terms positive.
  explicit TFrameSchedule(AVRational AFrameRate);
  // The frame interval in whole microseconds, at least 1.
  int64_t Interval() const { return FInterval; }
  bool IsStarted() const { return FStarted; }
  // The first frame was grabbed at AStartTime; the next one is due at once.
  void Start(int64_t AStartTime);
  // The due time of the next grab.
  int64_t Due() const;
  // Called when the due time has come (ANow >= Due()): skips the frames whose
  // time passed by a whole interval or more, moves one frame on, and answers
  // the number skipped.
  int64_t Advance(int64_t ANow);

private:
  AVRational FFrameRate;
  int64_t FInterval;
  bool FStarted = false;
  int64_t FStartTime = 0;
  int64_t FNextFrame = 0; // frames after the start; 64 bits never wrap in practice
};

// Times the grab thread spent on its grabs, for the benchmark: from the
// request to the answer.
struct TGrabStats {
  int64_t Asked = 0; // grabs sent to the server, counted before they are sent
  int64_t Count = 0; // grabs answered
  int64_t TotalMicroseconds = 0;
  int64_t WorstMicroseconds = 0;
  int64_t FirstMicroseconds = 0;
  int64_t Lost = 0; // frames the schedule skipped ("We lost %d frames")
};

class TScreenThread {
public:
  TScreenThread(TGdiCaptureDevice& ADevice, AVRational AFrameRate);
  ~TScreenThread() { Terminate(); }
  TScreenThread(const TScreenThread&) = delete;
  TScreenThread& operator=(const TScreenThread&) = delete;

  void Start();
  // The device has started: the thread grabs its first frame at once.
  void NotifyStarted() { FWakeup.Set(); }
  // Asks the thread to end, cutting short any sleep or wait, and joins it.
  void Terminate();
  TGrabStats GrabStats() const;

private:
  void Execute();
  // Waits until ATime, making a spare frame buffer ready meanwhile when
  // there is time for it; false at once when asked to terminate.
  bool WaitUntil(int64_t ATime);
  bool Sleep(int64_t AMicroseconds);
  // Grabs the next frame and hands it on.
  void GrabFrame();
  // Waits for AGrab, asked for at AAsked (clock time), and hands its frame
  // on unless the pause flag went up meanwhile.
  void FinishGrab(TScreenSource::TGrab& AGrab, int64_t AAsked);
  // Queues the frame in ABuffer, asked for at AAsked and answered at
  // AAnswered (clock times).
  void HandOn(TShmFrameBuffer* ABuffer, int64_t AAsked, int64_t AAnswered);
  void CountGrab(int64_t AMicroseconds);
  // Says the frames lost since the last round, if any.
  void CountLost(int64_t AFrames);

  TGdiCaptureDevice& FDevice;
  TFrameSchedule FSchedule;
  int64_t FDiscarded = 0;     // frames dropped under the pause flag, not said yet
  TInterruptibleSleep FSleep; // interrupted: asked to terminate
  TManualResetEvent FWakeup;  // started, or asked to terminate
  std::atomic<int64_t> FGrabAsked{0}, FGrabCount{0}, FGrabTotal{0}, FGrabWorst{0}, FGrabFirst{0};
  std::atomic<int64_t> FLost{0};
  TWorkerThread FThread;
};
