// The region's limits at their edges, as Start checks them before the
// engine sees the region: it starts on the screen (its last column and row
// are on it, the next ones are not), and its size, made even, is from 2x2
// to the container's largest (8190 in mp4, 16254 in the others); a refusal
// says the limits it holds the region to.
#include "RegionLimits.h"

#include <gtest/gtest.h>

namespace {

struct TLimitCase {
  std::string Left, Top, Width, Height;
  int Format; // 0 mp4, 4 mkv
  // Empty: accepted; else the refusal.
  std::string Refusal;
};

const std::string kPlace = "\"Left, top\" is ";
const std::string kScreen = ": the region must start on the 1920x1080 screen, at a left from 0 to "
                            "1919 and a top from 0 to 1079.";
const std::string kMp4 = ": mp4 recordings are from 2x2 to 8190x8190 pixels.";
const std::string kMkv = ": mkv recordings are from 2x2 to 16254x16254 pixels.";

TEST(RegionLimits, HoldAtTheScreensEdgeAndTheSizesEachContainerTakes) {
  // clang-format off
  const TLimitCase cases[] = {
      // Its last column and row are on the screen; past them, nothing is.
      {"1919", "1079", "320", "240", 0, ""},
      {"1920", "0", "320", "240", 0, kPlace + "1920,0" + kScreen},
      {"0", "1080", "320", "240", 0, kPlace + "0,1080" + kScreen},
      {"-1", "0", "320", "240", 0, kPlace + "-1,0" + kScreen},
      // The smallest size, and what is made even to it; less is nothing.
      {"0", "0", "2", "2", 0, ""},
      {"0", "0", "3", "2", 0, ""},
      {"0", "0", "1", "2", 0, "\"Size\" is 1x2" + kMp4},
      {"0", "0", "2", "1", 0, "\"Size\" is 2x1" + kMp4},
      // The largest, each container's own.
      {"0", "0", "8190", "8191", 0, ""},
      {"0", "0", "8192", "8190", 0, "\"Size\" is 8192x8190" + kMp4},
      {"0", "0", "16254", "16255", 4, ""},
      {"0", "0", "16256", "16254", 4, "\"Size\" is 16256x16254" + kMkv},
  };
  // clang-format on
  for (const TLimitCase& c : cases) {
    SCOPED_TRACE(c.Left + "," + c.Top + " " + c.Width + "x" + c.Height);
    TRecorderControls controls;
    controls.Left = c.Left;
    controls.Top = c.Top;
    controls.Width = c.Width;
    controls.Height = c.Height;
    controls.FormatIndex = c.Format;
    controls.ScreenWidth = 1920;
    controls.ScreenHeight = 1080;
    EXPECT_EQ(RegionRefusal(controls, "Left, top:", "Size:"), c.Refusal);
  }
}

} // namespace
