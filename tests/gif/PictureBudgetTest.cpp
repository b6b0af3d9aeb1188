// A picture's budget of bytes over a long play: what each loop takes (its
// painter's disposal copies, the composed bitmap made again, the frames of
// one pass of Qt's reader) is given back once the loop is done, so that a
// large animation plays for as long as it loops, every loop as the first,
// instead of being refused after a few loops as if it kept them all. A
// frame read again into the same frame (as a reader that keeps one frame
// at a time does) holds one share, not one a reading.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>

#include "FrameBuilder.h"
#include "GIFFrameReader.h"
#include "GIFPainter.h"
#include "PictureTestSupport.h"

namespace {

using TBytes = std::vector<uint8_t>;

// A screen of 9 MiB at 32 bits: a loop that kept its shares (a painter's
// three disposal copies and the bitmap, or a pass's frames and copies) would
// use the 256 MiB of the budget up within ten loops.
constexpr int kSide = 1536;
constexpr int kLoops = 10;

// Four frames with the disposal methods that keep copies, three of them
// over the whole screen: bands of the four colours, each frame's bands at
// another height.
TBytes LargeAnimation() {
  TGIFImage image;
  SetGlobalColors(image, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)});
  struct TFrame {
    int Left, Top, Side, Disposal;
  };
  const TFrame frames[] = {{0, 0, kSide, dmNone},
                           {384, 384, kSide / 2, dmBackground},
                           {0, 0, kSide, dmPrevious},
                           {0, 0, kSide, dmPrevious}};
  int index = 0;
  for (const TFrame& place : frames) {
    std::vector<uint8_t> pixels(static_cast<size_t>(place.Side) * place.Side);
    for (int y = 0; y < place.Side; ++y)
      std::memset(pixels.data() + static_cast<size_t>(y) * place.Side, (y / 128 + index) % 4,
                  static_cast<size_t>(place.Side));
    SetTiming(AddFrame(image, place.Left, place.Top, place.Side, place.Side, std::move(pixels)), 1,
              place.Disposal);
    ++index;
  }
  image.Header().ScreenDescriptor().ScreenWidth = kSide;
  image.Header().ScreenDescriptor().ScreenHeight = kSide;
  return SavePicture(image);
}

// A digest of a bitmap's pixels: a loop's picture against the first loop's.
size_t Digest(const TBitmap& ABitmap) {
  size_t digest = 0;
  for (int y = 0; y < ABitmap.Height(); ++y)
    digest = digest * 31 + std::hash<std::string_view>{}(
                               std::string_view(reinterpret_cast<const char*>(ABitmap.ScanLine(y)),
                                                static_cast<size_t>(ABitmap.Stride())));
  return digest;
}

// One loop of the picture as a painter in the caller's thread plays it
// (with a fake clock) over a 32-bit canvas, then its composed bitmap made
// again: the digests of each frame painted and of the bitmap, or what the
// picture raised.
struct TLoop {
  std::vector<size_t> Frames;
  size_t Bitmap = 0;
  std::string Error;
};

TLoop PlayAndRemakeTheBitmap(TGIFImage& AImage, TBitmap& ACanvas) {
  TLoop loop;
  TGIFCanvas canvas(ACanvas);
  AImage.PainterClock = std::make_shared<TFakeClock>();
  AImage.OnFramePainted = [&](TGIFPainter&) { loop.Frames.push_back(Digest(ACanvas)); };
  try {
    AImage.CreatePainter(canvas, gdAnimate | gdTransparent, canvas.ClipRect());
    AImage.FreeBitmap();
    loop.Bitmap = Digest(*AImage.GetBitmap());
  } catch (const std::exception& AError) {
    loop.Error = AError.what();
  }
  AImage.OnFramePainted = nullptr;
  return loop;
}

TEST(PictureBudget, ALargeAnimationPlaysTenLoopsAndItsBitmapIsMadeAgainEachTime) {
  TLoadedPicture loaded = LoadPicture(LargeAnimation());
  ASSERT_EQ(loaded.Error, "");
  TBitmap canvas(kSide, kSide, 32);
  TLoop first;
  for (int pass = 0; pass < kLoops; ++pass) {
    SCOPED_TRACE("loop " + std::to_string(pass));
    std::memset(canvas.Pixels(), 0, static_cast<size_t>(canvas.Stride()) * kSide);
    const TLoop loop = PlayAndRemakeTheBitmap(*loaded.Image, canvas);
    ASSERT_EQ(loop.Error, "");
    ASSERT_EQ(loop.Frames.size(), 4u);
    if (pass == 0) {
      first = loop;
      continue;
    }
    EXPECT_EQ(loop.Frames, first.Frames) << "a loop shows other pictures than the first";
    EXPECT_EQ(loop.Bitmap, first.Bitmap) << "the bitmap made again is another";
  }
}

// Qt's reader composes a frame at a time and counts one pass's frames
// together; going back to the first frame gives them back.
TEST(PictureBudget, QtsReaderComposesALargeAnimationTenTimesOver) {
  const TBytes file = LargeAnimation();
  TGIFFrameReader reader(file.data(), file.size());
  ASSERT_EQ(reader.FrameCount(), 4);
  reader.TakeCanvas();
  TBitmap canvas(kSide, kSide, 32);
  std::vector<size_t> first;
  for (int pass = 0; pass < kLoops; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    std::memset(canvas.Pixels(), 0, static_cast<size_t>(canvas.Stride()) * kSide);
    std::vector<size_t> frames;
    try {
      while (reader.ComposeNext(canvas))
        frames.push_back(Digest(canvas));
    } catch (const std::exception& AError) {
      FAIL() << AError.what();
    }
    ASSERT_EQ(frames.size(), 4u);
    if (pass == 0)
      first = frames;
    else
      EXPECT_EQ(frames, first) << "a pass shows other pictures than the first";
    reader.Rewind();
  }
}

// A frame of 4096 x 4096 keeps 32 MiB (its pixels and their rendering): a
// frame that kept its old share at each reading would be refused at the
// ninth, though one fits.
TEST(PictureBudget, AFrameClearedAndReadAgainHoldsOneShareOfTheBudget) {
  constexpr int kFrameSide = 4096;
  TGIFImage source;
  SetGlobalColors(source, {RGB(255, 0, 0), RGB(0, 255, 0)});
  AddFrame(source, 0, 0, kFrameSide, kFrameSide,
           std::vector<uint8_t>(static_cast<size_t>(kFrameSide) * kFrameSide, 1));
  source.Header().ScreenDescriptor().ScreenWidth = kFrameSide;
  source.Header().ScreenDescriptor().ScreenHeight = kFrameSide;
  const TBytes file = SavePicture(source);
  TLoadedPicture loaded = LoadPicture(file);
  ASSERT_EQ(loaded.Error, "");
  TGIFImage& image = *loaded.Image;
  const size_t used = image.Budget()->Used();
  // The frame's blocks start after the header and the global table.
  const size_t frameAt = BlockOffsets(file).front();
  for (int reading = 1; reading <= 12; ++reading) {
    SCOPED_TRACE(reading);
    TGIFMemoryStream stream(file);
    stream.Seek(static_cast<int64_t>(frameAt), TSeekOrigin::soBeginning);
    ASSERT_NO_THROW(image.Frames(0).LoadFromStream(stream));
    EXPECT_EQ(image.Budget()->Used(), used);
    EXPECT_EQ(image.Frames(0).PixelData().size(), static_cast<size_t>(kFrameSide) * kFrameSide);
  }
  image.Frames(0).Clear();
  EXPECT_LT(image.Budget()->Used(), used - static_cast<size_t>(kFrameSide) * kFrameSide);
}

} // namespace
