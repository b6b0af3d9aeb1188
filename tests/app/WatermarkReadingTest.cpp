// The watermark read at Start, through the window: while its reader works,
// the window goes on answering and says that it is reading the watermark,
// and its Stop button, its Stop key and the program's end each give Start
// up at once: the reader is gone, nothing was reserved or recorded, nothing
// is told, and the controls are as before Start. The reader is kept busy by
// a PNG whose picture data inflates for far longer than the reading may
// take.
#include "PictureFiles.h"
#include "RecordingFixture.h"

#include "ImageButton.h"

#include <QLineEdit>
#include <QTimer>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

enum class TGiveUp { StopButton, StopKey, ProgramEnd };

struct TGiveUpCase {
  const char* Name;
  TGiveUp How;
};

void PrintTo(const TGiveUpCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

class WatermarkReading : public TRecordingFixture,
                         public ::testing::WithParamInterface<TGiveUpCase> {
protected:
  void SetUp() override {
    TRecordingFixture::SetUp();
    const std::string picture = Folder.File("inflating.png");
    WriteFile(picture, PngInflatingPastItsPicture(16, 16, 18ull << 30));
    Ini.WriteBool("settings", "chkAddWatermark", true);
    Ini.WriteString("imageoptions", "path", picture);
  }
};

TEST_P(WatermarkReading, AnswersWhileItReadsAndStopOrTheEndGiveStartUpAtOnce) {
  auto window = Open();
  if (GetParam().How == TGiveUp::StopKey && !window->HotkeyRegistered(3))
    GTEST_SKIP() << "another program holds the Stop key";
  const int messages = window->MessageCount();
  const QString status = window->lblRecorderStatus->text();
  // The test's hand, served by the window's loop while Start reads.
  int ticks = 0, ticksReading = 0;
  bool acted = false, sawReading = false;
  TClock::time_point actedAt;
  QTimer hand;
  QObject::connect(&hand, &QTimer::timeout, [&] {
    ++ticks;
    const bool reading =
        window->lblRecorderStatus->text() == "Recorder Status: Reading the watermark picture";
    if (!reading || acted) return;
    sawReading = true;
    EXPECT_TRUE(window->btnStop->isEnabled());
    EXPECT_FALSE(window->btnStart->isEnabled());
    EXPECT_NE(ChildNamed("watermark-reader"), 0);
    // Half a second of reading, the window answering all along.
    if (++ticksReading < 25) return;
    acted = true;
    actedAt = TClock::now();
    switch (GetParam().How) {
    case TGiveUp::StopButton:
      EXPECT_TRUE(Click(window->btnStop));
      break;
    case TGiveUp::StopKey:
      EXPECT_TRUE(PressKey("F11"));
      break;
    case TGiveUp::ProgramEnd:
      window->RequestEnd();
      break;
    }
  });
  hand.start(20);
  window->btnStartClick();
  const auto returned = TClock::now();
  hand.stop();
  ASSERT_TRUE(sawReading) << "the window never said it was reading the watermark";
  ASSERT_TRUE(acted) << "the reading ended by itself";
  // A click and a key go through the X server and xdotool first.
  EXPECT_LT(returned - actedAt, GetParam().How == TGiveUp::ProgramEnd ? 200ms : 1500ms);
  EXPECT_EQ(ChildNamed("watermark-reader"), 0) << "the reader outlives the Start it served";
  EXPECT_EQ(window->MessageCount(), messages) << window->LastWarning();
  EXPECT_FALSE(window->FFEncoder.Working());
  EXPECT_TRUE(FilesIn(Folder.File("videos")).empty()) << "a file was reserved";
  if (GetParam().How == TGiveUp::ProgramEnd) {
    EXPECT_TRUE(WaitFor([&] { return window->Ended(); }, 2s)) << "the end was not served";
    return;
  }
  EXPECT_EQ(window->lblRecorderStatus->text(), status);
  EXPECT_TRUE(window->btnStart->isEnabled());
  EXPECT_FALSE(window->btnStop->isEnabled());
  EXPECT_TRUE(window->edtW->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Ways, WatermarkReading,
                         ::testing::Values(TGiveUpCase{"StopButton", TGiveUp::StopButton},
                                           TGiveUpCase{"StopKey", TGiveUp::StopKey},
                                           TGiveUpCase{"ProgramEnd", TGiveUp::ProgramEnd}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
