// The overlays' cost per picture: the line of text and the running
// timestamp drawn into 1280x720 32-bit pictures as the recorder's video hook
// draws them, for an ordinary line, a long one and a text whose cost is not
// its length ("a" followed by 32,766 combining accents), as the text and as
// the timestamp's label. Prints the milliseconds one picture takes (best and
// median over a run), and what laying the texts out once costs where the
// recorder does that at Start.
#include "Bitmap.h"
#include "FrameOverlay.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720;

double MillisecondsSince(TClock::time_point AFrom) {
  return std::chrono::duration<double, std::milli>(TClock::now() - AFrom).count();
}

struct TCase {
  const char* Name;
  QString Text;  // the line of text, or none
  QString Label; // the timestamp's label, or none (no timestamp)
  bool Timestamp;
};

TOverlayState StateOf(const TCase& ACase) {
  TOverlayState state;
  state.DrawText = !ACase.Text.isEmpty();
  state.OverlayText = ACase.Text;
  state.DrawTimestamp = ACase.Timestamp;
  state.TimestampLabel = ACase.Label;
  state.TextBackground = state.TimestampBackground = true;
  state.TextBackColor = state.TimestampBackColor = Qt::black;
  state.TextFont.Font = state.TimestampFont.Font = QFont("DejaVu Sans", 14);
  state.TextFont.Color = state.TimestampFont.Color = Qt::white;
  state.TextPosition = 7;
  state.TimestampPosition = 9;
  return state;
}

void Run(const TCase& ACase) {
  TOverlayState state = StateOf(ACase);
  TBitmap bitmap(kWidth, kHeight, 32);
  const TClock::time_point began = TClock::now();
  const TOverlayCheck check = PrepareOverlays(state, kWidth, kHeight);
  const double layout = MillisecondsSince(began);
  // A picture of the expensive kind takes long: fewer of them say enough.
  std::vector<double> times;
  const TClock::time_point runBegan = TClock::now();
  for (int frame = 1; frame <= 300 && (frame <= 5 || MillisecondsSince(runBegan) < 3000); ++frame) {
    const TClock::time_point at = TClock::now();
    DrawOverlays(state, bitmap, frame);
    times.push_back(MillisecondsSince(at));
  }
  std::sort(times.begin(), times.end());
  std::printf("%-44s %10.3f %10.3f %8zu %10.1f%s\n", ACase.Name, times.front(),
              times[times.size() / 2], times.size(), layout,
              check.Refusal.empty() ? "" : " (Start refuses it)");
}

} // namespace

int main(int argc, char** argv) {
  // Fonts and drawing need no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString accents = QString("a") + QString(32766, QChar(0x0301));
  const QString ordinary = "Recorded with Vexmora";
  const QString longer = "A line of fifty-seven characters written over the screen";
  const std::vector<TCase> cases = {
      {"text: ordinary line", ordinary, {}, false},
      {"text: 57 characters", longer, {}, false},
      {"timestamp: ordinary label", {}, "Camera 1", true},
      {"text and timestamp: ordinary", ordinary, "Camera 1", true},
      {"text: 'a' and 32,766 combining accents", accents, {}, false},
      {"timestamp: that text as its label", {}, accents, true},
  };
  std::printf("Overlays on %dx%d 32-bit pictures: milliseconds a picture, and the layout "
              "Start makes once\n",
              kWidth, kHeight);
  std::printf("%-44s %10s %10s %8s %10s\n", "case", "best", "median", "pictures", "layout ms");
  for (const TCase& c : cases)
    Run(c);
  return 0;
}
