// A region that runs past the screen's edge: the output string pads what the
// device grabs (the part on the screen) to the region's size, alone or
// under the watermark, and leaves every other region as it was.
#include "MediaFiles.h"
#include "RecorderOptions.h"
#include "WatermarkStrings.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

struct TPadCase {
  const char* What;
  const char *Left, *Top, *Width, *Height;
  int ScreenWidth, ScreenHeight;
  const char* Pad; // the filter, or empty for none
};

const TPadCase kPadCases[] = {
    {"on the screen", "10", "10", "800", "600", 1920, 1080, ""},
    {"to the screen's corner exactly", "1520", "780", "400", "300", 1920, 1080, ""},
    {"past the right and bottom edges", "1700", "900", "400", "300", 1920, 1080,
     "pad=400:300:0:0:black"},
    {"past the right edge only", "1700", "100", "400", "300", 1920, 1080, "pad=400:300:0:0:black"},
    {"past the bottom edge, odd sizes made even", "0", "1000", "401", "301", 1920, 1080,
     "pad=400:300:0:0:black"},
    {"an odd part on the screen", "1701", "0", "400", "300", 1920, 1080, "pad=400:300:0:0:black"},
    {"the screen's size unknown", "1700", "900", "400", "300", 0, 0, ""},
    // The device refuses a region that starts off the screen.
    {"starting off the screen", "1920", "0", "400", "300", 1920, 1080, ""},
    // An empty left or top is the screen's edge, as the device reads it.
    {"an empty left, on the screen", "", "10", "800", "600", 1920, 1080, ""},
    {"an empty top, past the bottom edge", "10", "", "400", "1200", 1920, 1080,
     "pad=400:1200:0:0:black"},
    // Coordinates at the limits of their type, refused by the device.
    {"left at the lowest integer", "-2147483648", "0", "400", "300", 1920, 1080, ""},
    {"top at the lowest integer", "0", "-2147483648", "400", "300", 1920, 1080, ""},
    {"left at the highest integer", "2147483647", "0", "400", "300", 1920, 1080, ""},
};

class RegionPad : public ::testing::TestWithParam<TPadCase> {
protected:
  TTempFolder Dir;
  TIniFile Ini{Dir.File("vexmora.ini")};
};

TEST_P(RegionPad, PadsOnlyARegionRunningPastTheScreen) {
  const TPadCase& c = GetParam();
  TRecorderControls controls;
  controls.Left = c.Left;
  controls.Top = c.Top;
  controls.Width = c.Width;
  controls.Height = c.Height;
  controls.ScreenWidth = c.ScreenWidth;
  controls.ScreenHeight = c.ScreenHeight;
  EXPECT_EQ(RegionPadFilter(controls), c.Pad);
  const std::string options = BuildOutputOptions(controls, Ini, 1);
  if (*c.Pad)
    EXPECT_NE(options.find(std::string(" -vf \"") + c.Pad + "\" -sn "), std::string::npos)
        << options;
  else
    EXPECT_EQ(options.find("-vf"), std::string::npos) << options;

  // Under a watermark, which is placed on the padded picture.
  const std::string picture = Dir.File("mark.png");
  WritePngSignature(picture);
  controls.Watermark = true;
  controls.WatermarkPath = picture;
  Ini.WriteInteger("imageoptions", "position", 9);
  const std::string overlay = "[watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5 [out]";
  const std::string movie = PngMovie(picture) + " [watermark]; [in] ";
  const std::string graph =
      *c.Pad ? movie + c.Pad + " [region]; [region] " + overlay : movie + overlay;
  EXPECT_NE(BuildOutputOptions(controls, Ini, 1).find(" -vf \"" + graph + "\" -sn "),
            std::string::npos)
      << BuildOutputOptions(controls, Ini, 1);
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionPad, ::testing::ValuesIn(kPadCases), [](const auto& AInfo) {
  std::string name = AInfo.param.What;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

} // namespace
