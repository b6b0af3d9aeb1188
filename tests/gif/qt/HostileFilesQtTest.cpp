// Files that ask Qt's image reader, through the codec's plugin, for far more
// work than they hold: frames far larger than their one-pixel screen cost
// what frames of one pixel cost, since a frame is decoded only where it lies
// on the screen; frames as large as a screen just within Qt's allocation
// limit are read within the picture's budget of bytes, which ends the
// reading with its reason. Timed in processor time of the reading thread,
// which other processes on a busy machine do not stretch.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QtGlobal>

#include <ctime>
#include <string>
#include <vector>

#include "ChildPeakMemory.h"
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

// The warnings of the reader's plugin ("GIF: ..."), for the child that reads.
std::string GWarnings;

// 100 frames of 5792 x 5792 (2.2 KB), each with data for its first pixel,
// on a screen just within Qt's allocation limit, read in a child process
// whose peak memory is its own: the canvas and the frames of the pass count
// in the picture's budget, and a frame that restores what lay under it a
// copy of that too. The reading ends where the budget ends, with its reason, within
// seconds and 512 MB (once 33 s and 337 MB, and with disposal 3 59 s and
// 561 MB, for all 100 frames).
TEST(QtReaderHostileFileTest, FramesOfAScreenAtQtsLimitAreReadWithinThePicturesBudget) {
  struct TCase {
    const char* Name;
    int Disposal;
    std::string Answer;
  } cases[] = {
      {"kept", 1,
       "2 frames; GIF: Image of 5792 x 5792 pixels exceeds what is left of the limit of "
       "268435456 bytes per picture\n"},
      {"restoring the previous picture", 3,
       "0 frames; GIF: Copy of the 5792 x 5792 pixels under a frame exceeds what is left of the "
       "limit of 268435456 bytes per picture\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const hostile::TBytes file = hostile::BigFrames(100, 5792, 5792, c.Disposal);
    ASSERT_LT(file.size(), 2300u);
    const TChildRun run = RunInChild([&] {
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& AText) {
        GWarnings += AText.toStdString() + "\n";
      });
      const TRead read = ReadEvery(file);
      return std::to_string(read.Frames) + " frames; " + GWarnings + "@" +
             std::to_string(read.Seconds);
    });
    ASSERT_TRUE(run.Exited) << "signal " << run.Signal << ", answer: " << run.Answer;
    const size_t at = run.Answer.rfind('@');
    ASSERT_NE(at, std::string::npos) << run.Answer;
    EXPECT_EQ(run.Answer.substr(0, at), c.Answer);
    EXPECT_LT(std::stod(run.Answer.substr(at + 1)), 10.0) << "processor seconds of the reading";
    // The address sanitizer keeps what was freed in its quarantine, up to
    // 256 MiB more.
    EXPECT_LT(run.GrowthKb / 1024, kSanitizedBuild ? 512 + 256 : 512)
        << "peak memory of the reading in MiB";
  }
}

} // namespace
