// How many frames a screen device keeps: the buffers its frames are grabbed
// into and the frames its queue holds, sized by what the recording road
// needs within a bound on memory, not by a count of frames (one 3840x2160
// frame takes 33 MB).
//
// What the road can use: the frame being grabbed, the newest frame waiting
// for the reader, and what the reader still holds (the picture it waits to
// know is the newest, the one it decodes, draws and converts). A reader
// that finds several frames waiting takes the newest and drops the others
// (RealTimeTimeline.h); only a stop's drain writes older ones, those that
// wait when the stop comes. So the queue keeps the newest frames: at its
// limit the oldest waiting frame is left out for a new one. When the reader
// holds every buffer, or has not read the frames they hold, the next frame
// is not grabbed (a grab into a frame that waits would make the reader wait
// for the server). The reader is told of the frames left out either way,
// with the next frame it takes, as frames it had no time for. How far
// behind the reader is no longer adds memory.
//
// The bound: every frame buffer of a device together takes at most
// kFrameMemory, but where one frame fits within it there are always two,
// one to grab into while the reader converts the other; at 1920x1080 and
// 2560x1440 that is two, and the queue holds one frame. A frame larger than
// the bound (3840x2160 takes 33 MB) has one buffer, which the queue may
// hold: grab and conversion take turns. With the conversion of such a
// frame in two bands (YuvConversion.h) that cost a recording behind the
// screen on a busy machine 3 % of its pictures at 3840x2160 and saved a
// tenth of its peak memory; a second buffer of that size would make the
// memory grow a megapixel by more than a frame's. Small frames keep
// half a second in the queue (what a stop's drain writes of a reader held
// up in one step), at least kMinQueuedFrames (a low rate's first two frames
// come back to back), and kUnqueuedFrames more buffers for the grab under
// way and what the reader holds on to (a filter that keeps a few frames).
#pragma once

#include "LibAV.h"

#include <cstdint>

struct TFrameBudget {
  // The most frame buffers there may be, the grab's and the reader's
  // included: at least kMinFrameBuffers where a frame fits within
  // kFrameMemory, else one.
  int Buffers = 2;
  // The most frames the queue holds, at least one.
  int QueuedFrames = 1;
};

// The bound on the memory of all of a device's frame buffers, and the
// buffers there may always be where a frame fits within it.
inline constexpr int64_t kFrameMemory = int64_t{16} << 20;
inline constexpr int kMinFrameBuffers = 2;
// What the queue holds of small frames: half a second.
inline constexpr int64_t kFrameSpan = 500000; // microseconds
// The queue's least frames where the bound leaves room, and its most
// whatever their size and rate.
inline constexpr int kMinQueuedFrames = 8;
inline constexpr int kMaxQueuedFrames = 48;
// Buffers beside the queue's, where the bound leaves room for them.
inline constexpr int kUnqueuedFrames = 10;

// The budget of frames whose buffers take ABufferBytes each (their padding
// included), taken at AFrameRate (frames per second, both terms positive).
TFrameBudget FrameBudgetFor(int64_t ABufferBytes, AVRational AFrameRate);
