// The grab thread (see ScreenThread.h).
#include "ScreenThread.h"

#include "CaptureDevice.h"
#include "RealTimePackets.h"
#include "ScreenSource.h"

#include <utility>

namespace {
constexpr int64_t kMicroseconds = 1000000;
// The step of the waits while paused.
constexpr int64_t kIdleStep = 10000;
// A step of making a spare buffer ready is taken only when the next frame is
// due in more than three times what the last step took and this margin: a
// loaded machine makes a step take longer than it did.
constexpr int64_t kSpareMargin = 2000;
} // namespace

TFrameSchedule::TFrameSchedule(AVRational AFrameRate) : FFrameRate(AFrameRate) {
  // 1/rate in microseconds, rounded; a rate beyond a million frames a second
  // must not make the lost-frames division one by zero.
  const int64_t interval = AV.av_rescale(1, kMicroseconds * FFrameRate.den, FFrameRate.num);
  FInterval = interval > 0 ? interval : 1;
}

void TFrameSchedule::Start(int64_t AStartTime) {
  FStarted = true;
  FStartTime = AStartTime;
  FNextFrame = 0;
}

int64_t TFrameSchedule::Due() const {
  // start + frames x den / num, without the overflow of the product.
  return FStartTime + AV.av_rescale(FNextFrame, kMicroseconds * FFrameRate.den, FFrameRate.num);
}

int64_t TFrameSchedule::Advance(int64_t ANow) {
  const int64_t late = ANow - Due();
  const int64_t lost = late > 0 ? late / FInterval : 0;
  FNextFrame += lost + 1;
  return lost;
}

TScreenThread::TScreenThread(TGdiCaptureDevice& ADevice, AVRational AFrameRate)
    : FDevice(ADevice), FSchedule(AFrameRate) {}

void TScreenThread::Start() {
  // Above the reader and the encoders, as the sound reader is: a round that
  // comes an interval late loses a frame for good. Best effort: raising a
  // priority needs the privilege to, and without it nothing changes.
  FThread.Start([this] { Execute(); }, TThreadPriority::tpHigher);
}

void TScreenThread::Terminate() {
  FSleep.Interrupt();
  FWakeup.Set();
  if (FDevice.Screen) FDevice.Screen->Interrupt();
  FThread.Join();
}

TGrabStats TScreenThread::GrabStats() const {
  return {FGrabAsked.load(), FGrabCount.load(), FGrabTotal.load(),
          FGrabWorst.load(), FGrabFirst.load(), FLost.load()};
}

bool TScreenThread::Sleep(int64_t AMicroseconds) {
  return FSleep.SleepFor(AMicroseconds);
}

bool TScreenThread::WaitUntil(int64_t ATime) {
  TScreenSource& screen = *FDevice.Screen;
  for (int64_t delay = ATime - CaptureClock(); delay > 0; delay = ATime - CaptureClock()) {
    if (FSleep.IsInterrupted()) return false;
    // A spare buffer is made ready only in time that no frame is due in, a
    // band at a time, so that it never holds up a grab.
    if (screen.HasSpareWork() && delay > 3 * screen.SpareStepTime() + kSpareMargin) {
      screen.PrepareSpare();
      continue;
    }
    if (!Sleep(delay)) return false;
  }
  return true;
}

void TScreenThread::Execute() {
  FWakeup.Wait(); // released by the first read_packet call
  while (!FSleep.IsInterrupted() && !FDevice.Stopped) {
    if (FDevice.IsPaused()) {
      if (!Sleep(kIdleStep)) break;
      continue;
    }
    if (FSchedule.IsStarted()) {
      if (!WaitUntil(FSchedule.Due())) break;
      CountLost(FSchedule.Advance(CaptureClock()) + std::exchange(FDiscarded, 0));
    }
    GrabFrame();
  }
}

void TScreenThread::CountLost(int64_t AFrames) {
  if (AFrames <= 0) return;
  FLost.fetch_add(AFrames, std::memory_order_relaxed);
  AV.av_log(FDevice.Owner, AV_LOG_INFO,
            "We lost %d frames. It might be caused by paused or bad performance or frame "
            "rate is too high.\n",
            static_cast<int>(AFrames > INT32_MAX ? INT32_MAX : AFrames));
}

void TScreenThread::CountGrab(int64_t AMicroseconds) {
  if (FGrabCount.fetch_add(1, std::memory_order_relaxed) == 0)
    FGrabFirst.store(AMicroseconds, std::memory_order_relaxed);
  FGrabTotal.fetch_add(AMicroseconds, std::memory_order_relaxed);
  if (AMicroseconds > FGrabWorst.load(std::memory_order_relaxed))
    FGrabWorst.store(AMicroseconds, std::memory_order_relaxed);
}

void TScreenThread::GrabFrame() {
  TScreenSource& screen = *FDevice.Screen;
  // Before the grab: while nobody reads, most frames are dropped, and they
  // must cost nothing.
  if (FDevice.Queue.ShouldDropFrame()) return;
  // A buffer the reader still holds may come back until the next frame is
  // due; the first frame takes the one made ready while the device opened.
  const bool first = !FSchedule.IsStarted();
  TShmFrameBuffer* buffer = screen.AcquireBuffer(first ? CaptureClock() : FSchedule.Due());
  if (!buffer) {
    // Every buffer the bound allows is queued or still held by the reader:
    // it had no time for this frame.
    if (!FSleep.IsInterrupted() && !FDevice.Stopped) FDevice.Queue.DropFrame();
    return;
  }
  const int64_t asked = CaptureClock();
  // The first frame defines time zero and starts the schedule, from the
  // moment its grab starts: sound that comes while the grab is under way
  // belongs to the recording.
  if (first) FSchedule.Start(FDevice.StartAt(asked));
  FGrabAsked.fetch_add(1, std::memory_order_relaxed);
  TScreenSource::TGrab grab = screen.StartGrab(*buffer);
  FinishGrab(grab, asked);
}

void TScreenThread::FinishGrab(TScreenSource::TGrab& AGrab, int64_t AAsked) {
  TScreenSource& screen = *FDevice.Screen;
  bool grabbed = false;
  if (const int error = screen.FinishGrab(AGrab, FDevice.Stopped, grabbed)) {
    screen.PutBack(AGrab.Buffer);
    if (!FDevice.Stopped) {
      AV.av_log(FDevice.Owner, AV_LOG_ERROR, "Failed to capture image: BitBlt() error %li\n",
                static_cast<long>(error));
      FDevice.Fail(AVERROR(EIO));
    }
    return;
  }
  if (!grabbed) {
    screen.PutBack(AGrab.Buffer);
    return;
  }
  const int64_t answered = CaptureClock();
  CountGrab(answered - AAsked);
  // The server may have got to the grab after the flag went up: the frame
  // may show what the screen showed then.
  if (FDevice.IsPaused()) {
    screen.PutBack(AGrab.Buffer);
    ++FDiscarded;
    return;
  }
  HandOn(AGrab.Buffer, AAsked, answered);
}

void TScreenThread::HandOn(TShmFrameBuffer* ABuffer, int64_t AAsked, int64_t AAnswered) {
  TScreenSource& screen = *FDevice.Screen;
  TPacketPtr packet(AV.av_packet_alloc());
  if (!packet) {
    screen.PutBack(ABuffer);
    AV.av_log(FDevice.Owner, AV_LOG_ERROR, "av_mallocz() error\n");
    FDevice.Fail(AVERROR(ENOMEM));
    return;
  }
  packet->buf = screen.HandOut(ABuffer);
  if (!packet->buf || SetTakenBy(*packet, AAnswered - FDevice.StartTime, FDevice.StartTime) < 0) {
    AV.av_log(FDevice.Owner, AV_LOG_ERROR, "av_new_packet() error\n");
    FDevice.Fail(AVERROR(ENOMEM));
    return;
  }
  packet->data = packet->buf->data;
  packet->size = screen.FrameBytes();
  packet->stream_index = FDevice.VideoStreamIndex;
  packet->pts = AAsked - FDevice.StartTime;
  FDevice.Queue.AppendFrame(std::move(packet));
}
