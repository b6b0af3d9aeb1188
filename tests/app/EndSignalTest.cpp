// The program ended from outside while it records: SIGTERM (logging out,
// shutting down, kill) and SIGINT (Ctrl+C in its terminal) finish the file
// as Stop does, then the program quits. The real program records a screen
// that counts; the file must play, end with what the screen showed at the
// signal, and last as long as the screen counted.
#include "AppTestSupport.h"
#include "CountColours.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "MediaProbe.h"
#include "ProgramCopy.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int kLeft = 1400, kTop = 700, kWidth = 320, kHeight = 240;
constexpr double kFrame = 1.0 / 15;

// A region of the screen that counts a frame interval at a time: its left
// half shows the count's low digit (count % 64), its right half the high one,
// each as a count colour.
class TCountingRegion : public QWidget {
public:
  TCountingRegion()
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                             Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(kLeft, kTop, kWidth, kHeight);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Next(); });
    FTimer.setTimerType(Qt::PreciseTimer);
  }
  // Counts from 0, now.
  void Start() {
    FShown.assign(1, TClock::now());
    update();
    FTimer.start(static_cast<int>(kFrame * 1000));
  }
  // When count ACount went on the screen, seconds after count 0.
  double ShownAt(int ACount) const {
    return std::chrono::duration<double>(FShown.at(static_cast<size_t>(ACount)) - FShown[0])
        .count();
  }
  // The count on the screen now, and the seconds since count 0.
  int Count() const { return static_cast<int>(FShown.size()) - 1; }
  double Since() const { return std::chrono::duration<double>(TClock::now() - FShown[0]).count(); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const TCountRgb low = CountRgb(Count() % 64), high = CountRgb(Count() / 64);
    painter.fillRect(0, 0, kWidth / 2, kHeight, QColor(low.R, low.G, low.B));
    painter.fillRect(kWidth / 2, 0, kWidth / 2, kHeight, QColor(high.R, high.G, high.B));
  }

private:
  void Next() {
    FShown.push_back(TClock::now());
    repaint();
  }
  QTimer FTimer;
  std::vector<TClock::time_point> FShown;
};

// The count a decoded picture of the region shows; -1 none.
int CountOf(const AVFrame& AFrame) {
  const std::vector<uint8_t> bgr = PackedPicture(AFrame, AV_PIX_FMT_BGR24);
  const auto at = [&](int AX) {
    return bgr.data() + (static_cast<size_t>(AFrame.height / 2) * AFrame.width + AX) * 3;
  };
  const int low = CountOfBgr(at(AFrame.width / 4)), high = CountOfBgr(at(AFrame.width * 3 / 4));
  return low < 0 || high < 0 ? -1 : high * 64 + low;
}

struct TSignalCase {
  const char* Name;
  int Signal;
  int Format; // the container's place in the list: 0 mp4, 4 mkv
};

class EndSignal : public testing::TestWithParam<TSignalCase> {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  TTempFolder Folder;
};

TEST_P(EndSignal, FinishesTheRecordingAndQuits) {
  const TSignalCase& c = GetParam();
  const std::string videos = Folder.File("videos");
  TProgramCopy program(Folder.File("program"), videos, [&](TIniFile& AIni) {
    AIni.WriteBool("settings", "recordwithaudio", false);
    AIni.WriteInteger("settings", "format", c.Format);
    AIni.WriteString("settings", "left", std::to_string(kLeft));
    AIni.WriteString("settings", "top", std::to_string(kTop));
    AIni.WriteString("settings", "width", std::to_string(kWidth));
    AIni.WriteString("settings", "height", std::to_string(kHeight));
  });
  TCountingRegion screen;
  screen.show();
  ASSERT_TRUE(program.Shown());
  Serve(500ms); // its keyboard hook watches the keys by now
  const auto recording = [&] { return !std::filesystem::is_empty(videos); };
  ASSERT_TRUE(PressKey("F9"));
  // The file is made before the device is opened: the first picture comes
  // after count 0.
  ASSERT_TRUE(WaitFor(recording, 10s)) << "F9 started no recording";
  screen.Start();
  Serve(2000ms);
  const int atSignal = screen.Count();
  const double signalAt = screen.Since();
  program.Signal(c.Signal);
  int status = 0;
  ASSERT_TRUE(program.WaitEnd(20s, status)) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "ended by the signal instead of quitting: status " << status;

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(videos))
    files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string file = files[0].string();
  const TProbedFile probe = ProbeFile(file); // raises when it does not play
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  std::vector<std::pair<double, int>> pictures; // file time, count
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
    pictures.emplace_back(static_cast<double>(AFrame.best_effort_timestamp) *
                              av_q2d(AFrame.time_base),
                          CountOf(AFrame));
  });
  ASSERT_GE(pictures.size(), 2u);
  EXPECT_EQ(static_cast<int64_t>(pictures.size()), video->Packets) << "every picture decodes";
  const auto [firstTime, first] = pictures.front();
  const auto [lastTime, last] = pictures.back();
  ASSERT_GE(first, 0);
  // It ends with what the screen showed at the signal (a grab is up to a
  // frame old, and the signal takes a moment to reach the loop), and lasts
  // to the signal: the first picture was taken within a frame after its
  // count went on the screen, the last slot ends after the signal.
  EXPECT_GE(last, atSignal - 2) << "the end of the recording is lost";
  EXPECT_LE(last, atSignal + 2);
  EXPECT_NEAR(lastTime + kFrame - firstTime, signalAt - screen.ShownAt(first), kFrame + 0.03)
      << "the file does not last as long as was recorded";
  // Each picture is where its count was shown, to within a frame.
  int shown = -1;
  for (const auto& [time, count] : pictures) {
    ASSERT_GE(count, shown) << "a picture from before the one ahead of it";
    if (count == shown) continue; // a copy that holds the picture
    shown = count;
    EXPECT_NEAR(time - firstTime, screen.ShownAt(count) - screen.ShownAt(first), kFrame + 0.01)
        << "count " << count << " is out of its place";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignal,
    testing::Values(TSignalCase{"TermMp4", SIGTERM, 0}, TSignalCase{"TermMkv", SIGTERM, 4},
                    TSignalCase{"IntMp4", SIGINT, 0}, TSignalCase{"IntMkv", SIGINT, 4}),
    [](const testing::TestParamInfo<TSignalCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
