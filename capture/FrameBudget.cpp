// How many frames a screen device keeps (see FrameBudget.h).
#include "FrameBudget.h"

#include <algorithm>

TFrameBudget FrameBudgetFor(int64_t ABufferBytes, AVRational AFrameRate) {
  // The frames of kFrameSpan, rounded up; with 32-bit terms nothing here
  // overflows 64 bits.
  const int64_t perSpan = kFrameSpan * AFrameRate.num;
  const int64_t perFrame = int64_t{1000000} * AFrameRate.den;
  const int64_t span = (perSpan + perFrame - 1) / perFrame;
  const int64_t fitting = kFrameMemory / std::max<int64_t>(ABufferBytes, 1);
  TFrameBudget budget;
  // A frame larger than the bound: one buffer, grabbed into and converted
  // in turn.
  if (fitting == 0) {
    budget.Buffers = budget.QueuedFrames = 1;
    return budget;
  }
  // One buffer is always there to grab into; the queue takes what the
  // bound leaves beside it.
  const int64_t wanted = std::clamp<int64_t>(span, kMinQueuedFrames, kMaxQueuedFrames);
  budget.QueuedFrames = static_cast<int>(std::max<int64_t>(std::min(wanted, fitting - 1), 1));
  budget.Buffers = static_cast<int>(
      std::clamp<int64_t>(fitting, kMinFrameBuffers, budget.QueuedFrames + kUnqueuedFrames));
  return budget;
}
