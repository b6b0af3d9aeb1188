// A 16-bit screen recorded as a player shows it: white as white, black as
// black and the middle of each channel's 5 or 6 bits as the middle of its 8,
// each channel widened over its whole range; through raw video (every pixel
// as it was converted) and through mp4 (the yuv of every other container).
#include "CaptureTestSupport.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 64, kHeight = 48;

// Points DISPLAY at a screen of its own while it lives.
class TSixteenBitScreen {
public:
  TSixteenBitScreen() {
    const char* old = std::getenv("DISPLAY");
    FOld = old ? old : "";
    std::string error;
    EXPECT_TRUE(FServer.Start(kWidth, kHeight, 16, error)) << error;
    FConnection = xcb_connect(nullptr, nullptr);
  }
  ~TSixteenBitScreen() {
    xcb_disconnect(FConnection);
    FServer.Stop();
    setenv("DISPLAY", FOld.c_str(), 1);
  }
  TSixteenBitScreen(const TSixteenBitScreen&) = delete;
  TSixteenBitScreen& operator=(const TSixteenBitScreen&) = delete;

  uint8_t Depth() const { return Screen()->root_depth; }
  // A window over the columns AX .. AX + AWidth - 1 of the RGB565 pixel APixel.
  void Column(int AX, int AWidth, uint16_t APixel) {
    const xcb_window_t window = xcb_generate_id(FConnection);
    const uint32_t values[] = {APixel, 1};
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, Screen()->root,
                      static_cast<int16_t>(AX), 0, static_cast<uint16_t>(AWidth), kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(FConnection, window);
    // A round trip: the server has drawn it.
    free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
  }

private:
  xcb_screen_t* Screen() const { return xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data; }
  std::string FOld;
  TXvfbServer FServer;
  xcb_connection_t* FConnection = nullptr;
};

struct TColumn {
  uint16_t Pixel; // RGB565
  int R, G, B;    // what a player must show
};

// White, black, and the middle of each channel (16 of 31, 32 of 63).
const TColumn kColumns[] = {
    {0xFFFF, 255, 255, 255}, {0x0000, 0, 0, 0}, {0x8410, 132, 130, 132}, {0xF800, 255, 0, 0}};

class SixteenBitScreen : public TCaptureTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SixteenBitScreen, RecordsEachChannelOverItsWholeRange) {
  TSixteenBitScreen screen;
  ASSERT_EQ(screen.Depth(), 16);
  constexpr int kColumn = kWidth / 4;
  for (int i = 0; i < 4; ++i)
    screen.Column(i * kColumn, kColumn, kColumns[i].Pixel);

  const TRecorderContainer* container = nullptr;
  for (const TRecorderContainer& each : RecorderContainers())
    if (std::strcmp(each.Extension, GetParam()) == 0) container = &each;
  ASSERT_NE(container, nullptr);
  std::string output = WithSize(container->Options, kWidth, kHeight);
  // Flat colours to a level in the encoders, so that what is compared is
  // the screen's conversion and not the loss.
  output.replace(output.find(" -b:v 768k "), 11, " -b:v 4000k ");
  output.replace(output.find(" -qscale 6"), 10, " -qscale 1");
  TTempFolder folder;
  const std::string file = folder.File(std::string("screen.") + GetParam());
  {
    TTaskRun run;
    ASSERT_TRUE(run.Add("video=0",
                        " -f gdicapture  -capture_offset 0,0 -capture_flags -showframe-cursor  "
                        "-s " +
                            std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -r 15 ",
                        file, output))
        << run.Error;
    run.Start();
    // A busy machine takes a while to open the encoder.
    ASSERT_TRUE(WaitUntil([&] { return DeviceStartTime(run) != 0 || !run.Notices.empty(); },
                          TWaitMode::ServiceMainThread, 60s));
    TTaskRun::Serve(600ms);
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
  }
  // The middle of each column, in every picture.
  int pictures = 0, wrong = 0;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
    ++pictures;
    const std::vector<uint8_t> rgb = PackedPicture(AFrame, AV_PIX_FMT_RGB24);
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p =
          &rgb[(static_cast<size_t>(kHeight / 2) * kWidth + i * kColumn + kColumn / 2) * 3];
      const TColumn& want = kColumns[i];
      if (std::abs(p[0] - want.R) > 2 || std::abs(p[1] - want.G) > 2 ||
          std::abs(p[2] - want.B) > 2) {
        if (++wrong <= 4)
          ADD_FAILURE() << "picture " << pictures << ", column " << i << ": " << int(p[0]) << ","
                        << int(p[1]) << "," << int(p[2]) << " for " << want.R << "," << want.G
                        << "," << want.B;
      }
    }
  });
  EXPECT_GE(pictures, 2);
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Containers, SixteenBitScreen, ::testing::Values("avi", "mp4"),
                         [](const auto& AInfo) { return std::string(AInfo.param); });

} // namespace
