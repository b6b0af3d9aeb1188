// A region that runs past the screen's edge, recorded through the main
// window: the file has the region's size, shows the screen where the
// region lies on it at the screen's own scale, pixel for pixel at its place,
// and black where it lies off the screen; with and without a watermark, and
// with the text and the timestamp at the corners of the recorded picture.
#include "RecordingFixture.h"

#include <QComboBox>
#include <QFontMetrics>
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
  bool Overlays = false;
};

// The text at the bottom left on magenta and the timestamp at the bottom
// right on cyan, colours no cell has. The text is wider than the part of
// the region on the screen and narrower than the region.
const QString kOverlayText = "Text drawn on the recorded picture";
const QColor kTextBack(255, 0, 255), kStampBack(0, 255, 255);

void WriteOverlays(TIniFile& AIni) {
  AIni.WriteBool("settings", "chkAddText", true);
  AIni.WriteString("settings", "edtAddText", kOverlayText.toStdString());
  AIni.WriteBool("settings", "chkAddTimestamp", true);
  AIni.WriteString("settings", "edtAddTimestamp", "T");
  for (const char* section : {"fontoptions", "timestampoptions"}) {
    AIni.WriteString(section, "font-name", "DejaVu Sans");
    AIni.WriteInteger(section, "font-size", 12);
    AIni.WriteString(section, "textcolor", "clWhite");
    for (const char* style :
         {"font-fsBold", "font-fsItalic", "font-fsUnderline", "font-fsStrikeOut"})
      AIni.WriteString(section, style, "");
  }
  AIni.WriteBool("fontoptions", "baddtextbkcolor", true);
  AIni.WriteString("fontoptions", "backgroundcolor", "$00FF00FF");
  AIni.WriteInteger("fontoptions", "position", 7);
  AIni.WriteBool("timestampoptions", "baddtimestampbkcolor", true);
  AIni.WriteString("timestampoptions", "backgroundcolor", "$00FFFF00");
  AIni.WriteInteger("timestampoptions", "position", 9);
}

// Where the overlays' boxes lie in the recorded picture (the timestamp's
// width as its widest time takes it).
struct TOverlayBoxes {
  QRect Text, Stamp;
};
TOverlayBoxes OverlayBoxes() {
  QImage device(1, 1, QImage::Format_RGB32);
  const QFontMetrics metrics(QFont("DejaVu Sans", 12), &device);
  const int height = metrics.height();
  const int text = metrics.horizontalAdvance(kOverlayText);
  const int stamp = metrics.horizontalAdvance("T 00:00:00:000");
  return {QRect(5, kHeight - height - 5, text, height),
          QRect(kWidth - 5 - stamp, kHeight - height - 5, stamp, height)};
}

// The share of the pixels of AArea (in a picture of packed R, G, B rows
// kWidth wide) that show AColour, within ATolerance.
double ShareOf(const std::vector<uint8_t>& ARgb, const QRect& AArea, const QColor& AColour,
               int ATolerance) {
  int hits = 0;
  for (int y = AArea.top(); y <= AArea.bottom(); ++y)
    for (int x = AArea.left(); x <= AArea.right(); ++x) {
      const uint8_t* p = &ARgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      hits += std::abs(p[0] - AColour.red()) <= ATolerance &&
              std::abs(p[1] - AColour.green()) <= ATolerance &&
              std::abs(p[2] - AColour.blue()) <= ATolerance;
    }
  return static_cast<double>(hits) / (AArea.width() * AArea.height());
}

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
  const TOverlayBoxes boxes = OverlayBoxes();
  if (c.Overlays) {
    WriteOverlays(Ini);
    const int onScreenWidth = kScreenWidth - kLeft;
    ASSERT_GT(boxes.Text.width(), onScreenWidth) << "the text fits the part on the screen";
    ASSERT_LT(boxes.Text.right(), kWidth - 5);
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
        // The overlays' boxes, with room for slanted letters, are looked
        // at below.
        const bool overlaid = c.Overlays && (boxes.Text.adjusted(-12, -2, 12, 2).contains(at) ||
                                             boxes.Stamp.adjusted(-12, -2, 12, 2).contains(at));
        if (label.contains(at) || overlaid || (marked && !inner.contains(at)) ||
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
    if (c.Overlays) {
      // Their boxes at the corners of the recorded picture, the black beyond
      // the screen's edge included; the letters take some of each box.
      const double text = ShareOf(rgb, boxes.Text, kTextBack, tolerance + 40);
      const double stamp =
          ShareOf(rgb, boxes.Stamp.adjusted(8, 0, 0, 0), kStampBack, tolerance + 40);
      if (text < 0.4 || stamp < 0.4) {
        if (wrongPictures == 0)
          ADD_FAILURE() << "picture " << pictures << ": the text's box shows its colour in "
                        << text * 100 << "% of its pixels, the timestamp's in " << stamp * 100
                        << "%";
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
                                           TOffScreenCase{0, true}, TOffScreenCase{5, false, true},
                                           TOffScreenCase{0, false, true}),
                         [](const auto& AInfo) {
                           return std::string(AInfo.param.Format == 5 ? "avi" : "mp4") +
                                  (AInfo.param.Watermark ? "_with_watermark" : "") +
                                  (AInfo.param.Overlays ? "_with_overlays" : "");
                         });

} // namespace
