// What a recording writes is on the disk as it goes. A recording from a
// real-time input may end by a crash, SIGKILL or a power cut, and then only
// what reached the file is kept. Three things hold recorded pictures back:
// - the encoder's look-ahead: libx264 keeps 40 pictures by default (more
//   than 2.5 s at 15 frames per second) before it gives the first packet;
//   a recording's is at most half a second of pictures, and its frame
//   threads, each a picture behind the one before, no more than the
//   processors (not one and a half times as many);
// - the muxer: matroska and webm build a cluster in memory and hand it on
//   only when it ends (about five seconds by default); a recording's
//   clusters last at most half a second;
// - the output's I/O buffer (32 KiB, which a quiet screen takes many seconds
//   to fill): it is handed to the file after the header, and then, when it
//   holds something, at the first packet written a quarter of a second or
//   more after the last time.
// So what was recorded more than about two seconds ago is in the file (the
// encoder's pictures in its threads and look-ahead, a cluster, the buffer's
// wait), in every container that can be read while it is written (mkv,
// webm, flv, avi, swf, wmv). An mp4 keeps its layout: it cannot be read
// before its index is written at the end. At a Pause all of it goes to the
// disk at once (PauseFlush.cpp).
//
// The cost is at most four write calls a second and a cluster header (a few
// dozen bytes) each half second; options the user gives are kept as given.
#pragma once

#include "FFDictionary.h"
#include "LibAV.h"

#include <cstdint>

// Microseconds between two hand-overs of an output's buffer.
inline constexpr int64_t kRecordingFlushInterval = 250'000;
// The longest matroska cluster of a recording, in milliseconds (the
// muxer's "cluster_time_limit").
inline constexpr int kRecordingClusterMilliseconds = 500;
// The encoder's look-ahead of a recording, in seconds of pictures (libx264's
// "rc-lookahead").
inline constexpr double kRecordingLookAhead = 0.5;

// Adds what AFormat needs to write a recording as it goes to AOptions (the
// options its header is written with).
void AddRecordingMuxerOptions(const AVOutputFormat& AFormat, TDictionary& AOptions);
// The processors this process may run on, at least one.
int ProcessorCount();
// Adds what AEncoder needs to hand on a recording's pictures at ARate
// (pictures a second; none for sound) to AOptions (its open options).
void AddRecordingEncoderOptions(const AVCodec& AEncoder, AVRational ARate, TDictionary& AOptions);

// When an output's buffer is next handed to its file.
class TOutputFlush {
public:
  // From now on (the header written at ANow, on the libraries' monotonic
  // clock) the output's buffer is handed on, now and on time.
  void Start(AVFormatContext& AContext, int64_t ANow);
  // A packet was written at ANow: the buffer goes when it is due.
  void AfterPacket(AVFormatContext& AContext, int64_t ANow);

private:
  void Flush(AVFormatContext& AContext, int64_t ANow);
  bool FOn = false;
  int64_t FLast = 0;
};
