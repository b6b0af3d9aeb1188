// The text and timestamp drawn into every recorded frame: their settings as
// the Start handler loads them, the one-time layout of their texts at Start,
// and the drawing on the hook's bitmap (a QImage over the bitmap's own
// memory, in the recording's worker thread).
#pragma once

#include "IniFile.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QTextLayout;
class TBitmap;

struct TOverlayFont {
  QFont Font;
  QColor Color = Qt::black;
};

// The longest overlay text or timestamp label drawn, in characters: what
// the window's edit can hold. A longer one from the settings file is cut.
constexpr int kMaxOverlayText = 32767;
// The processor time a text may take to be laid out (shaped) at Start, its
// font loaded. Laying out is done once per recording: the longest ordinary
// text (32,767 letters) takes about 10 ms, while a text whose cost is not
// its length (a letter under 32,766 combining marks) takes hundreds and
// once cost as much every frame; such a text is refused with a message.
constexpr int kMaxLayoutMilliseconds = 50;
// The largest font size taken from the settings, in points: about 6,000
// pixels, taller than any picture recorded.
constexpr int kMaxFontPoints = 4000;

// A text laid out once in its font: its advance and line height, and its
// picture (the glyphs on a clear ground, with a margin on each side for the
// overhang of slanted letters), made once it is known to fit a frame.
// Drawing it copies the picture: a frame's cost does not depend on what
// the text holds.
struct TLaidOutText {
  QString Text; // shares the laid-out text's characters
  QFont Font;
  QColor Color;
  std::shared_ptr<QTextLayout> Layout; // the shaped glyphs, kept for the picture
  QImage Picture;
  int Width = -1, Height = 0; // -1: not laid out
  int Margin = 0;
  double Milliseconds = 0; // processor time the shaping took
};

// What the overlays draw; written by Start before the recording runs and
// only read by the hook while it runs.
struct TOverlayState {
  bool DrawText = false;
  QString OverlayText;
  bool DrawTimestamp = false;
  QString TimestampLabel;
  bool TextBackground = false;
  QColor TextBackColor = Qt::black;
  bool TimestampBackground = false;
  QColor TimestampBackColor = Qt::black;
  TOverlayFont TextFont, TimestampFont;
  int TextPosition = 1, TimestampPosition = 1;
  int FrameWidth = 0, FrameHeight = 0; // from the first frame; the hook's alone
  // The text, the label with the blank after it, and the running time as
  // last laid out (once per change of its text).
  TLaidOutText TextLayout, LabelLayout, TimeLayout;

  // Whether the output needs a video hook.
  bool Wanted() const { return (DrawText && !OverlayText.isEmpty()) || DrawTimestamp; }
};

// Reads the overlay switches, texts, colours, positions and (when an overlay
// is on) the two fonts from the settings.
void LoadOverlayState(const TIniFile& AIni, TOverlayState& AState);
// What the option dialogs set: the colours, the backgrounds and (when the
// switches and texts already in AState ask for an overlay) the fonts and
// positions.
void LoadOverlayLooks(const TIniFile& AIni, TOverlayState& AState);
// The font of one overlay from its section ("fontoptions", "timestampoptions").
void LoadOverlayFont(const TIniFile& AIni, const char* ASection, TOverlayFont& AFont);

// What Start learns from laying the overlays out for pictures of AWidth x
// AHeight: a text that took longer than kMaxLayoutMilliseconds (the
// message that refuses the recording), and the overlays switched on that
// do not fit the picture and are left out (a message each).
struct TOverlayCheck {
  std::string Refusal;
  std::vector<std::string> LeftOut;
};
TOverlayCheck PrepareOverlays(TOverlayState& AState, int AWidth, int AHeight);

// Where a text of ATextW x ATextH goes at grid position 1..9 of a frame; false
// when it is not drawn (a frame of 5 pixels or less, or a text that does not
// fit with a positive centring offset).
bool OverlayOrigin(int AFrameW, int AFrameH, int ATextW, int ATextH, int APosition, int& AX,
                   int& AY);

// The time of day as the timestamp shows it ("hh:nn:ss:zz").
QString TimestampText(const QString& ALabel);

// Draws the overlays of AState into ABitmap (frame AFrameNumber, 1 the first).
void DrawOverlays(TOverlayState& AState, TBitmap& ABitmap, int AFrameNumber);
