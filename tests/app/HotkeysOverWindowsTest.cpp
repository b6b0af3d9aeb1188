// The hotkeys while a window of the program is open, on the real program
// started as a second process, pressed as a user presses them: nothing
// starts behind the region picker, while a recording's own Pause, Resume
// and Stop act behind an option dialog, which stays open; once it closes,
// the window is ready to record again.
#include "AppTestSupport.h"
#include "ArrowButton.h"
#include "CountingRegion.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "MainForm.h"
#include "OverlayOptionsDialog.h"
#include "ProgramCopy.h"
#include "WindowRoute.h"

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kLeft = 1400, kTop = 700, kWidth = 320, kHeight = 240;
constexpr double kFrame = TCountingRegion::kFrame;
const char* const kPicker = "Vexmora";

class HotkeysOverWindows : public testing::Test {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  std::string Videos() const { return Folder.File("videos"); }
  void WriteSettings(TIniFile& AIni) const {
    WriteRegionRecording(AIni, 4, kLeft, kTop, kWidth, kHeight);
    // The text's options are open to a text that is switched on.
    AIni.WriteBool("settings", "chkAddText", true);
    AIni.WriteString("settings", "edtAddText", ".");
  }
  // The route to ASteps' control, measured before the copy starts.
  TWindowRoute Measure(const std::function<void(TfrmMain&, TWindowRoute&)>& ASteps) const {
    TIniFile measure(Folder.File("measure.ini"));
    WriteSettings(measure);
    return MeasureRoute(measure.FileName(), ASteps);
  }
  // The copy, started and shown.
  std::unique_ptr<TProgramCopy> Start() {
    auto program = std::make_unique<TProgramCopy>(Folder.File("program"), Videos(),
                                                  [&](TIniFile& AIni) { WriteSettings(AIni); });
    return program->Shown() ? std::move(program) : nullptr;
  }
  // The copy quits by itself on SIGTERM, the recordings finished.
  static void EndCleanly(TProgramCopy& AProgram) {
    AProgram.Signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(AProgram.WaitEnd(20s, status)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  TTempFolder Folder;
  TCountingRegion Screen{kLeft, kTop, kWidth, kHeight};
};

TEST_F(HotkeysOverWindows, NothingStartsBehindTheRegionPicker) {
  const TWindowRoute route = Measure([](TfrmMain& AWindow, TWindowRoute& ARoute) {
    // The picker's button is on the settings' first page.
    ARoute.Clicks.push_back(AtCentre(AWindow.arrbtnSetings));
    AWindow.arrbtnSetingsClick();
    Serve(50ms);
    ARoute.Clicks.push_back(AtCentre(AWindow.btnSelect));
  });
  const std::unique_ptr<TProgramCopy> program = Start();
  ASSERT_TRUE(program) << "the program did not show its window";
  // The picker has no title of its own: it bears the program's name.
  ASSERT_EQ(program->CountWindows(kPicker), 0);
  ASSERT_TRUE(FollowRoute(*program, route));
  ASSERT_TRUE(WaitFor([&] { return program->CountWindows(kPicker) == 1; }, 10s))
      << "the picker did not open";
  for (const char* key : {"F9", "alt+p", "F11"}) {
    ASSERT_TRUE(PressKey(key) && program->Answers());
    EXPECT_TRUE(FilesIn(Videos()).empty()) << key << " started a recording behind the picker";
  }
  // Escape closes the picker; F9 then starts.
  ASSERT_TRUE(PressKey("Escape") && program->Answers());
  ASSERT_TRUE(WaitFor([&] { return program->CountWindows(kPicker) == 0; }, 10s))
      << "the picker did not close";
  ASSERT_TRUE(PressKey("F9") && program->Answers());
  EXPECT_EQ(FilesIn(Videos()).size(), 1u) << "F9 started nothing once the picker closed";
  ASSERT_TRUE(PressKey("F11") && program->Answers());
  EndCleanly(*program);
}

// The counts the screen showed when a key was pressed: just before, and
// once the copy had handled it.
struct TPress {
  int Before = 0, After = 0;
};

// No picture of what the screen showed while AFile's recording was paused,
// and the pictures on either side of the cut a slot apart.
void ExpectThePauseCut(const std::string& AFile, const TPress& APause, const TPress& AResume) {
  const std::vector<TCountedPicture> pictures = CountedPictures(AFile);
  const auto cut = std::adjacent_find(
      pictures.begin(), pictures.end(), [&](const TCountedPicture& A, const TCountedPicture& B) {
        return A.Count <= APause.After + 2 && B.Count >= AResume.Before - 2;
      });
  ASSERT_NE(cut, pictures.end()) << "no cut from the pause to the resume";
  EXPECT_GE(cut->Count, APause.Before - 2) << "the pause came early";
  EXPECT_LE((cut + 1)->Time - cut->Time, 2 * kFrame + 1e-3) << "the pause was not cut out";
  for (const TCountedPicture& picture : pictures)
    EXPECT_FALSE(picture.Count > APause.After + 2 && picture.Count < AResume.Before - 2)
        << "a picture of the paused screen: count " << picture.Count;
}

TEST_F(HotkeysOverWindows, ARecordingsKeysActBehindTheTextDialog) {
  const TWindowRoute route = Measure([](TfrmMain& AWindow, TWindowRoute& ARoute) {
    ARoute.Clicks.push_back(AtCentre(AWindow.arrbtnSetings));
    AWindow.arrbtnSetingsClick();
    QTabBar* tabs = AWindow.PageControl1->tabBar();
    ARoute.Clicks.push_back(
        AtCentre(tabs, tabs->tabRect(AWindow.PageControl1->indexOf(AWindow.kivtempTabSheet3))));
    AWindow.PageControl1->setCurrentWidget(AWindow.kivtempTabSheet3);
    Serve(50ms);
    ARoute.Clicks.push_back(AtCentre(AWindow.btnAddTextOptions));
    ARoute.Title = AWindow.frmAddTextOptions->windowTitle().toStdString();
  });
  Screen.show();
  const std::unique_ptr<TProgramCopy> program = Start();
  ASSERT_TRUE(program) << "the program did not show its window";
  ASSERT_TRUE(PressKey("F9") && program->Answers());
  ASSERT_EQ(FilesIn(Videos()).size(), 1u) << "F9 started no recording";
  const std::string file = FilesIn(Videos())[0].string();
  Screen.Start();
  Serve(1000ms);
  ASSERT_TRUE(FollowRoute(*program, route));
  ASSERT_TRUE(program->ShowsWindow(route.Title)) << "the dialog did not open: " << route.Title;
  const auto press = [&](const char* AKey) {
    TPress counts;
    counts.Before = Screen.Count();
    EXPECT_TRUE(PressKey(AKey) && program->Answers());
    counts.After = Screen.Count();
    return counts;
  };
  const TPress pause = press("alt+p");
  Serve(1000ms);
  const TPress resume = press("alt+r");
  Serve(1000ms);
  const TPress stop = press("F11");
  EXPECT_EQ(program->CountWindows(route.Title), 1) << "the dialog did not stay open";
  // Nothing starts while the dialog is open; once it is closed, the window
  // is ready and F9 starts the next recording.
  Serve(500ms);
  ASSERT_TRUE(PressKey("F9") && program->Answers());
  EXPECT_EQ(FilesIn(Videos()).size(), 1u) << "F9 started a recording behind the dialog";
  ASSERT_TRUE(program->AskToClose(route.Title));
  ASSERT_TRUE(WaitFor([&] { return program->CountWindows(route.Title) == 0; }, 10s));
  ASSERT_TRUE(PressKey("F9") && program->Answers());
  EXPECT_EQ(FilesIn(Videos()).size(), 2u) << "the window was not ready once the dialog closed";
  Serve(500ms);
  ASSERT_TRUE(PressKey("F11") && program->Answers());
  EndCleanly(*program);

  // The recording ends at the Stop and plays, the pause cut out of it.
  EXPECT_TRUE(EndsWithCounts(file, stop.Before, stop.After));
  ExpectThePauseCut(file, pause, resume);
}

} // namespace
