// A region that runs past the screen's edge, recorded through the main
// window: the file has the region's size, shows the screen where the
// region lies on it at the screen's own scale, pixel for pixel at its place,
// and black where it lies off the screen; with and without a watermark.
#include "RecordingFixture.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// The region the user typed on a 1920x1080 screen: 220x180 of it are on the
// screen.
constexpr int kLeft = 1700, kTop = 900, kWidth = 400, kHeight = 300;
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int kCell = 20;
// The bottom right corner of the screen, where the cells stand.
constexpr int kCellsLeft = 1600, kCellsTop = 800;

// A colour of its own for each cell, so that a picture moved or stretched
// shows other colours at the places compared.
QColor CellColour(int AScreenX, int AScreenY) {
  const int cx = (AScreenX - kCellsLeft) / kCell, cy = (AScreenY - kCellsTop) / kCell;
  return QColor(40 + 36 * (cx % 6), 40 + 44 * (cy % 5), 60 + 120 * ((cx / 6 + cy / 5) % 2));
}

class TCells : public QWidget {
public:
  TCells()
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                             Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(kCellsLeft, kCellsTop, kScreenWidth - kCellsLeft, kScreenHeight - kCellsTop);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int y = kCellsTop; y < kScreenHeight; y += kCell)
      for (int x = kCellsLeft; x < kScreenWidth; x += kCell)
        painter.fillRect(x - kCellsLeft, y - kCellsTop, kCell, kCell, CellColour(x, y));
  }
};

struct TOffScreenCase {
  int Format; // 5: avi keeps every pixel; 0: mp4, the first of the list
  bool Watermark;
};

class RegionOffScreen : public TRecordingFixture,
                        public ::testing::WithParamInterface<TOffScreenCase> {};

TEST_P(RegionOffScreen, KeepsTheScreensScaleAndIsBlackOffTheScreen) {
  const TOffScreenCase& c = GetParam();
  Ini.WriteInteger("settings", "format", c.Format);
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteBool("settings", "chkMouse", true); // the pointer is not part of the picture
  Ini.WriteString("settings", "left", std::to_string(kLeft));
  Ini.WriteString("settings", "top", std::to_string(kTop));
  Ini.WriteString("settings", "width", std::to_string(kWidth));
  Ini.WriteString("settings", "height", std::to_string(kHeight));
  // A white mark in the region's bottom right corner, in its black part.
  const QRect mark(kWidth - 21, kHeight - 21, 16, 16);
  if (c.Watermark) {
    WritePng(Folder.File("mark.png"), 16, 255, 255, 255);
    Ini.WriteBool("settings", "chkAddWatermark", true);
    Ini.WriteString("imageoptions", "path", Folder.File("mark.png"));
    Ini.WriteInteger("imageoptions", "position", 9);
  }
  TCells cells;
  cells.show();
  // A busy machine paints the cells late: the recording begins once the
  // screen shows them.
  const QPoint probe(kLeft + kCell / 2, kTop + kCell / 2);
  ASSERT_TRUE(WaitFor(
      [&] {
        return QGuiApplication::primaryScreen()
                   ->grabWindow(0, probe.x(), probe.y(), 1, 1)
                   .toImage()
                   .pixelColor(0, 0) == CellColour(probe.x(), probe.y());
      },
      10s));
  auto window = Open();
  window->move(100, 100); // away from the region
  ASSERT_TRUE(WaitFor([&] { return window->pos() == QPoint(100, 100); }, 3s));
  ASSERT_EQ(window->edtLeft->text().toInt(), kLeft);
  ASSERT_EQ(window->edtW->text().toInt(), kWidth);
  window->btnStartClick();
  ASSERT_TRUE(WaitWorking(*window, true, 10s)) << window->LastWarning();
  Serve(1500ms);
  window->btnStopClick();
  ASSERT_TRUE(WaitWorking(*window, false));
  const std::string file = window->LastOutputFile();
  EXPECT_NE(file.find("Vexmora-400-300_(new)"), std::string::npos) << file;
  window.reset();

  // The corner of the "Rec" label and the cells' edges are left out; the
  // lossy file may differ a little from the screen.
  const int tolerance = c.Format == 5 ? 0 : 24;
  const QRect label(0, 0, 60, 32);
  const int onScreenWidth = kScreenWidth - kLeft, onScreenHeight = kScreenHeight - kTop;
  int pictures = 0, wrongPictures = 0;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
    ++pictures;
    ASSERT_EQ(AFrame.width, kWidth);
    ASSERT_EQ(AFrame.height, kHeight);
    const std::vector<uint8_t> rgb = PackedPicture(AFrame, AV_PIX_FMT_RGB24);
    int wrong = 0;
    for (int y = kCell / 2; y < kHeight; y += kCell / 2)
      for (int x = kCell / 2; x < kWidth; x += kCell / 2) {
        const QPoint at(x, y);
        const int sx = kLeft + x, sy = kTop + y;
        // The middle of a cell, or any place off the screen.
        const bool onScreen = x < onScreenWidth && y < onScreenHeight;
        const bool marked = c.Watermark && mark.contains(at);
        const QRect inner = mark.adjusted(2, 2, -2, -2);
        if (label.contains(at) || (marked && !inner.contains(at)) ||
            (onScreen &&
             ((sx - kCellsLeft) % kCell != kCell / 2 || (sy - kCellsTop) % kCell != kCell / 2)))
          continue;
        const QColor want = marked     ? QColor(Qt::white)
                            : onScreen ? CellColour(sx, sy)
                                       : QColor(Qt::black);
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
        if (std::abs(p[0] - want.red()) > tolerance || std::abs(p[1] - want.green()) > tolerance ||
            std::abs(p[2] - want.blue()) > tolerance) {
          // The first of the first picture that differs tell enough.
          if (wrongPictures == 0 && ++wrong <= 5)
            ADD_FAILURE() << "picture " << pictures << ": (" << x << "," << y << ") is "
                          << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ", the screen "
                          << want.name().toStdString();
          wrong = std::max(wrong, 1);
        }
      }
    wrongPictures += wrong > 0;
  });
  EXPECT_GE(pictures, 2);
  EXPECT_EQ(wrongPictures, 0) << "of " << pictures << " pictures";
}

INSTANTIATE_TEST_SUITE_P(Containers, RegionOffScreen,
                         ::testing::Values(TOffScreenCase{5, false}, TOffScreenCase{0, false},
                                           TOffScreenCase{0, true}),
                         [](const auto& AInfo) {
                           return std::string(AInfo.param.Format == 5 ? "avi" : "mp4") +
                                  (AInfo.param.Watermark ? "_with_watermark" : "");
                         });

} // namespace
