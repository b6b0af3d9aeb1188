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

// A white mark in the region's bottom right corner, in its black part.
const QRect kMark(kWidth - 21, kHeight - 21, 16, 16);

// The region, the recorder's settings for ACase, and its watermark.
void WriteRegion(TIniFile& AIni, const TOffScreenCase& ACase, TTempFolder& AFolder) {
  AIni.WriteInteger("settings", "format", ACase.Format);
  AIni.WriteBool("settings", "recordwithaudio", false);
  AIni.WriteBool("settings", "chkMouse", true); // the pointer is not part of the picture
  AIni.WriteString("settings", "left", std::to_string(kLeft));
  AIni.WriteString("settings", "top", std::to_string(kTop));
  AIni.WriteString("settings", "width", std::to_string(kWidth));
  AIni.WriteString("settings", "height", std::to_string(kHeight));
  if (ACase.Watermark) {
    WritePng(AFolder.File("mark.png"), 16, 255, 255, 255);
    AIni.WriteBool("settings", "chkAddWatermark", true);
    AIni.WriteString("imageoptions", "path", AFolder.File("mark.png"));
    AIni.WriteInteger("imageoptions", "position", 9);
  }
  if (ACase.Overlays) WriteOverlays(AIni);
}

// How one decoded picture (packed R, G, B rows) differs from the screen: the
// places that show another colour than the screen, the watermark or the
// black beyond the screen's edge (the first few told when AReport), and
// whether the overlays' boxes stand at the corners of the recorded picture.
class TPictureCheck {
public:
  TPictureCheck(const TOffScreenCase& ACase, int ATolerance)
      : FCase(ACase), FTolerance(ATolerance), FBoxes(OverlayBoxes()) {}

  int WrongPlaces(const std::vector<uint8_t>& ARgb, int APicture, bool AReport) const {
    int wrong = 0;
    for (int y = kCell / 2; y < kHeight; y += kCell / 2)
      for (int x = kCell / 2; x < kWidth; x += kCell / 2) {
        QColor want;
        if (!Compared(x, y, want)) continue;
        const uint8_t* p = &ARgb[(static_cast<size_t>(y) * kWidth + x) * 3];
        if (std::abs(p[0] - want.red()) <= FTolerance &&
            std::abs(p[1] - want.green()) <= FTolerance &&
            std::abs(p[2] - want.blue()) <= FTolerance)
          continue;
        // The first of the first picture that differs tell enough.
        if (AReport && ++wrong <= 5)
          ADD_FAILURE() << "picture " << APicture << ": (" << x << "," << y << ") is " << int(p[0])
                        << "," << int(p[1]) << "," << int(p[2]) << ", the screen "
                        << want.name().toStdString();
        wrong = std::max(wrong, 1);
      }
    return wrong;
  }

  bool OverlaysInTheirBoxes(const std::vector<uint8_t>& ARgb, int APicture, bool AReport) const {
    if (!FCase.Overlays) return true;
    // The black beyond the screen's edge included; the letters take some
    // of each box.
    const double text = ShareOf(ARgb, FBoxes.Text, kTextBack, FTolerance + 40);
    const double stamp =
        ShareOf(ARgb, FBoxes.Stamp.adjusted(8, 0, 0, 0), kStampBack, FTolerance + 40);
    if (text >= 0.4 && stamp >= 0.4) return true;
    if (AReport)
      ADD_FAILURE() << "picture " << APicture << ": the text's box shows its colour in "
                    << text * 100 << "% of its pixels, the timestamp's in " << stamp * 100 << "%";
    return false;
  }

private:
  // Whether the place x, y of the region is compared, and with what: the
  // middle of a cell, or any place off the screen; the corner of the "Rec"
  // label, the cells' edges and the overlays' boxes (with room for slanted
  // letters) are left out.
  bool Compared(int AX, int AY, QColor& AWant) const {
    const QPoint at(AX, AY);
    const int sx = kLeft + AX, sy = kTop + AY;
    const bool onScreen = AX < kScreenWidth - kLeft && AY < kScreenHeight - kTop;
    const bool marked = FCase.Watermark && kMark.contains(at);
    const bool overlaid = FCase.Overlays && (FBoxes.Text.adjusted(-12, -2, 12, 2).contains(at) ||
                                             FBoxes.Stamp.adjusted(-12, -2, 12, 2).contains(at));
    if (QRect(0, 0, 60, 32).contains(at) || overlaid ||
        (marked && !kMark.adjusted(2, 2, -2, -2).contains(at)) ||
        (onScreen &&
         ((sx - kCellsLeft) % kCell != kCell / 2 || (sy - kCellsTop) % kCell != kCell / 2)))
      return false;
    AWant = marked ? QColor(Qt::white) : onScreen ? CellColour(sx, sy) : QColor(Qt::black);
    return true;
  }

  const TOffScreenCase& FCase;
  int FTolerance;
  TOverlayBoxes FBoxes;
};

class RegionOffScreen : public TRecordingFixture,
                        public ::testing::WithParamInterface<TOffScreenCase> {};

TEST_P(RegionOffScreen, KeepsTheScreensScaleAndIsBlackOffTheScreen) {
  const TOffScreenCase& c = GetParam();
  WriteRegion(Ini, c, Folder);
  if (c.Overlays) {
    const TOverlayBoxes boxes = OverlayBoxes();
    ASSERT_GT(boxes.Text.width(), kScreenWidth - kLeft) << "the text fits the part on the screen";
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
  window->lblRecorderStatus->clear();
  window->btnStartClick();
  ASSERT_TRUE(WaitWorking(*window, true, 10s)) << window->LastWarning();
  // A busy machine takes a while from Start to the first picture.
  ASSERT_TRUE(WaitFirstPicture(*window)) << window->LastWarning();
  Serve(1000ms);
  window->btnStopClick();
  ASSERT_TRUE(WaitWorking(*window, false));
  const std::string file = window->LastOutputFile();
  EXPECT_NE(file.find("Vexmora-400-300_(new)"), std::string::npos) << file;
  window.reset();

  // The lossy file may differ a little from the screen.
  const TPictureCheck check(c, c.Format == 5 ? 0 : 24);
  int pictures = 0, wrongPictures = 0;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
    ++pictures;
    ASSERT_EQ(AFrame.width, kWidth);
    ASSERT_EQ(AFrame.height, kHeight);
    const std::vector<uint8_t> rgb = PackedPicture(AFrame, AV_PIX_FMT_RGB24);
    const bool report = wrongPictures == 0;
    const bool wrong = check.WrongPlaces(rgb, pictures, report) > 0;
    const bool boxed = check.OverlaysInTheirBoxes(rgb, pictures, report && !wrong);
    wrongPictures += wrong || !boxed;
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
