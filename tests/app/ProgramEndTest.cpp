// The program ended from outside at any moment, on the real program started
// as a second process on the private X server: SIGTERM (logging out,
// shutting down, kill), SIGINT (Ctrl+C in its terminal), SIGHUP (its
// terminal closed) or the desktop session's end (its request to save the
// work, then its "die"), while a start-up box is open, while Start counts
// down or shows a box, while a recording runs, is paused or has a dialog
// open. Every time the program must quit by itself with status 0 within
// 2 s, leave no private settings folder and no file that does not play;
// a recording under way must play to the end asked for, every picture
// decoding, and last as long as the screen it recorded counted. A second
// signal 50 ms after the first must not cut the finishing short. A hotkey
// while a box is open is not acted on.
#include "AppTestSupport.h"
#include "ArrowButton.h"
#include "CountingRegion.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "MainForm.h"
#include "MediaProbe.h"
#include "OverlayOptionsDialog.h"
#include "ProgramCopy.h"
#include "TestSessionManager.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kLeft = 1400, kTop = 700, kWidth = 320, kHeight = 240;
constexpr double kFrame = TCountingRegion::kFrame;
// How long the program may take to end, from the signal (or the session's
// "die") to its exit.
constexpr auto kEndLimit = 2s;

enum class TMoment {
  SettingsBox,  // the start-up box of a refused settings file
  FolderBox,    // the start-up box of an output folder that cannot be made
  CountDown,    // Start's count-down
  WatermarkBox, // Start's box: the watermark picture is missing
  TextBox,      // Start's box: the text is too wide for the picture
  Recording,
  Paused,
  Dialog, // an option dialog open while recording
};

enum class TEnder { Term, Int, Hup, Session };

struct TEndCase {
  const char* Name;
  TMoment Moment;
  TEnder Ender;
  int Format;         // the container's place in the list: 0 mp4, 4 mkv, 6 webm
  bool Twice = false; // the signal again 50 ms later
};

// Shown in the test's name.
void PrintTo(const TEndCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

bool Records(TMoment AMoment) {
  return AMoment == TMoment::Recording || AMoment == TMoment::Paused || AMoment == TMoment::Dialog;
}

// Where to click, from the window's corner, to open the text's option
// dialog while recording (the settings arrow, the overlays' page, its
// button), measured on a window of this process with the same settings and
// the dialog's title.
struct TDialogRoute {
  QPoint Arrow, Page, Button;
  std::string Title;
};

TDialogRoute MeasureDialogRoute(const std::string& AIniFile) {
  TDialogRoute route;
  TfrmMain window(ProgramFolder(), AIniFile);
  window.show();
  WaitFor([&] { return window.isVisible(); }, 5s);
  const auto at = [&](QWidget* AWidget, QRect ARect) {
    return AWidget->mapTo(&window, ARect.center());
  };
  route.Arrow = at(window.arrbtnSetings, window.arrbtnSetings->rect());
  window.arrbtnSetingsClick();
  QTabBar* tabs = window.PageControl1->tabBar();
  route.Page = at(tabs, tabs->tabRect(window.PageControl1->indexOf(window.kivtempTabSheet3)));
  window.PageControl1->setCurrentWidget(window.kivtempTabSheet3);
  Serve(50ms);
  route.Button = at(window.btnAddTextOptions, window.btnAddTextOptions->rect());
  route.Title = window.frmAddTextOptions->windowTitle().toStdString();
  window.SetAutoAnswer(QMessageBox::Yes);
  window.close(); // its hotkeys go back before the copy asks for them
  return route;
}

class ProgramEnd : public testing::TestWithParam<TEndCase> {
protected:
  void SetUp() override { LoadLibAVForTest(); }

  std::string Videos() const { return Folder.File("videos"); }
  std::string CopyFolder() const { return Folder.File("program"); }
  // The settings of a recording of the counting region without sound, and
  // what the moment needs besides.
  void WriteSettings(TIniFile& AIni, const TEndCase& ACase) const;
  void WriteMomentSettings(TIniFile& AIni, TMoment AMoment) const;
  // The copy's environment besides the test's, and what the moment and the
  // way of ending need before the copy starts.
  std::vector<std::string> Prepare(const TEndCase& ACase);
  // Brings the copy to the moment; false when it cannot be reached.
  bool Reach(TProgramCopy& AProgram, TMoment AMoment);
  // Starts a recording with F9 and lets it record the counting region.
  bool Record(TProgramCopy& AProgram);
  // Opens the text's option dialog as a user does, with three clicks.
  bool OpenDialog(TProgramCopy& AProgram);
  // Asks the copy to end as ACase says; the session's end checks the
  // recording saved before it says "die".
  void AskToEnd(TProgramCopy& AProgram, const TEndCase& ACase);
  // The copy has ended by itself, leaving no private settings folder, and
  // nothing in the videos folder but a recording that plays to the end.
  void ExpectEndedCleanly(const TProgramCopy& AProgram, int AStatus, TMoment AMoment) const;
  // The one file of the recording plays to the end asked for: every
  // picture decodes, the last one shows the count on the screen when the
  // end (or the pause) came, and the file lasts as long as the screen it
  // recorded counted.
  void ExpectPlaysToTheEnd(const std::string& AFile) const;

  TTempFolder Folder;
  TCountingRegion Screen{kLeft, kTop, kWidth, kHeight};
  std::optional<TTestSessionManager> Session;
  std::optional<TDialogRoute> Route;
  // The counts on the screen just before the end (or the pause) was asked
  // for, and once it was handled (the program saved its work or ended).
  int FirstCount = 0, LastCount = 0;
};

void ProgramEnd::WriteSettings(TIniFile& AIni, const TEndCase& ACase) const {
  AIni.WriteBool("settings", "recordwithaudio", false);
  AIni.WriteInteger("settings", "format", ACase.Format);
  AIni.WriteString("settings", "left", std::to_string(kLeft));
  AIni.WriteString("settings", "top", std::to_string(kTop));
  AIni.WriteString("settings", "width", std::to_string(kWidth));
  AIni.WriteString("settings", "height", std::to_string(kHeight));
  WriteMomentSettings(AIni, ACase.Moment);
}

void ProgramEnd::WriteMomentSettings(TIniFile& AIni, TMoment AMoment) const {
  switch (AMoment) {
  case TMoment::SettingsBox: {
    // A private settings folder that a run ended by SIGKILL left: the start
    // removes it.
    fs::create_directories(Folder.File("program/run/vexmora-settings-left"));
    fs::permissions(Folder.File("program/run/vexmora-settings-left"), fs::perms::owner_all);
    std::ofstream(AIni.FileName(), std::ios::app) << std::string(1100 * 1000, ';') << "\n";
    break;
  }
  case TMoment::FolderBox:
    // Neither the folder stored nor the user's videos folder, in a home of
    // the copy's own, can be made.
    fs::create_directories(Folder.File("home"));
    std::ofstream(Folder.File("home/Videos")) << "no folder\n";
    AIni.WriteString("settings", "OutPutDir", Folder.File("home/Videos/vexmora"));
    break;
  case TMoment::CountDown:
    AIni.WriteBool("settings", "chkDelay", true);
    AIni.WriteInteger("settings", "delay", 6);
    break;
  case TMoment::WatermarkBox:
    AIni.WriteBool("settings", "chkAddWatermark", true);
    AIni.WriteString("imageoptions", "path", Folder.File("missing.png"));
    break;
  case TMoment::TextBox:
    AIni.WriteBool("settings", "chkAddText", true);
    AIni.WriteString("settings", "edtAddText", std::string(3000, 'W'));
    break;
  case TMoment::Dialog:
    AIni.WriteBool("settings", "chkAddText", true);
    AIni.WriteString("settings", "edtAddText", ".");
    break;
  case TMoment::Recording:
  case TMoment::Paused:
    break;
  }
}

bool ProgramEnd::Reach(TProgramCopy& AProgram, TMoment AMoment) {
  switch (AMoment) {
  case TMoment::SettingsBox:
  case TMoment::FolderBox:
    return AProgram.ShowsWindow("Warning");
  case TMoment::CountDown:
    // Start runs to its count-down's loop before the copy answers.
    return AProgram.Shown() && PressKey("F9") && AProgram.Answers() &&
           FilesIn(Videos()).size() == 1;
  case TMoment::WatermarkBox:
  case TMoment::TextBox:
    return AProgram.Shown() && PressKey("F9") && AProgram.ShowsWindow("Warning");
  case TMoment::Recording:
    return Record(AProgram);
  case TMoment::Paused:
    if (!Record(AProgram)) return false;
    FirstCount = Screen.Count();
    if (!PressKey("alt+p") || !AProgram.Answers()) return false;
    LastCount = Screen.Count();
    Serve(500ms);
    return true;
  case TMoment::Dialog:
    return Record(AProgram) && OpenDialog(AProgram);
  }
  return false;
}

bool ProgramEnd::Record(TProgramCopy& AProgram) {
  // Start has run once the copy answers: the recording is under way.
  if (!AProgram.Shown() || !PressKey("F9") || !AProgram.Answers() || FilesIn(Videos()).empty())
    return false;
  Screen.Start();
  Serve(1500ms);
  return true;
}

bool ProgramEnd::OpenDialog(TProgramCopy& AProgram) {
  const QPoint corner = AProgram.WindowCorner();
  for (const QPoint& at : {Route->Arrow, Route->Page, Route->Button}) {
    const QPoint point = corner + at;
    if (!Xdotool(
            {"mousemove", std::to_string(point.x()), std::to_string(point.y()), "click", "1"}) ||
        !AProgram.Answers())
      return false;
  }
  return AProgram.ShowsWindow(Route->Title);
}

void ProgramEnd::AskToEnd(TProgramCopy& AProgram, const TEndCase& ACase) {
  const bool paused = ACase.Moment == TMoment::Paused;
  if (!paused) FirstCount = Screen.Count();
  switch (ACase.Ender) {
  case TEnder::Session:
    Session->AskToSave();
    ASSERT_TRUE(WaitFor([&] { return Session->Saved(); }, 10s)) << "the work was not saved";
    if (!paused) LastCount = Screen.Count();
    // Saved means saved: the recording is whole before the session ends.
    if (Records(ACase.Moment)) {
      const std::vector<fs::path> files = FilesIn(Videos());
      ASSERT_EQ(files.size(), 1u);
      ExpectPlaysToTheEnd(files[0].string());
    }
    Session->Die();
    return;
  case TEnder::Term:
  case TEnder::Int:
  case TEnder::Hup: {
    const int signal = ACase.Ender == TEnder::Term  ? SIGTERM
                       : ACase.Ender == TEnder::Int ? SIGINT
                                                    : SIGHUP;
    AProgram.Signal(signal);
    if (ACase.Twice) {
      Serve(50ms);
      AProgram.Signal(signal);
    }
    return;
  }
  }
}

void ProgramEnd::ExpectPlaysToTheEnd(const std::string& AFile) const {
  const TProbedFile probe = ProbeFile(AFile); // raises when it does not play
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  const std::vector<TCountedPicture> pictures = CountedPictures(AFile);
  ASSERT_GE(pictures.size(), 2u);
  EXPECT_EQ(static_cast<int64_t>(pictures.size()), video->Packets) << "every picture decodes";
  int shown = 0;
  for (const TCountedPicture& picture : pictures) {
    ASSERT_GE(picture.Count, shown) << "a picture from before the one ahead of it";
    shown = picture.Count;
  }
  // It ends with what the screen showed when the end came (a grab is up to
  // a frame old, and the end takes a moment to reach the loop).
  const int last = pictures.back().Count;
  EXPECT_GE(last, FirstCount - 2) << "the end of the recording is lost";
  EXPECT_LE(last, LastCount + 2) << "recorded past the end";
  // From the first count after count 0 to its end it lasts as long as the
  // screen showed those counts, to the grid of the file's slots: the first
  // count's slot may begin up to a frame before it showed, the last slot
  // ends once the next count came or up to a frame after.
  const auto counted = std::find_if(pictures.begin(), pictures.end(),
                                    [](const TCountedPicture& AP) { return AP.Count >= 1; });
  ASSERT_NE(counted, pictures.end());
  const double span = pictures.back().Time + kFrame - counted->Time;
  const double shownFrom = Screen.ShownAt(counted->Count);
  const double lastShown = Screen.ShownAt(last) - shownFrom;
  const double lastGone =
      (last < Screen.Count() ? Screen.ShownAt(last + 1) : Screen.ShownAt(last) + kFrame) -
      shownFrom;
  EXPECT_GE(span, lastShown - kFrame) << "the file is shorter than what it shows";
  EXPECT_LE(span, lastGone + 2 * kFrame) << "the file is longer than what it shows";
}

std::vector<std::string> ProgramEnd::Prepare(const TEndCase& ACase) {
  std::vector<std::string> environment;
  if (ACase.Moment == TMoment::FolderBox)
    environment = {"HOME=" + Folder.File("home"), "XDG_CONFIG_HOME=" + Folder.File("home/config")};
  if (ACase.Ender == TEnder::Session) {
    Session.emplace();
    environment.push_back(Session->Environment());
  }
  if (ACase.Moment == TMoment::Dialog) {
    TIniFile measure(Folder.File("measure.ini"));
    WriteSettings(measure, ACase);
    Route = MeasureDialogRoute(measure.FileName());
  }
  Screen.show();
  return environment;
}

void ProgramEnd::ExpectEndedCleanly(const TProgramCopy& AProgram, int AStatus,
                                    TMoment AMoment) const {
  EXPECT_TRUE(WIFEXITED(AStatus) && WEXITSTATUS(AStatus) == 0)
      << "it did not quit by itself: status " << AStatus;
  for (const fs::path& left : FilesIn(AProgram.RuntimeFolder()))
    EXPECT_NE(left.filename().string().rfind("vexmora-settings-", 0), 0u)
        << "a private settings folder is left: " << left;
  const std::vector<fs::path> files = FilesIn(Videos());
  if (!Records(AMoment)) {
    EXPECT_TRUE(files.empty()) << "a file is left: " << files.front();
    return;
  }
  ASSERT_EQ(files.size(), 1u);
  ExpectPlaysToTheEnd(files[0].string());
}

TEST_P(ProgramEnd, QuitsWithinTwoSecondsLeavingOnlyFilesThatPlay) {
  const TEndCase& c = GetParam();
  const std::vector<std::string> environment = Prepare(c);
  if (Session) {
    ASSERT_FALSE(Session->Environment().empty()) << "no session manager";
  }
  TProgramCopy program(
      CopyFolder(), Videos(), [&](TIniFile& AIni) { WriteSettings(AIni, c); }, environment);
  ASSERT_TRUE(Reach(program, c.Moment)) << "the moment was not reached";
  if (Session) {
    ASSERT_TRUE(Session->Registered()) << "the program did not join the session";
  }

  AskToEnd(program, c);
  if (HasFatalFailure()) return;
  const auto asked = TClock::now();
  int status = 0;
  ASSERT_TRUE(program.WaitEnd(20s, status)) << "the program did not end";
  EXPECT_LE(TClock::now() - asked, kEndLimit) << "it ended late";
  if (c.Moment != TMoment::Paused && c.Ender != TEnder::Session) LastCount = Screen.Count();
  ExpectEndedCleanly(program, status, c.Moment);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ProgramEnd,
    testing::Values(TEndCase{"SettingsBoxTerm", TMoment::SettingsBox, TEnder::Term, 0},
                    TEndCase{"FolderBoxTerm", TMoment::FolderBox, TEnder::Term, 0},
                    TEndCase{"CountDownTerm", TMoment::CountDown, TEnder::Term, 0},
                    TEndCase{"CountDownInt", TMoment::CountDown, TEnder::Int, 4},
                    TEndCase{"WatermarkBoxTerm", TMoment::WatermarkBox, TEnder::Term, 0},
                    TEndCase{"TextBoxTerm", TMoment::TextBox, TEnder::Term, 4},
                    TEndCase{"TextBoxSession", TMoment::TextBox, TEnder::Session, 0},
                    TEndCase{"RecordingTermMp4", TMoment::Recording, TEnder::Term, 0},
                    TEndCase{"RecordingTermMkv", TMoment::Recording, TEnder::Term, 4},
                    TEndCase{"RecordingIntMp4", TMoment::Recording, TEnder::Int, 0},
                    TEndCase{"RecordingIntMkv", TMoment::Recording, TEnder::Int, 4},
                    TEndCase{"RecordingHupMkv", TMoment::Recording, TEnder::Hup, 4},
                    TEndCase{"RecordingSessionMp4", TMoment::Recording, TEnder::Session, 0},
                    TEndCase{"PausedTermMkv", TMoment::Paused, TEnder::Term, 4},
                    TEndCase{"DialogTermMp4", TMoment::Dialog, TEnder::Term, 0},
                    TEndCase{"TwiceTermMp4", TMoment::Recording, TEnder::Term, 0, true},
                    TEndCase{"TwiceTermMkv", TMoment::Recording, TEnder::Term, 4, true},
                    TEndCase{"TwiceTermWebm", TMoment::Recording, TEnder::Term, 6, true}),
    [](const testing::TestParamInfo<TEndCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace

namespace {

// One action at a time: F9 while the exit question is open starts nothing,
// by either of its roads (the hotkey, the keyboard hook).
TEST(ExitQuestion, F9WhileItIsOpenStartsNothing) {
  LoadLibAVForTest();
  const TTempFolder folder;
  const std::string videos = folder.File("videos");
  TProgramCopy program(folder.File("program"), videos, [](TIniFile& AIni) {
    AIni.WriteBool("settings", "recordwithaudio", false);
  });
  ASSERT_TRUE(program.Shown());
  program.AskToClose();
  ASSERT_TRUE(program.ShowsWindow("Warning")) << "no exit question";
  ASSERT_TRUE(PressKey("F9"));
  ASSERT_TRUE(program.Answers());
  EXPECT_TRUE(FilesIn(videos).empty()) << "F9 started a recording behind the question";
  program.Signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(program.WaitEnd(5s, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(FilesIn(videos).empty()) << "F9 started a recording behind the question";
}

} // namespace
