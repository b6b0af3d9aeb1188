// Files of a few kilobytes that ask the picture class for far more than they
// hold: frames far larger than their data on a screen of their size (the
// picture's budget of bytes refuses them, with its message), loaded and
// every frame composed as an animation's painter composes them, with the
// picture's composed bitmap (the budget counts the renderings drawing keeps
// and the disposal copies), the same frames on a screen of one pixel
// (decoded only where they can show), memory running out (the codec's
// exception, not a bare std::bad_alloc), millions of one-pixel frames (what
// each frame keeps beside its pixels is counted), and pictures of many
// blocks, which must free and optimise in time linear in their blocks. Each
// load runs in a child process, whose own peak memory is measured, so that
// the bound holds whatever else the machine runs. The same files are the
// seeds of the whole-picture fuzz targets.
#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildPeakMemory.h"
#include "ExternalProgram.h"
#include "FrameBuilder.h"
#include "GIFException.h"
#include "GIFFrameCompositor.h"
#include "GIFGraphicControl.h"
#include "GIFImage.h"
#include "GIFTextExtensions.h"
#include "HostilePictures.h"
#include "PictureTestSupport.h"

namespace {

using hostile::TBytes;

// Every frame on a canvas of the screen's size by its disposal method, as a
// painter composes them.
void ComposeEvery(TGIFImage& AImage) {
  TBitmap screen(AImage.Width(), AImage.Height(), 32);
  TGIFCanvas canvas(screen);
  TGIFFrameCompositor compositor(AImage, canvas, canvas.ClipRect(), gdTransparent);
  int oldDisposal = dmNoDisposal;
  for (int i = 0; i < AImage.FrameCount(); ++i) {
    const TGIFGraphicControlExtension* control = AImage.Frames(i).GraphicControlExtension();
    const int disposal = control ? control->Disposal() : static_cast<int>(dmNone);
    compositor.Paint(i, disposal, oldDisposal);
    oldDisposal = disposal;
  }
}

// What the child answers about a load (with ACompose, every frame composed
// and the composed bitmap made as well): the frames and the pixels they
// hold, or the codec's exception.
std::string LoadSummary(const TBytes& AFile, bool ACompose) {
  TGIFImage image;
  try {
    TGIFMemoryStream stream(AFile);
    image.LoadFromStream(stream);
    if (ACompose) {
      ComposeEvery(image);
      image.GetBitmap();
    }
  } catch (const GIFException& AError) {
    return std::string("GIFException: ") + AError.what();
  }
  size_t pixels = 0;
  for (int i = 0; i < image.FrameCount(); ++i)
    pixels += image.Frames(i).PixelData().size();
  return std::to_string(image.FrameCount()) + " frames, " + std::to_string(pixels) +
         " pixels held" + (ACompose ? ", composed" : "");
}

constexpr size_t kMiB = size_t{1} << 20;

struct THostileCase {
  const char* Name;
  // The seed's name in the gif_image corpus; null for a case that is not one.
  const char* Seed;
  std::function<TBytes()> Make;
  std::string Answer;
  // The bound of the child's peak memory growth.
  long MaxGrowthMiB;
  // Address space the child may add (0: none). The budget cases get room
  // for their budget and no more, so that a load without a bound ends there.
  size_t AddressSpace;
  // Every frame composed, and the composed bitmap made, after the load.
  bool Compose = false;
  // The file's size: a few kilobytes, unless the case is of many blocks.
  size_t MaxFileBytes = 32 * 1024;
  // Hundreds of thousands of frames, which the sanitizers' bookkeeping of
  // every allocation makes a matter of minutes; the other cases take the
  // same roads there.
  bool SkipSanitized = false;
};

std::vector<THostileCase> HostileCases() {
  const std::string overBudget =
      "GIFException: Image of %s pixels exceeds what is left of the limit of 268435456 bytes "
      "per picture";
  auto refused = [&](const char* ASize) {
    std::string text = overBudget;
    return text.replace(text.find("%s"), 2, ASize);
  };
  return {
      // 40 frames of 8192 x 8192 (900 bytes): four fill the budget.
      {"FortyFramesOf8192", "big-40x8192.gif", [] { return hostile::BigFrames(40, 8192, 8192); },
       refused("8192 x 8192"), 400, 1024 * kMiB},
      // 1000 and 1200 frames of 2000 x 2000 (22 and 26 KB): 67 fill it.
      {"AThousandFramesOf2000", "big-1000x2000.gif",
       [] { return hostile::BigFrames(1000, 2000, 2000); }, refused("2000 x 2000"), 400,
       1024 * kMiB},
      {"TwelveHundredFramesOf2000", "big-1200x2000.gif",
       [] { return hostile::BigFrames(1200, 2000, 2000); }, refused("2000 x 2000"), 400,
       1024 * kMiB},
      // 100 frames of 8192 x 8192 on a screen of one pixel (2 KB): one pixel each.
      {"HundredFramesOf8192OnOnePixel", "big-100x8192-on-1x1.gif",
       [] { return hostile::BigFrames(100, 8192, 1); }, "100 frames, 100 pixels held", 64,
       1024 * kMiB},
      // Four frames of 8192 x 8192 (108 bytes) held as their pixels alone
      // once filled the budget; composed, with their renderings, the canvas
      // and the composed bitmap they took 780 MB, with disposal 3 1.3 GB.
      {"FourFramesOf8192Composed", "big-4x8192.gif",
       [] { return hostile::BigFrames(4, 8192, 8192); }, refused("8192 x 8192"), 300, 1024 * kMiB,
       true},
      {"FourFramesOf8192RestoringThePreviousComposed", "big-4x8192-d3.gif",
       [] { return hostile::BigFrames(4, 8192, 8192, 3); }, refused("8192 x 8192"), 300,
       1024 * kMiB, true},
      // Frames within the budget, memory without room for them: the codec's
      // exception names it.
      {"OutOfMemory", nullptr, [] { return hostile::BigFrames(30, 2000, 2000); },
       "GIFException: Out of memory reading the picture", 160, 100 * kMiB},
      // Two million one-pixel frames (46 MB): each keeps about 420 bytes
      // beside its pixel, which the budget counts; counted at nothing, they
      // once took 760 MB and 9 s to load.
      {"TwoMillionOnePixelFrames", nullptr, [] { return hostile::ManyFrames(2000000); },
       "GIFException: Frame 592573 (352 bytes beside its pixels) exceeds what is left of the "
       "limit of 268435456 bytes per picture",
       512, 1024 * kMiB, false, 48 * kMiB, true},
  };
}

void PrintTo(const THostileCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

class HostileFileTest : public testing::TestWithParam<THostileCase> {};

TEST_P(HostileFileTest, LoadsWithinItsBoundOrIsRefusedByName) {
  const THostileCase& param = GetParam();
  if (param.Answer.find("Out of memory") != std::string::npos && kSanitizedBuild)
    GTEST_SKIP() << "a sanitizer's shadow memory leaves no address space to limit";
  if (param.SkipSanitized && kSanitizedBuild)
    GTEST_SKIP() << "minutes under a sanitizer; 2 s in a release build";
  const TBytes file = param.Make();
  ASSERT_LT(file.size(), param.MaxFileBytes);
  const TChildRun run =
      RunInChild([&] { return LoadSummary(file, param.Compose); }, param.AddressSpace);
  ASSERT_TRUE(run.Exited) << "signal " << run.Signal << ", answer: " << run.Answer;
  EXPECT_EQ(run.Answer, param.Answer);
  EXPECT_LT(run.GrowthKb / 1024, param.MaxGrowthMiB) << "peak memory of the load in MiB";
}

INSTANTIATE_TEST_SUITE_P(Pictures, HostileFileTest, testing::ValuesIn(HostileCases()),
                         [](const testing::TestParamInfo<THostileCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// The fuzz replay keeps exactly these files.
TEST(HostileFileSeedTest, TheWholePictureSeedsAreTheseFiles) {
  for (const THostileCase& item : HostileCases()) {
    if (!item.Seed) continue;
    EXPECT_EQ(ReadFileBytes(std::string(VEXMORA_GIF_IMAGE_SEEDS) + "/" + item.Seed), item.Make())
        << item.Seed << ": run tests/fuzz/make-gif-seeds.py";
  }
}

// --- Frames beyond the screen -------------------------------------------------

// A frame that reaches beyond the logical screen keeps the part on it, and a
// frame wholly outside keeps one pixel: the animation shows what it showed,
// frame for frame.
TEST(FrameBeyondTheScreenTest, IsCutToTheScreenAndShowsTheSame) {
  std::unique_ptr<TGIFImage> original = EveryDisposal();
  // An eighth frame wholly right of the screen, with a delay of its own
  // (adding it widened the screen: it is set back).
  SetTiming(AddFrame(*original, 9, 1, 2, 2, {1, 2, 2, 1}), 30, dmNone);
  original->Header().ScreenDescriptor().ScreenWidth = 8;
  original->Header().ScreenDescriptor().ScreenHeight = 6;
  const std::vector<TBitmap> expected = ComposeFrames(*original);
  // The part of the fourth frame (5 x 5 at 5, 3) on the 8 x 6 screen.
  std::vector<uint8_t> kept;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      kept.push_back(original->Frames(3).Pixels(x, y));
  TLoadedPicture reread = LoadPicture(SavePicture(*original));
  ASSERT_EQ(reread.Error, "");
  TGIFImage& image = *reread.Image;
  ASSERT_EQ(image.FrameCount(), 8);
  EXPECT_EQ(image.Frames(3).BoundsRect(), (TGIFRect{5, 3, 8, 6}));
  EXPECT_EQ(image.Frames(3).PixelData(), kept);
  EXPECT_EQ(image.Frames(7).BoundsRect(), (TGIFRect{9, 1, 10, 2}));
  EXPECT_EQ(image.Frames(7).GraphicControlExtension()->Delay(), 30);
  EXPECT_EQ(std::count(reread.Warnings.begin(), reread.Warnings.end(),
                       "Image exceeds Logical Screen size"),
            2);
  const std::vector<TBitmap> shown = ComposeFrames(image);
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(CompareRGBA(CanvasRGBA(expected[i]), CanvasRGBA(shown[i]), 8), "") << "frame " << i;
}

// --- Linear in the blocks -----------------------------------------------------

// The processor time of this thread, which other processes on a busy
// machine do not stretch as they stretch the wall clock.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::unique_ptr<TGIFImage> Loaded(const TBytes& AFile) {
  auto image = std::make_unique<TGIFImage>();
  TGIFMemoryStream stream(AFile);
  image->LoadFromStream(stream);
  return image;
}

// 1 x 1 frames, every other one all transparent: cropping drops those.
std::unique_ptr<TGIFImage> HalfTransparentFrames(int ACount) {
  auto image = std::make_unique<TGIFImage>();
  SetGlobalColors(*image, {RGB(0, 0, 0), RGB(255, 255, 255)});
  for (int i = 0; i < ACount; ++i)
    SetTransparentIndex(AddFrame(*image, 0, 0, 1, 1, {static_cast<uint8_t>(i % 2)}), 1);
  return image;
}

// One frame whose comments stand between graphic control extensions:
// cleaning up drops the comments.
std::unique_ptr<TGIFImage> CommentsBetweenControls(int ACount) {
  auto image = std::make_unique<TGIFImage>();
  SetGlobalColors(*image, {RGB(0, 0, 0), RGB(255, 255, 255)});
  TGIFSubImage& frame = AddFrame(*image, 0, 0, 1, 1, {1});
  for (int i = 0; i < ACount; ++i) {
    frame.Extensions().Add(std::make_unique<TGIFCommentExtension>(&frame));
    frame.Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(&frame));
  }
  return image;
}

struct TLinearCase {
  const char* Name;
  std::function<std::unique_ptr<TGIFImage>(int)> Make;
  std::function<void(std::unique_ptr<TGIFImage>&)> Work;
  int Blocks;
};

void PrintTo(const TLinearCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

// The shortest of a few timings of the work on a picture of ABlocks blocks,
// in seconds of processor time: up to ATimes, fewer when they take long.
double WorkSeconds(const TLinearCase& ACase, int ABlocks, int ATimes) {
  double shortest = 1e9;
  double total = 0;
  for (int i = 0; i < ATimes && total < 1; ++i) {
    std::unique_ptr<TGIFImage> image = ACase.Make(ABlocks);
    const double start = ThreadSeconds();
    ACase.Work(image);
    const double seconds = ThreadSeconds() - start;
    shortest = std::min(shortest, seconds);
    total += seconds;
  }
  return shortest;
}

class LinearWorkTest : public testing::TestWithParam<TLinearCase> {};

// Ten times the blocks take about ten times the time, up to twice that
// where the larger work no longer fits the caches, and as much again on a
// busy machine, whose other processes share the caches and the cores;
// taking items out of the middle of a list one at a time takes a hundred
// times and more.
TEST_P(LinearWorkTest, TenTimesTheBlocksTakeAboutTenTimesAsLong) {
  const TLinearCase& param = GetParam();
  const double small = WorkSeconds(param, param.Blocks / 10, 10);
  const double large = WorkSeconds(param, param.Blocks, 5);
  RecordProperty("small_ms", std::to_string(small * 1000));
  RecordProperty("large_ms", std::to_string(large * 1000));
  EXPECT_LT(large, 50 * small + 0.001) << param.Blocks / 10 << " blocks: " << small * 1000
                                       << " ms, ten times as many: " << large * 1000 << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, LinearWorkTest,
    testing::Values(TLinearCase{"FreeingEmptyComments",
                                [](int AN) { return Loaded(hostile::Comments(AN)); },
                                [](std::unique_ptr<TGIFImage>& AImage) { AImage.reset(); }, 50000},
                    TLinearCase{"FreeingOnePixelFrames",
                                [](int AN) { return Loaded(hostile::ManyFrames(AN)); },
                                [](std::unique_ptr<TGIFImage>& AImage) { AImage.reset(); }, 20000},
                    TLinearCase{"CroppingAwayEveryOtherFrame", HalfTransparentFrames,
                                [](std::unique_ptr<TGIFImage>& AImage) {
                                  AImage->Optimize(ooCrop, crNone, 8, dtNearest);
                                },
                                20000},
                    TLinearCase{"DroppingCommentsBetweenControls", CommentsBetweenControls,
                                [](std::unique_ptr<TGIFImage>& AImage) {
                                  AImage->Optimize(ooCleanup, crNone, 8, dtNearest);
                                },
                                20000}),
    [](const testing::TestParamInfo<TLinearCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
