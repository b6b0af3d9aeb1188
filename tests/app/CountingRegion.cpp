// A counting region of the screen (see CountingRegion.h).
#include "CountingRegion.h"

#include "CountColours.h"
#include "MediaProbe.h"
#include "NativeEvents.h"

#include <QPainter>

#include <xcb/xcb.h>

#include <cstdlib>

// A window outside the window manager's control, kept on top, shows a count that Start resets and
// each timer tick advances. FShown holds the moment each count was shown, so its size less one is
// the count on the screen. Next appends a moment, repaints at once, then moves that moment to
// after an X server round trip. On the reading side, CountOf decodes the two halves of a picture,
// CountedPictures pairs each decoded picture with its time, and EndsWithCounts checks their order
// and the last one.
TCountingRegion::TCountingRegion(int ALeft, int ATop, int AWidth, int AHeight)
    : QWidget(nullptr,
              Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(ALeft, ATop, AWidth, AHeight);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Next(); });
  FTimer.setTimerType(Qt::PreciseTimer);
}

void TCountingRegion::Start() {
  FShown.assign(1, std::chrono::steady_clock::now());
  update();
  // kFrame * 1000 is 66.67, truncated to 66 ms, so ticks come a little faster than 15 a second;
  // ShownAt reports the moments actually taken.
  FTimer.start(static_cast<int>(kFrame * 1000));
}

double TCountingRegion::ShownAt(int ACount) const {
  return std::chrono::duration<double>(FShown.at(static_cast<size_t>(ACount)) - FShown.at(0))
      .count();
}

void TCountingRegion::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Count 130 gives low 130 % 64 = 2 and high 130 / 64 = 2.
  const TCountRgb low = CountRgb(Count() % 64), high = CountRgb(Count() / 64);
  painter.fillRect(0, 0, width() / 2, height(), QColor(low.R, low.G, low.B));
  // The right half spans width - width / 2, so an odd width leaves no column unpainted: 321 splits
  // into 160 and 161.
  painter.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(high.R, high.G, high.B));
}

void TCountingRegion::Next() {
  FShown.push_back(std::chrono::steady_clock::now());
  // repaint, not update, so the new count is painted before its moment is taken.
  repaint();
  // The count is on the screen once the X server has drawn it, which a busy
  // server does later: its time is when the server answers after the paint.
  if (xcb_connection_t* connection = TNativeEvents::Connection()) {
    // The reply to GetInputFocus comes only after the server has handled every earlier request,
    // the paint included; its content is freed unread.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    FShown.back() = std::chrono::steady_clock::now();
  }
}

void WriteRegionRecording(TIniFile& AIni, int AFormat, int ALeft, int ATop, int AWidth,
                          int AHeight) {
  AIni.WriteBool("settings", "recordwithaudio", false);
  AIni.WriteInteger("settings", "format", AFormat);
  AIni.WriteString("settings", "left", std::to_string(ALeft));
  AIni.WriteString("settings", "top", std::to_string(ATop));
  AIni.WriteString("settings", "width", std::to_string(AWidth));
  AIni.WriteString("settings", "height", std::to_string(AHeight));
}

int CountOf(const AVFrame& AFrame) {
  const std::vector<uint8_t> bgr = PackedPicture(AFrame, AV_PIX_FMT_BGR24);
  const auto at = [&](int AX) {
    // The samples are on the middle row, at a quarter and three quarters across, the middle of
    // each half; the offset treats rows as exactly width * 3 bytes.
    return bgr.data() + (static_cast<size_t>(AFrame.height / 2) * AFrame.width + AX) * 3;
  };
  const int low = CountOfBgr(at(AFrame.width / 4)), high = CountOfBgr(at(AFrame.width * 3 / 4));
  // High 2 and low 5 give 133; either colour unreadable gives -1.
  return low < 0 || high < 0 ? -1 : high * 64 + low;
}

std::vector<TCountedPicture> CountedPictures(const std::string& AFile) {
  std::vector<TCountedPicture> pictures;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) {
    pictures.push_back(
        {static_cast<double>(AFrame.best_effort_timestamp) * av_q2d(AFrame.time_base),
         CountOf(AFrame)});
  });
  return pictures;
}

testing::AssertionResult EndsWithCounts(const std::string& AFile, int AFirst, int ALast) {
  const std::vector<TCountedPicture> pictures = CountedPictures(AFile);
  // Fewer than two pictures fail before the order is checked.
  if (pictures.size() < 2)
    return testing::AssertionFailure() << AFile << " plays " << pictures.size() << " pictures";
  for (size_t i = 1; i < pictures.size(); ++i)
    if (pictures[i].Count < pictures[i - 1].Count)
      return testing::AssertionFailure() << "picture " << i << " shows count " << pictures[i].Count
                                         << ", from before the one ahead of it";
  const int last = pictures.back().Count;
  // The slack is 2 each side: AFirst 30 and ALast 31 accept a last count of 28 to 33.
  if (last < AFirst - 2 || last > ALast + 2)
    return testing::AssertionFailure() << "the last picture shows count " << last
                                       << ", the end was asked at " << AFirst << " to " << ALast;
  return testing::AssertionSuccess();
}
