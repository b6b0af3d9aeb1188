// Animations as Qt plays them through the codec: a movie runs to the last
// frame, starts over as often as the file's loop count says and then ends
// without an error, and every going back (a loop's restart, a jump of the
// reader) shows the frame as a first pass shows it, nothing of the frames
// that came later.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QMovie>
#include <QTimer>

#include "FrameBuilder.h"
#include "PictureTestSupport.h"

namespace {

QByteArray Bytes(const std::vector<uint8_t>& AFile) {
  return QByteArray(reinterpret_cast<const char*>(AFile.data()),
                    static_cast<qsizetype>(AFile.size()));
}

std::vector<uint8_t> ImageRGBA(const QImage& AImage) {
  const QImage image = AImage.convertToFormat(QImage::Format_RGBA8888);
  std::vector<uint8_t> rgba;
  for (int y = 0; y < image.height(); ++y)
    rgba.insert(rgba.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 4);
  return rgba;
}

// Three frames on a 4 x 2 screen that each draw where none before them did
// and keep what they drew: a red left half, a blue right half, a green pixel
// in the middle of the top row. Each frame's delay is 2 hundredths; the file
// asks for ALoops more passes after the first.
std::unique_ptr<TGIFImage> GrowingAnimation(int ALoops) {
  auto image = std::make_unique<TGIFImage>();
  SetGlobalColors(*image, {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0), RGB(0, 0, 0)});
  TGIFSubImage& first = AddFrame(*image, 0, 0, 2, 2, {0, 0, 0, 0});
  SetTiming(first, 2, dmNone);
  AddLoop(first, ALoops);
  SetTiming(AddFrame(*image, 2, 0, 2, 2, {1, 1, 1, 1}), 2, dmNone);
  SetTiming(AddFrame(*image, 1, 0, 2, 1, {0, 2}), 2, dmNone);
  image->Header().ScreenDescriptor().ScreenWidth = 4;
  image->Header().ScreenDescriptor().ScreenHeight = 2;
  return image;
}

// What a first pass shows, frame by frame.
const std::vector<std::vector<uint8_t>>& GrowingFrames() {
  static const std::vector<std::vector<uint8_t>> frames = {
      LettersRGBA("RR../RR.."), LettersRGBA("RRBB/RRBB"), LettersRGBA("RRGB/RRBB")};
  return frames;
}

// A movie played as a label plays it, on its own timer, to its end (or
// until ALimit); every frame it showed, in order, and the errors it gave.
struct TPlayedMovie {
  std::vector<int> Numbers;
  std::vector<std::vector<uint8_t>> Pictures;
  std::vector<QImageReader::ImageReaderError> Errors;
  bool Finished = false;
};

TPlayedMovie Play(QMovie& AMovie, int ALimitMs = 20000) {
  TPlayedMovie played;
  QEventLoop loop;
  QObject::connect(&AMovie, &QMovie::frameChanged, [&](int ANumber) {
    played.Numbers.push_back(ANumber);
    played.Pictures.push_back(ImageRGBA(AMovie.currentImage()));
  });
  QObject::connect(&AMovie, &QMovie::error,
                   [&](QImageReader::ImageReaderError AError) { played.Errors.push_back(AError); });
  QObject::connect(&AMovie, &QMovie::finished, [&] {
    played.Finished = true;
    loop.quit();
  });
  QTimer::singleShot(ALimitMs, &loop, &QEventLoop::quit);
  AMovie.start();
  if (AMovie.state() == QMovie::Running) loop.exec();
  return played;
}

// The file's loop count is the number of passes after the first: a reader
// that offered a frame past the last one would end the first pass in an
// error instead.
TEST(QtMovieTest, PlaysEveryPassTheLoopCountAsksForAndEndsWithoutAnError) {
  for (const int loops : {1, 2}) {
    SCOPED_TRACE(std::to_string(loops) + " loops");
    QByteArray bytes = Bytes(SavePicture(*GrowingAnimation(loops)));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QMovie movie(&buffer, "gif");
    ASSERT_TRUE(movie.isValid());
    EXPECT_EQ(movie.loopCount(), loops);
    const TPlayedMovie played = Play(movie);
    EXPECT_TRUE(played.Finished);
    EXPECT_TRUE(played.Errors.empty()) << "error " << played.Errors.front();
    std::vector<int> expected;
    for (int pass = 0; pass <= loops; ++pass)
      expected.insert(expected.end(), {0, 1, 2});
    EXPECT_EQ(played.Numbers, expected);
    EXPECT_EQ(movie.state(), QMovie::NotRunning);
  }
}

// Going back starts the composition over on a clear screen: a loop's
// restart and a jump of the reader or the movie show what the frames up to
// the one shown drew, nothing of those after it.
TEST(QtMovieTest, GoingBackShowsNothingOfTheFramesThatCameLater) {
  const std::vector<std::vector<uint8_t>>& first = GrowingFrames();
  QByteArray bytes = Bytes(SavePicture(*GrowingAnimation(1)));

  // The movie's second pass.
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QMovie movie(&buffer, "gif");
    const TPlayedMovie played = Play(movie);
    ASSERT_EQ(played.Pictures.size(), 6u);
    for (size_t i = 0; i < played.Pictures.size(); ++i)
      EXPECT_EQ(CompareRGBA(first[i % 3], played.Pictures[i], 4), "")
          << "pass " << i / 3 << ", frame " << i % 3;
  }
  // The reader's and the movie's jumps, back from every frame to every
  // earlier one.
  for (int from = 1; from < 3; ++from)
    for (int to = 0; to < from; ++to) {
      SCOPED_TRACE("from frame " + std::to_string(from) + " to frame " + std::to_string(to));
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer, "gif");
      QImage frame;
      ASSERT_TRUE(reader.jumpToImage(from));
      ASSERT_TRUE(reader.read(&frame));
      ASSERT_EQ(CompareRGBA(first[size_t(from)], ImageRGBA(frame), 4), "");
      ASSERT_TRUE(reader.jumpToImage(to));
      ASSERT_TRUE(reader.read(&frame));
      EXPECT_EQ(CompareRGBA(first[size_t(to)], ImageRGBA(frame), 4), "") << "reader";

      QBuffer movieBuffer(&bytes);
      movieBuffer.open(QIODevice::ReadOnly);
      QMovie movie(&movieBuffer, "gif");
      ASSERT_TRUE(movie.jumpToFrame(from));
      ASSERT_TRUE(movie.jumpToFrame(to));
      EXPECT_EQ(CompareRGBA(first[size_t(to)], ImageRGBA(movie.currentImage()), 4), "") << "movie";
    }
}

} // namespace
