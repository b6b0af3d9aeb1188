// Files that ask Qt's image reader, through the codec's plugin, for far more
// work than they hold: frames far larger than their one-pixel screen cost
// what frames of one pixel cost, since a frame is decoded only where it lies
// on the screen. Timed in processor time of the reading thread, which other
// processes on a busy machine do not stretch.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <ctime>
#include <string>
#include <vector>

#include "HostilePictures.h"

namespace {

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct TRead {
  int Frames = 0;
  // The frames that are the one white pixel they should be.
  int White = 0;
  double Seconds = 0;
};

TRead ReadEvery(const hostile::TBytes& AFile) {
  QByteArray bytes(reinterpret_cast<const char*>(AFile.data()),
                   static_cast<qsizetype>(AFile.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TRead read;
  const double start = ThreadSeconds();
  QImageReader reader(&buffer, "gif");
  QImage frame;
  while (reader.read(&frame)) {
    ++read.Frames;
    if (frame.size() == QSize(1, 1) && frame.pixel(0, 0) == qRgba(255, 255, 255, 255)) ++read.White;
  }
  read.Seconds = ThreadSeconds() - start;
  return read;
}

// 100 frames of 8192 x 8192 on a 1 x 1 screen (2 KB), each with data for
// its first pixel only, beside the same frames declared 1 x 1.
TEST(QtReaderHostileFileTest, FramesLargerThanTheScreenCostWhatTheScreenHolds) {
  const TRead large = ReadEvery(hostile::BigFrames(100, 8192, 1));
  const TRead small = ReadEvery(hostile::BigFrames(100, 1, 1));
  EXPECT_EQ(large.Frames, 100);
  EXPECT_EQ(large.White, 100);
  EXPECT_EQ(small.White, 100);
  // Decoding each frame whole took 64 M pixels a frame, seconds in all.
  EXPECT_LT(large.Seconds, 10 * small.Seconds + 0.2)
      << "large frames " << large.Seconds * 1000 << " ms, one-pixel frames " << small.Seconds * 1000
      << " ms";
}

} // namespace
