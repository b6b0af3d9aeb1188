// The colours of a recording as a player shows them: solid blocks of known
// colours on the screen, recorded through the device and the engine with
// the recorder's strings at 1280x720 and 1920x1080, by the fast conversion
// and by the scaler (which a watermark calls for), every container that
// converts the screen's RGB; each file decoded the way a player decodes
// it, by the colour description the file gives, and compared block by block
// with the screen.
#include "CaptureTestSupport.h"
#include "FFLog.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "PictureColours.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Saturated colours, where a matrix taken for another shifts most, and a
// grey, which only a range taken for another shifts; none near the ends of
// the scale, where a shift would be clipped away.
const TRgb kColours[8] = {{200, 40, 40},  {40, 170, 60},  {50, 70, 200},   {210, 190, 60},
                          {60, 180, 190}, {180, 60, 170}, {128, 128, 128}, {230, 150, 90}};
// Levels a block's mean may differ from the screen by: what the encoders'
// loss and the rounding of two conversions leave on a flat area. A matrix or
// a range taken for another is off by 8 to 30.
constexpr double kLevels = 4;
constexpr int kSample = 32; // the square at each block's middle that is compared

struct TColourCase {
  const char* Extension;
  // Whether the file can say what its pictures are; the others cannot
  // (their muxers and video codecs have no place for it), and their
  // pictures stay BT.601 in limited range, which is what players take
  // pictures for when nothing is said and they do not guess.
  bool Describes;
  int Width, Height;
  bool Scaler; // by the scaler, with a watermark; else the fast conversion
};

// Kr and Kb of a matrix; BT.601 for its two names.
bool MatrixWeights(AVColorSpace AMatrix, double& AKr, double& AKb) {
  switch (AMatrix) {
  case AVCOL_SPC_BT470BG:
  case AVCOL_SPC_SMPTE170M:
    AKr = 0.299;
    AKb = 0.114;
    return true;
  case AVCOL_SPC_BT709:
    AKr = 0.2126;
    AKb = 0.0722;
    return true;
  default:
    return false;
  }
}

// The colour of a Y, U, V mean decoded with AMatrix in ARange, as a player
// computes it.
void ToRgb(double AY, double AU, double AV, AVColorSpace AMatrix, AVColorRange ARange,
           double ARgb[3]) {
  double kr = 0, kb = 0;
  MatrixWeights(AMatrix, kr, kb);
  const double kg = 1 - kr - kb;
  const bool full = ARange == AVCOL_RANGE_JPEG;
  const double y = full ? AY / 255 : (AY - 16) / 219;
  const double pb = full ? (AU - 128) / 255 : (AU - 128) / 224;
  const double pr = full ? (AV - 128) / 255 : (AV - 128) / 224;
  const double r = y + 2 * (1 - kr) * pr;
  const double b = y + 2 * (1 - kb) * pb;
  const double g = (y - kr * r - kb * b) / kg;
  ARgb[0] = r * 255;
  ARgb[1] = g * 255;
  ARgb[2] = b * 255;
}

double PlaneMean(const AVFrame& AFrame, int APlane, int AX, int AY, int ASize) {
  double sum = 0;
  for (int y = AY; y < AY + ASize; ++y)
    for (int x = AX; x < AX + ASize; ++x)
      sum += AFrame.data[APlane][static_cast<ptrdiff_t>(y) * AFrame.linesize[APlane] + x];
  return sum / (ASize * ASize);
}

// The engine's lines from the verbose level on, from any thread.
class TEngineLog {
public:
  TEngineLog() : FLogger(std::make_unique<TFFLogger>()) {
    FLogger->TriggerEventInMainThread = false;
    FLogger->SetLogLevel(TLogLevel::llVerbose);
    FLogger->SetOnLog([this](void*, int, TLogLevel, const std::string& AText) {
      std::lock_guard lock(FLock);
      FLines.push_back(AText);
    });
  }
  ~TEngineLog() { FLogger->SetOnLog(nullptr); }
  bool Contains(const std::string& AText) const {
    std::lock_guard lock(FLock);
    for (const std::string& line : FLines)
      if (line.find(AText) != std::string::npos) return true;
    return false;
  }

private:
  std::unique_ptr<TFFLogger> FLogger;
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

class RecordedColours : public TCaptureTest, public ::testing::WithParamInterface<TColourCase> {};

TEST_P(RecordedColours, AreTheScreensAsAPlayerReadsThem) {
  const TColourCase& c = GetParam();
  TXTestDisplay display;
  ASSERT_TRUE(display.IsOpen());
  // Two rows of four blocks over the recorded region.
  const int blockWidth = c.Width / 4, blockHeight = c.Height / 2;
  std::vector<std::unique_ptr<TColourWindow>> blocks;
  for (int i = 0; i < 8; ++i)
    blocks.push_back(std::make_unique<TColourWindow>(display, (i % 4) * blockWidth,
                                                     (i / 4) * blockHeight, blockWidth, blockHeight,
                                                     kColours[i]));

  TTempFolder folder;
  const TRecorderContainer* container = nullptr;
  for (const TRecorderContainer& each : RecorderContainers())
    if (std::strcmp(each.Extension, c.Extension) == 0) container = &each;
  ASSERT_NE(container, nullptr);
  // At a bit rate that keeps flat colours to a level or two in every
  // encoder (libvpx's real-time mode leaves up to 7 levels at the
  // recorder's 768k), so that what is compared is the colour description
  // and not the loss.
  std::string output = WithSize(container->Options, c.Width, c.Height);
  output.replace(output.find(" -b:v 768k "), 11, " -b:v 8000k ");
  if (c.Scaler) {
    // The recorder's watermark, in the top left corner, away from where
    // the blocks are compared.
    WritePng(folder.File("mark.png"), 16, 255, 255, 255);
    output += " -vf \"movie=" + folder.File("mark.png") +
              " [watermark]; [in] [watermark] overlay=x=5:y=5 [out]\"";
  }
  const std::string input = RecorderInput(c.Width, c.Height, 15);
  const std::string file = folder.File(std::string("colours.") + c.Extension);
  TEngineLog log;
  {
    TTaskRun run;
    ASSERT_TRUE(run.Add("video=0", input, file, output)) << run.Error;
    run.Start();
    // A busy machine takes a while to open the encoder and the graph.
    ASSERT_TRUE(WaitUntil([&] { return DeviceStartTime(run) != 0 || !run.Notices.empty(); },
                          TWaitMode::ServiceMainThread, 60s));
    TTaskRun::Serve(1000ms);
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
  }
  EXPECT_EQ(log.Contains("pictures as yuv420p from libyuv"), !c.Scaler)
      << "the conversion was not the one this case is about";

  // Each block's largest difference from the screen over every picture,
  // and the description the first picture gives.
  double worst[8][3] = {};
  TPictureColours said;
  int pictures = 0;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
    ASSERT_EQ(AFrame.format, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(AFrame.width, c.Width);
    ASSERT_EQ(AFrame.height, c.Height);
    if (pictures++ == 0) said = ColoursOf(AFrame);
    AVColorSpace matrix = AFrame.colorspace;
    AVColorRange range = AFrame.color_range;
    if (c.Describes) {
      // A player that is not told guesses by the size, and takes HD
      // pictures for BT.709 in limited range.
      double kr = 0, kb = 0;
      if (!MatrixWeights(matrix, kr, kb))
        matrix = c.Height > 576 || c.Width >= 1280 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
      if (range == AVCOL_RANGE_UNSPECIFIED) range = AVCOL_RANGE_MPEG;
    } else {
      matrix = AVCOL_SPC_SMPTE170M;
      range = AVCOL_RANGE_MPEG;
    }
    for (int i = 0; i < 8; ++i) {
      const int x = (i % 4) * blockWidth + blockWidth / 2 - kSample / 2;
      const int y = (i / 4) * blockHeight + blockHeight / 2 - kSample / 2;
      double rgb[3];
      ToRgb(PlaneMean(AFrame, 0, x, y, kSample), PlaneMean(AFrame, 1, x / 2, y / 2, kSample / 2),
            PlaneMean(AFrame, 2, x / 2, y / 2, kSample / 2), matrix, range, rgb);
      const int want[3] = {kColours[i].R, kColours[i].G, kColours[i].B};
      for (int k = 0; k < 3; ++k)
        if (std::abs(rgb[k] - want[k]) > std::abs(worst[i][k])) worst[i][k] = rgb[k] - want[k];
    }
  });
  EXPECT_GE(pictures, 2);
  if (c.Describes) {
    // A screen is sRGB; the pictures are BT.601 in limited range.
    EXPECT_TRUE(said.Matrix == AVCOL_SPC_SMPTE170M || said.Matrix == AVCOL_SPC_BT470BG)
        << said.Matrix;
    EXPECT_EQ(said.Range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(said.Primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(said.Transfer, AVCOL_TRC_IEC61966_2_1);
  } else {
    EXPECT_EQ(said.Matrix, AVCOL_SPC_UNSPECIFIED) << "a description this file cannot hold";
  }
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(std::abs(worst[i][0]) <= kLevels && std::abs(worst[i][1]) <= kLevels &&
                std::abs(worst[i][2]) <= kLevels)
        << "block " << i << " of " << ToString(kColours[i]) << " is off by " << worst[i][0] << ", "
        << worst[i][1] << ", " << worst[i][2];
}

std::vector<TColourCase> ColourCases() {
  // avi keeps the screen's RGB as it is.
  const struct {
    const char* Extension;
    bool Describes;
  } containers[] = {{"mp4", true},  {"mkv", true},  {"webm", true},
                    {"flv", false}, {"swf", false}, {"wmv", false}};
  std::vector<TColourCase> cases;
  for (const auto& each : containers)
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}})
      for (const bool scaler : {false, true})
        cases.push_back({each.Extension, each.Describes, width, height, scaler});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordedColours, ::testing::ValuesIn(ColourCases()),
                         [](const auto& AInfo) {
                           const TColourCase& c = AInfo.param;
                           return std::string(c.Extension) + "_" + std::to_string(c.Height) + "p_" +
                                  (c.Scaler ? "scaler" : "fast");
                         });

} // namespace
