// What a recording writes is on the disk as it goes (see RecordingFlush.h).
#include "RecordingFlush.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

void AddRecordingMuxerOptions(const AVOutputFormat& AFormat, TDictionary& AOptions) {
  if (std::strcmp(AFormat.name, "matroska") != 0 && std::strcmp(AFormat.name, "webm") != 0) return;
  AOptions.Set("cluster_time_limit", std::to_string(kRecordingClusterMilliseconds).c_str(),
               AV_DICT_DONT_OVERWRITE);
}

int ProcessorCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return CPU_COUNT(&cpus);
  return std::max(1U, std::thread::hardware_concurrency());
}

void AddRecordingEncoderOptions(const AVCodec& AEncoder, AVRational ARate, TDictionary& AOptions) {
  if (std::strcmp(AEncoder.name, "libx264") != 0 || ARate.num <= 0 || ARate.den <= 0) return;
  // At least one picture: none would switch its macroblock tree off.
  const long pictures = std::max(1L, std::lround(av_q2d(ARate) * kRecordingLookAhead));
  AOptions.Set("rc-lookahead", std::to_string(pictures).c_str(), AV_DICT_DONT_OVERWRITE);
  // Left to itself libx264 runs one and a half frame threads a processor,
  // each holding pictures of its own (about 24 MB at 1920x1080): more
  // threads than processors only hold pictures back longer. A number the
  // user gives is kept.
  const char* threads = AOptions.Value("threads");
  if (!threads || std::strcmp(threads, "auto") == 0 || std::strcmp(threads, "0") == 0)
    AOptions.Set("threads", std::to_string(ProcessorCount()).c_str());
}

void TOutputFlush::Start(AVFormatContext& AContext, int64_t ANow) {
  FOn = true;
  Flush(AContext, ANow);
}

void TOutputFlush::AfterPacket(AVFormatContext& AContext, int64_t ANow) {
  if (!FOn || ANow - FLast < kRecordingFlushInterval) return;
  // A muxer that builds its clusters in memory leaves the buffer empty
  // until one ends.
  const AVIOContext* buffer = AContext.pb;
  if (buffer && buffer->buf_ptr > buffer->buffer) Flush(AContext, ANow);
}

void TOutputFlush::Flush(AVFormatContext& AContext, int64_t ANow) {
  FLast = ANow;
  // A muxer that writes no file of its own has no buffer to hand on.
  if (AContext.pb && !(AContext.oformat->flags & AVFMT_NOFILE)) AV.avio_flush(AContext.pb);
}
