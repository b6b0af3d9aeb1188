// The text and timestamp overlays (see FrameOverlay.h).
#include "FrameOverlay.h"

#include "Bitmap.h"
#include "ColorText.h"
#include "MessageText.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTime>

#include <algorithm>

#include <cmath>
#include <ctime>

namespace {

QColor ToQColor(int32_t AColor) {
  return QColor(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
}

QColor ReadColor(const TIniFile& AIni, const char* ASection, const char* AKey) {
  return ToQColor(StringToColorDef(AIni.ReadString(ASection, AKey, "ClBlack"), 0));
}

QImage::Format ImageFormat(int ABitsPerPixel) {
  switch (ABitsPerPixel) {
  case 32:
    return QImage::Format_RGB32;
  case 24:
    return QImage::Format_BGR888;
  case 16:
    return QImage::Format_RGB16;
  case 15:
    return QImage::Format_RGB555;
  default:
    return QImage::Format_Invalid;
  }
}

// Trunc(AFrame / 2 - AText / 2): the exact half-difference cut toward zero.
int CentreOffset(int AFrame, int AText) {
  const int64_t twice = int64_t{AFrame} - AText;
  return static_cast<int>(twice / 2); // C++ division cuts toward zero, as Trunc does
}

double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Texts are measured and drawn at the resolution of a QImage, which the
// hook's bitmaps have at every depth: a font's size in pixels is the same.
QImage& MeasuringDevice() {
  thread_local QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  return device;
}

// Shapes AText, cut to the longest text drawn, and ASuffix after it, in
// AFont: their advance and line height.
void LayOut(TLaidOutText& AOut, const QString& AText, const TOverlayFont& AFont,
            const QString& ASuffix) {
  // The font is loaded first: what is timed is the text's own cost.
  const QFontMetrics metrics(AFont.Font, &MeasuringDevice());
  AOut.Height = std::max(0, metrics.height());
  const double began = ThreadMilliseconds();
  AOut.Text = AText;
  AOut.Font = AFont.Font;
  AOut.Color = AFont.Color;
  AOut.Picture = QImage();
  AOut.Layout = std::make_shared<QTextLayout>(AText.left(kMaxOverlayText) + ASuffix, AFont.Font,
                                              &MeasuringDevice());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  AOut.Layout->setTextOption(option);
  AOut.Layout->setCacheEnabled(true);
  AOut.Layout->beginLayout();
  QTextLine line = AOut.Layout->createLine();
  if (line.isValid()) line.setPosition(QPointF(0, 0));
  AOut.Layout->endLayout();
  AOut.Width = line.isValid() ? std::max(0, qRound(line.horizontalAdvance())) : 0;
  AOut.Margin = (AOut.Height + 1) / 2;
  AOut.Milliseconds = ThreadMilliseconds() - began;
}

// The picture of a laid-out text, made once (only for a text that fits a
// frame: its size is then bounded by the frame's).
void MakePicture(TLaidOutText& AText) {
  if (!AText.Picture.isNull() || !AText.Layout || AText.Width <= 0) return;
  AText.Picture =
      QImage(AText.Width + 2 * AText.Margin, AText.Height, QImage::Format_ARGB32_Premultiplied);
  AText.Picture.fill(Qt::transparent);
  QPainter painter(&AText.Picture);
  painter.setPen(AText.Color);
  AText.Layout->draw(&painter, QPointF(AText.Margin, 0));
}

// AOut laid out for AText (followed by ASuffix) in AFont, unless it holds
// that text already.
TLaidOutText& LaidOut(TLaidOutText& AOut, const QString& AText, const TOverlayFont& AFont,
                      const QString& ASuffix = {}) {
  // The same characters (a copy shares them) in the same font: nothing changed.
  const bool same = AOut.Width >= 0 && AOut.Text.size() == AText.size() &&
                    (AOut.Text.constData() == AText.constData() || AOut.Text == AText) &&
                    AOut.Font == AFont.Font && AOut.Color == AFont.Color;
  if (!same) LayOut(AOut, AText, AFont, ASuffix);
  return AOut;
}

// Draws the laid-out pieces APieces side by side at grid position APosition,
// on a box of ABack when ABackground, when they fit the frame together.
void DrawPieces(QPainter& APainter, const TOverlayState& AState,
                std::initializer_list<TLaidOutText*> APieces, int APosition, bool ABackground,
                const QColor& ABack) {
  int width = 0, height = 0;
  for (const TLaidOutText* piece : APieces) {
    width += piece->Width;
    height = std::max(height, piece->Height);
  }
  int x = 0, y = 0;
  if (!OverlayOrigin(AState.FrameWidth, AState.FrameHeight, width, height, APosition, x, y)) return;
  if (ABackground) APainter.fillRect(x, y, width, height, ABack);
  for (TLaidOutText* piece : APieces) {
    MakePicture(*piece);
    if (!piece->Picture.isNull()) APainter.drawImage(x - piece->Margin, y, piece->Picture);
    x += piece->Width;
  }
}

} // namespace

void LoadOverlayFont(const TIniFile& AIni, const char* ASection, TOverlayFont& AFont) {
  AFont.Color = ReadColor(AIni, ASection, "textcolor");
  QFont font(QString::fromStdString(AIni.ReadString(ASection, "font-name", "Default")));
  // Fonts far taller than any picture measure wrongly (negative heights at
  // the top of the range): a size is kept below that.
  const int size = std::min(AIni.ReadInteger(ASection, "font-size", 0), kMaxFontPoints);
  if (size > 0) font.setPointSize(size);
  // A missing key reads as its own flag name: the style is on.
  font.setBold(AIni.ReadString(ASection, "font-fsBold", "fsBold") == "fsBold");
  font.setItalic(AIni.ReadString(ASection, "font-fsItalic", "fsItalic") == "fsItalic");
  font.setUnderline(AIni.ReadString(ASection, "font-fsUnderline", "fsUnderline") == "fsUnderline");
  font.setStrikeOut(AIni.ReadString(ASection, "font-fsStrikeOut", "fsStrikeOut") == "fsStrikeOut");
  AFont.Font = font;
}

void LoadOverlayState(const TIniFile& AIni, TOverlayState& AState) {
  AState.DrawText = AIni.ReadBool("settings", "chkAddText", false);
  AState.OverlayText =
      QString::fromStdString(AIni.ReadString("settings", "edtAddText", "")).left(kMaxOverlayText);
  AState.DrawTimestamp = AIni.ReadBool("settings", "chkAddTimestamp", false);
  AState.TimestampLabel = QString::fromStdString(AIni.ReadString("settings", "edtAddTimestamp", ""))
                              .left(kMaxOverlayText);
  LoadOverlayLooks(AIni, AState);
}

void LoadOverlayLooks(const TIniFile& AIni, TOverlayState& AState) {
  AState.TextBackground = AIni.ReadBool("fontoptions", "baddtextbkcolor", false);
  AState.TextBackColor = ReadColor(AIni, "fontoptions", "backgroundcolor");
  AState.TimestampBackground = AIni.ReadBool("timestampoptions", "baddtimestampbkcolor", false);
  AState.TimestampBackColor = ReadColor(AIni, "timestampoptions", "backgroundcolor");
  if (AState.Wanted()) {
    LoadOverlayFont(AIni, "fontoptions", AState.TextFont);
    LoadOverlayFont(AIni, "timestampoptions", AState.TimestampFont);
    AState.TextPosition = AIni.ReadInteger("fontoptions", "position", 1);
    AState.TimestampPosition = AIni.ReadInteger("timestampoptions", "position", 1);
  }
}

bool OverlayOrigin(int AFrameW, int AFrameH, int ATextW, int ATextH, int APosition, int& AX,
                   int& AY) {
  const int cx = CentreOffset(AFrameW, ATextW);
  const int cy = CentreOffset(AFrameH, ATextH);
  if (AFrameW <= 5 || AFrameH <= 5 || cx <= 0 || cy <= 0) return false;
  // Positions outside 1..9 take the nearest corner of the grid's edge.
  if (APosition < 1) {
    AX = AY = 5;
    return true;
  }
  switch ((APosition - 1) % 3) {
  case 0:
    AX = 5;
    break;
  case 1:
    AX = cx;
    break;
  default:
    AX = AFrameW - ATextW - 5;
    break;
  }
  switch ((APosition - 1) / 3) {
  case 0:
    AY = 5;
    break;
  case 1:
    AY = cy;
    break;
  default:
    AY = AFrameH - ATextH - 5;
    break;
  }
  return true;
}

namespace {

// The running part of the timestamp: the time of day, "hh:nn:ss:zz".
QString TimeOfDayText() {
  const QTime now = QTime::currentTime();
  return QString::asprintf("%02d:%02d:%02d:%02d", now.hour(), now.minute(), now.second(),
                           now.msec());
}

std::string Size(int AWidth, int AHeight) {
  return std::to_string(AWidth) + "x" + std::to_string(AHeight);
}

// The message for an overlay (AWhat, its text AText) whose layout took
// longer than a text may take; empty when it did not.
std::string SlowLayout(const char* AWhat, const QString& AText, const TLaidOutText& ALaidOut) {
  if (ALaidOut.Milliseconds <= kMaxLayoutMilliseconds) return {};
  return std::string(AWhat) + " " + QuotedText(AText) + " takes " +
         std::to_string(std::lround(ALaidOut.Milliseconds)) + " ms to lay out, more than the " +
         std::to_string(kMaxLayoutMilliseconds) +
         " ms a text may take: the recording would lose its pictures to it. Use a simpler text.";
}

// Whether an overlay of AWidth x AHeight fits the picture at APosition.
bool Fits(const TOverlayState& AState, int AWidth, int AHeight, int APosition) {
  int x = 0, y = 0;
  return OverlayOrigin(AState.FrameWidth, AState.FrameHeight, AWidth, AHeight, APosition, x, y);
}

// The note that the overlay AWhat (with its text, when it has one) is left out.
std::string LeftOut(const std::string& AWhat, int AWidth, int AHeight,
                    const TOverlayState& AState) {
  return AWhat + " is " + Size(AWidth, AHeight) + " pixels and does not fit the " +
         Size(AState.FrameWidth, AState.FrameHeight) + " picture recorded: it is left out.";
}

void PrepareText(TOverlayState& AState, TOverlayCheck& ACheck) {
  TLaidOutText& text = LaidOut(AState.TextLayout, AState.OverlayText, AState.TextFont);
  ACheck.Refusal = SlowLayout("The text", AState.OverlayText, text);
  if (!ACheck.Refusal.empty()) return;
  if (Fits(AState, text.Width, text.Height, AState.TextPosition))
    MakePicture(text);
  else
    ACheck.LeftOut.push_back(
        LeftOut("The text " + QuotedText(AState.OverlayText), text.Width, text.Height, AState));
}

void PrepareTimestamp(TOverlayState& AState, TOverlayCheck& ACheck) {
  TLaidOutText& label =
      LaidOut(AState.LabelLayout, AState.TimestampLabel, AState.TimestampFont, " ");
  // The widest the running time gets, as digits go.
  TLaidOutText& time = LaidOut(AState.TimeLayout, "00:00:00:000", AState.TimestampFont);
  const int width = label.Width + time.Width, height = std::max(label.Height, time.Height);
  if (!ACheck.Refusal.empty()) return;
  ACheck.Refusal = SlowLayout("The timestamp's label", AState.TimestampLabel, label);
  if (!ACheck.Refusal.empty()) return;
  if (Fits(AState, width, height, AState.TimestampPosition))
    MakePicture(label);
  else
    ACheck.LeftOut.push_back(
        LeftOut(AState.TimestampLabel.isEmpty()
                    ? std::string("The timestamp")
                    : "The timestamp with its label " + QuotedText(AState.TimestampLabel),
                width, height, AState));
}

} // namespace

QString TimestampText(const QString& ALabel) {
  return ALabel + " " + TimeOfDayText();
}

TOverlayCheck PrepareOverlays(TOverlayState& AState, int AWidth, int AHeight) {
  TOverlayCheck check;
  AState.FrameWidth = AWidth;
  AState.FrameHeight = AHeight;
  if (AState.DrawText && !AState.OverlayText.isEmpty()) PrepareText(AState, check);
  if (AState.DrawTimestamp) PrepareTimestamp(AState, check);
  return check;
}

void DrawOverlays(TOverlayState& AState, TBitmap& ABitmap, int AFrameNumber) {
  if (AFrameNumber == 1 || AState.FrameWidth == 0) {
    AState.FrameWidth = ABitmap.Width();
    AState.FrameHeight = ABitmap.Height();
  }
  const bool text = AState.DrawText && !AState.OverlayText.isEmpty();
  if (!text && !AState.DrawTimestamp) return;
  const QImage::Format format = ImageFormat(ABitmap.BitsPerPixel());
  if (format == QImage::Format_Invalid || !ABitmap.Pixels() || ABitmap.Width() <= 0) return;
  // Pixels(): a hook's bitmap may show the frame's own memory.
  QImage image(ABitmap.Pixels(), ABitmap.Width(), ABitmap.Height(), ABitmap.Stride(), format);
  QPainter painter(&image);
  if (text)
    DrawPieces(painter, AState, {&LaidOut(AState.TextLayout, AState.OverlayText, AState.TextFont)},
               AState.TextPosition, AState.TextBackground, AState.TextBackColor);
  if (!AState.DrawTimestamp) return;
  // The label is laid out once, the time whenever its text changes.
  TLaidOutText& label =
      LaidOut(AState.LabelLayout, AState.TimestampLabel, AState.TimestampFont, " ");
  TLaidOutText& time = LaidOut(AState.TimeLayout, TimeOfDayText(), AState.TimestampFont);
  DrawPieces(painter, AState, {&label, &time}, AState.TimestampPosition, AState.TimestampBackground,
             AState.TimestampBackColor);
}
