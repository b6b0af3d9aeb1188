// The main window: every control stores its key when it changes and shows it
// again at the next start, the digit-only edits, the first run, the two
// heights (with screenshots), the hotkeys (a key another client holds, a
// disabled button) and the close question.
#include "AppTestSupport.h"
#include "ArrowButton.h"
#include "GlobalHotkeys.h"
#include "GlobalObject.h"
#include "HookClients.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <xcb/xcb.h>

using namespace std::chrono_literals;

namespace {

class MainWindow : public ::testing::Test {
protected:
  // Builds the form on the fixture's ini and presets the answer Yes, so the exit question at close
  // never waits for a user; a window that does not show within five seconds is recorded as a
  // failure but still returned.
  std::unique_ptr<TfrmMain> Open() {
    auto window = std::make_unique<TfrmMain>(ProgramFolder(), IniName);
    window->SetAutoAnswer(QMessageBox::Yes);
    window->show();
    EXPECT_TRUE(WaitFor([&] { return window->isVisible(); }, 5s));
    return window;
  }
  // Closing asks the exit question, which the preset answer settles; reset then destroys the form,
  // so the next Open sees only what the ini holds.
  void Close(std::unique_ptr<TfrmMain>& AWindow) {
    AWindow->close();
    AWindow.reset();
  }
  // Declared first because members start in declaration order: IniName needs Folder, and Ini reads
  // the same file the window writes, so each test checks keys exactly as stored.
  TTempFolder Folder;
  std::string IniName = Folder.File("vexmora.ini");
  TIniFile Ini{IniName};
};

// The ini starts empty, so every value here comes from the form's own defaults, and the first
// start itself writes the firstrun flag and the output folder.
TEST_F(MainWindow, AFreshStartShowsTheDefaultsAndStoresTheFirstRun) {
  auto window = Open();
  EXPECT_EQ(window->edtLeft->text(), "10");
  EXPECT_EQ(window->edtTop->text(), "10");
  EXPECT_EQ(window->edtW->text(), "800");
  EXPECT_EQ(window->edtH->text(), "600");
  EXPECT_EQ(window->cmbFormat->currentText(), "mp4");
  EXPECT_EQ(window->cmbFrameRate->currentText(), "15") << "the rate a fresh installation records";
  // Three sample rates belong to the default container; the avi rows below expect five.
  EXPECT_EQ(window->cmbSampleRate->count(), 3);
  EXPECT_TRUE(window->chk_audio->isChecked());
  EXPECT_TRUE(window->rdoStereo->isChecked());
  EXPECT_FALSE(Ini.ReadBool("settings", "firstrun", true));
  EXPECT_EQ(Ini.ReadString("settings", "OutPutDir", ""), DefaultVideoFolder());
  EXPECT_TRUE(std::filesystem::is_directory(DefaultVideoFolder()));
  EXPECT_FALSE(window->edtDir->isEnabled());
  // The region edits stored what they were given.
  EXPECT_EQ(Ini.ReadString("settings", "width", ""), "800");
  // The collapsed size; the arrow test below expands it to a height of 390 and back.
  EXPECT_EQ(window->size(), QSize(433, 122));
  EXPECT_TRUE(window->btnStart->isEnabled());
  EXPECT_FALSE(window->btnPause->isEnabled() || window->btnResume->isEnabled() ||
               window->btnStop->isEnabled());
  EXPECT_EQ(window->windowTitle().toStdString(), "Vexmora" + TGlobalObject::GetFileVersionText());
  Close(window);
}

// One row: what the user does to a control, and the key it stores.
struct TStoreCase {
  // Names the control in the failure trace only; several rows may share it.
  const char* Control;
  // Changes the control on a window opened from an empty ini.
  std::function<void(TfrmMain&)> Act;
  const char* Section;
  const char* Key;
  // The exact text expected under Section/Key straight after Act.
  const char* Value;
  // How the next start shows it (empty: nothing to look at).
  std::function<bool(TfrmMain&)> Shown;
};

// A plain setCurrentIndex does not emit activated, and the test below shows a program-set index
// stores nothing, so the signal is emitted by hand to stand for a user's pick.
void Pick(QComboBox* ABox, int AIndex) {
  ABox->setCurrentIndex(AIndex);
  emit ABox->activated(AIndex); // what a user's pick fires
}

// One change may write keys in two sections, so a control can have several rows: picking quality
// index 4 must write both mp4settings/qualityindex and settings/quality, and only one of those
// rows checks the next start.
std::vector<TStoreCase> StoreCases() {
  return {
      {"edtLeft", [](TfrmMain& w) { w.edtLeft->setText("33"); }, "settings", "left", "33",
       [](TfrmMain& w) { return w.edtLeft->text() == "33"; }},
      {"edtTop", [](TfrmMain& w) { w.edtTop->setText("44"); }, "settings", "top", "44",
       [](TfrmMain& w) { return w.edtTop->text() == "44"; }},
      {"edtW", [](TfrmMain& w) { w.edtW->setText("641"); }, "settings", "width", "641",
       [](TfrmMain& w) { return w.edtW->text() == "641"; }},
      {"edtH", [](TfrmMain& w) { w.edtH->setText("481"); }, "settings", "height", "481",
       [](TfrmMain& w) { return w.edtH->text() == "481"; }},
      {"cmbPreset", [](TfrmMain& w) { Pick(w.cmbPreset, 2); }, "settings", "preset", "2",
       [](TfrmMain& w) { return w.cmbPreset->currentIndex() == 2; }},
      {"cmbFormat", [](TfrmMain& w) { Pick(w.cmbFormat, 5); }, "settings", "format", "5",
       [](TfrmMain& w) {
         // Index 5 is avi, and its five sample rates show that the container change refilled the
         // rate list.
         return w.cmbFormat->currentText() == "avi" && w.cmbSampleRate->count() == 5;
       }},
      {"cmbFrameRate", [](TfrmMain& w) { Pick(w.cmbFrameRate, 11); }, "settings", "framerate",
       "Auto", [](TfrmMain& w) { return w.cmbFrameRate->currentText() == "Auto"; }},
      {"cmbFrameRate",
       [](TfrmMain& w) { Pick(w.cmbFrameRate, 3); },
       "mp4settings",
       "framerateindex",
       "3",
       {}},
      {"cmbQuality", [](TfrmMain& w) { Pick(w.cmbQuality, 4); }, "mp4settings", "qualityindex", "4",
       [](TfrmMain& w) { return w.cmbQuality->currentIndex() == 4; }},
      {"cmbQuality", [](TfrmMain& w) { Pick(w.cmbQuality, 4); }, "settings", "quality", "4", {}},
      {"cmbSampleRate", [](TfrmMain& w) { Pick(w.cmbSampleRate, 2); }, "mp4settings", "samplerate",
       "22050", [](TfrmMain& w) { return w.cmbSampleRate->currentText() == "22050"; }},
      {"cmbSampleRate",
       [](TfrmMain& w) { Pick(w.cmbSampleRate, 1); },
       "settings",
       "samplerate",
       "32000",
       {}},
      {"chk_audio", [](TfrmMain& w) { w.chk_audio->setChecked(false); }, "settings",
       "recordwithaudio", "0",
       [](TfrmMain& w) { return !w.chk_audio->isChecked() && !w.cmbSampleRate->isEnabled(); }},
      {"rdoMono", [](TfrmMain& w) { w.rdoMono->setChecked(true); }, "settings", "stereo", "0",
       [](TfrmMain& w) { return w.rdoMono->isChecked(); }},
      {"rdoMono", [](TfrmMain& w) { w.rdoMono->setChecked(true); }, "settings", "mono", "1", {}},
      {"chkMouse", [](TfrmMain& w) { w.chkMouse->setChecked(true); }, "settings", "chkMouse", "1",
       [](TfrmMain& w) {
         // Each check of a control on the second or third page first brings that page forward,
         // then reads the control.
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet2);
         return w.chkMouse->isChecked();
       }},
      {"chkHide", [](TfrmMain& w) { w.chkHide->setChecked(true); }, "settings", "chkHide", "1",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet2);
         return w.chkHide->isChecked();
       }},
      {"chkDelay", [](TfrmMain& w) { w.chkDelay->setChecked(true); }, "settings", "chkDelay", "1",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet2);
         return w.chkDelay->isChecked() && w.edtDelay->isEnabled();
       }},
      {"edtDelay", [](TfrmMain& w) { w.edtDelay->setText("3"); }, "settings", "delay", "3",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet2);
         return w.edtDelay->text() == "3";
       }},
      {"chkLength", [](TfrmMain& w) { w.chkLength->setChecked(true); }, "settings", "chkLength",
       "1",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet2);
         return w.chkLength->isChecked();
       }},
      {"edtLength", [](TfrmMain& w) { w.edtLength->setText("12"); }, "settings", "RecLength", "12",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet2);
         return w.edtLength->text() == "12";
       }},
      {"chkAddText", [](TfrmMain& w) { w.chkAddText->setChecked(true); }, "settings", "chkAddText",
       "1",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet3);
         return w.chkAddText->isChecked() && w.edtAddText->isEnabled();
       }},
      {"edtAddText", [](TfrmMain& w) { w.edtAddText->setText("Hi there"); }, "settings",
       "edtAddText", "Hi there",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet3);
         return w.edtAddText->text() == "Hi there";
       }},
      {"chkAddTimestamp", [](TfrmMain& w) { w.chkAddTimestamp->setChecked(true); }, "settings",
       "chkAddTimestamp", "1",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet3);
         return w.chkAddTimestamp->isChecked();
       }},
      {"edtTimestamp", [](TfrmMain& w) { w.edtTimestamp->setText("Now:"); }, "settings",
       "edtAddTimestamp", "Now:",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet3);
         return w.edtTimestamp->text() == "Now:";
       }},
      {"chkAddWatermark", [](TfrmMain& w) { w.chkAddWatermark->setChecked(true); }, "settings",
       "chkAddWatermark", "1",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet3);
         return w.chkAddWatermark->isChecked() && w.btnImagePath->isEnabled();
       }},
      {"edtIamgepath", [](TfrmMain& w) { w.edtIamgepath->setText("/tmp/a b.png"); }, "imageoptions",
       "path", "/tmp/a b.png",
       [](TfrmMain& w) {
         w.PageControl1->setCurrentWidget(w.kivtempTabSheet3);
         return w.edtIamgepath->text() == "/tmp/a b.png";
       }},
  };
}

// The ini is removed before each row, so no key left by an earlier row can satisfy this one; the
// "<missing>" default tells an absent key from an empty value.
TEST_F(MainWindow, EveryControlStoresItsKeyOnChangeAndShowsItAtTheNextStart) {
  for (const TStoreCase& c : StoreCases()) {
    SCOPED_TRACE(std::string(c.Control) + " -> " + c.Section + "/" + c.Key);
    // Removing an ini that does not exist is not an error; it only returns false.
    std::filesystem::remove(IniName);
    auto window = Open();
    c.Act(*window);
    // Stored at once, before anything else happens.
    EXPECT_EQ(Ini.ReadString(c.Section, c.Key, "<missing>"), c.Value);
    // The window is closed before the reopen, so the check after Open reads what the ini brought
    // back rather than the live control.
    Close(window);
    if (c.Shown) {
      window = Open();
      EXPECT_TRUE(c.Shown(*window)) << "not shown again at the next start";
      Close(window);
    }
  }
}

// Indexes set from code fire no activated signal, so neither key may appear.
TEST_F(MainWindow, SettingAComboBoxFromTheProgramStoresNothing) {
  auto window = Open();
  window->cmbFormat->setCurrentIndex(3);
  window->cmbQuality->setCurrentIndex(9);
  EXPECT_FALSE(Ini.ValueExists("settings", "format"));
  EXPECT_FALSE(Ini.ValueExists("mp4settings", "qualityindex"));
  Close(window);
}

// The avi indexes are stored before Open; picking avi must select them without the user choosing
// again.
TEST_F(MainWindow, ChangingTheContainerFillsItsRatesAndSelectsItsStoredIndexes) {
  Ini.WriteInteger("avisettings", "samplerateindex", 4);
  Ini.WriteInteger("avisettings", "qualityindex", 7);
  Ini.WriteInteger("avisettings", "framerateindex", 9);
  auto window = Open();
  Pick(window->cmbFormat, 5);
  EXPECT_EQ(window->cmbSampleRate->count(), 5);
  // Index 4 is the last of avi's five rates, which this list shows as 8000; frame-rate index 9
  // shows as 29.97.
  EXPECT_EQ(window->cmbSampleRate->currentText(), "8000");
  EXPECT_EQ(window->cmbQuality->currentIndex(), 7);
  EXPECT_EQ(window->cmbFrameRate->currentText(), "29.97");
  // Selected, not stored again.
  EXPECT_FALSE(Ini.ValueExists("settings", "qualityindex"));
  Close(window);
}

// Keys as a user types them (xdotool), into each number edit: only keys
// that type a character other than a digit are swallowed.
TEST_F(MainWindow, NumberEditsSwallowOnlyCharactersThatAreNoDigits) {
  // Keys holds whole xdotool argument lists, run after the edit has been cleared and given "1920";
  // Text is what must be left.
  struct TCase {
    const char* Name;
    std::vector<std::vector<std::string>> Keys; // xdotool calls after "1920" is typed
    const char* Text;
  } cases[] = {
      {"Home, Delete, 8", {{"key", "Home", "Delete"}, {"type", "8"}}, "8920"},
      {"Backspace", {{"key", "BackSpace"}}, "192"},
      {"the arrows", {{"key", "Left", "Left", "Right"}, {"type", "5"}}, "19250"},
      {"a selection to the end", {{"key", "Home", "shift+End"}, {"type", "7"}}, "7"},
      {"select all", {{"key", "ctrl+a"}, {"type", "64"}}, "64"},
      {"letters, signs and blanks", {{"key", "End"}, {"type", "a-1 ,x"}}, "19201"},
  };
  auto window = Open();
  // Opens the settings so the page control and its edits can be clicked.
  window->arrbtnSetings->Click();
  ASSERT_TRUE(WaitFor([&] { return window->PageControl1->isVisible(); }, 3s));
  // Both boxes are checked before typing into the delay and length edits; the store rows show a
  // checked delay box comes with an enabled delay edit.
  window->chkDelay->setChecked(true);
  window->chkLength->setChecked(true);
  const struct {
    QLineEdit* Edit;
    QWidget* Page;
  } edits[] = {{window->edtLeft, window->TabSheet1},
               {window->edtTop, window->TabSheet1},
               {window->edtW, window->TabSheet1},
               {window->edtH, window->TabSheet1},
               {window->edtDelay, window->kivtempTabSheet2},
               {window->edtLength, window->kivtempTabSheet2}};
  for (const auto& e : edits) {
    window->PageControl1->setCurrentWidget(e.Page);
    // One filter serves them all: the whole table on one, its first row on the rest.
    for (const TCase& c : cases) {
      // Only edtW runs every case; the others run just the first (c is the first element when &c
      // == cases), so each of them ends holding "8920".
      if (e.Edit != window->edtW && &c != cases) continue;
      SCOPED_TRACE(e.Edit->objectName().toStdString() + ": " + c.Name);
      // Never left empty: the region edits show the region when they
      // lose the focus, and an empty one cannot.
      ASSERT_TRUE(Click(e.Edit));
      ASSERT_TRUE(WaitFor([&] { return e.Edit->hasFocus(); }, 3s));
      ASSERT_TRUE(Xdotool({"key", "ctrl+a"}) && Xdotool({"type", "1920"}));
      for (const auto& keys : c.Keys)
        ASSERT_TRUE(Xdotool(keys));
      // Worked case, the arrows: after 1920 the cursor is at the end; two Lefts put it between 9
      // and 2, one Right between 2 and 0, and typing 5 gives 19250. Letters, signs and blanks: of
      // "a-1 ,x" only the 1 is kept, giving 19201.
      EXPECT_TRUE(WaitFor([&] { return e.Edit->text() == c.Text; }, 2s))
          << e.Edit->text().toStdString();
    }
  }
  // edtW's last case leaves 19201, and the region edits store what they hold.
  EXPECT_EQ(Ini.ReadString("settings", "width", ""), "19201");
  // The delay edit still holds 8920 from its one case; setting 0 empties the edit and leaves that
  // stored value alone.
  window->edtDelay->setText("0");
  EXPECT_EQ(window->edtDelay->text(), "");
  EXPECT_EQ(Ini.ReadInteger("settings", "delay", 0), 8920) << "0 is never stored";
  Close(window);
}

TEST_F(MainWindow, AnIdleWindowLeavesTheProcessorAlone) {
  auto window = Open();
  // Lets start-up work finish before measuring.
  Serve(500ms);
  // Its own event loop, so that nothing but the window's own work runs.
  const auto cpu = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
  };
  const double before = cpu();
  QEventLoop loop;
  QTimer::singleShot(1000, &loop, &QEventLoop::quit);
  loop.exec();
  // Example: a window that spends 0.3 CPU seconds of the one idle second fails; 0.25 is the limit.
  EXPECT_LT(cpu() - before, 0.25) << "CPU seconds in one idle second";
  Close(window);
}

TEST_F(MainWindow, TheArrowOpensAndClosesTheSettingsAndBothHeightsArePictured) {
  auto window = Open();
  // The screenshots go to the parent of the program folder.
  const std::string shots = ProgramFolder() + "/..";
  EXPECT_EQ(window->size(), QSize(433, 122));
  // Gives the window time to paint before grab captures it.
  Serve(200ms);
  EXPECT_TRUE(window->grab().save(QString::fromStdString(shots + "/vexmora-main-collapsed.png")));
  // A real mouse click, so the height is awaited; the second toggle below calls Click directly and
  // the collapsed size is checked at once.
  ASSERT_TRUE(Click(window->arrbtnSetings));
  EXPECT_TRUE(WaitFor([&] { return window->height() == 390; }, 3s));
  EXPECT_EQ(window->width(), 433);
  EXPECT_TRUE(window->PageControl1->isVisible());
  Serve(200ms);
  EXPECT_TRUE(window->grab().save(QString::fromStdString(shots + "/vexmora-main-expanded.png")));
  window->arrbtnSetings->Click();
  EXPECT_EQ(window->size(), QSize(433, 122));
  // The last tab shows the same name and version text as the title.
  window->PageControl1->setCurrentWidget(window->TabSheet4);
  EXPECT_EQ(window->lblAppNameVer->text().toStdString(),
            "Vexmora" + TGlobalObject::GetFileVersionText());
  Close(window);
}

// Another program's grab of F9 on the root window.
class TForeignGrab {
public:
  // A connection of its own makes the grab belong to another X client than the window. FConnection
  // is declared before FHotkeys, so it is open when FHotkeys is built from it. Held records
  // whether Register succeeded, and the test stops when it did not.
  TForeignGrab() : FConnection(xcb_connect(nullptr, nullptr)), FHotkeys(FConnection) {
    Held = FHotkeys.Register(1, 0xffc6, 0);
  }
  // Releasing the grab before disconnecting frees the key for the tests that follow.
  ~TForeignGrab() {
    FHotkeys.Unregister(1);
    xcb_disconnect(FConnection);
  }
  bool Held = false;

private:
  xcb_connection_t* FConnection;
  TGlobalHotkeys FHotkeys;
};

// Only hotkey 0 collides with the grab; the other three still register, and Start stays usable
// from its button.
TEST_F(MainWindow, AHotkeyAnotherProgramHoldsIsNotRegisteredAndTheButtonsStillWork) {
  TForeignGrab grab;
  ASSERT_TRUE(grab.Held);
  auto window = Open();
  EXPECT_FALSE(window->HotkeyRegistered(0)) << "F9 is held by another program";
  EXPECT_TRUE(window->HotkeyRegistered(1));
  EXPECT_TRUE(window->HotkeyRegistered(2));
  EXPECT_TRUE(window->HotkeyRegistered(3));
  EXPECT_TRUE(window->btnStart->isEnabled());
  Close(window);
}

// Pause is disabled at a fresh start (see the first test). OnClick is wrapped with a copy of the
// old handler, so the count rises only if the handler is reached, and the old behaviour still runs
// when it is.
TEST_F(MainWindow, AHotkeyWhoseButtonIsDisabledDoesNotPressIt) {
  auto window = Open();
  ASSERT_TRUE(window->HotkeyRegistered(1));
  int pauses = 0;
  window->btnPause->OnClick = [&, pause = window->btnPause->OnClick](QObject* ASender) {
    ++pauses;
    pause(ASender);
  };
  ASSERT_TRUE(PressKey("alt+p"));
  Serve(100ms);
  EXPECT_EQ(pauses, 0);
  EXPECT_FALSE(window->Paused());
  Close(window);
}

// The hook's handler is wrapped in the same way to count the keys it sees.
TEST_F(MainWindow, OneF9PressStartsOnceThoughTheHotkeyAndTheKeyboardHookBothSeeIt) {
  auto window = Open();
  ASSERT_TRUE(window->HotkeyRegistered(0));
  ASSERT_TRUE(window->KeyboardHook() && window->KeyboardHook()->Active());
  int hookKeys = 0;
  window->KeyboardHook()->OnKey = [&, key = window->KeyboardHook()->OnKey](TKeyboardHook* AHook,
                                                                           int AKey) {
    ++hookKeys;
    key(AHook, AKey);
  };
  // A Start that fails at once says so in a message: one per Start.
  window->edtW->setText("");
  Serve(200ms);
  const int before = window->MessageCount();
  ASSERT_TRUE(PressKey("F9"));
  ASSERT_TRUE(WaitFor([&] { return hookKeys > 0 && window->MessageCount() > before; }, 3s))
      << hookKeys << " keys from the hook";
  // Waits on after the first message so a late second Start from the other path would be counted.
  Serve(300ms);
  EXPECT_EQ(hookKeys, 1) << "the hook saw the press too";
  EXPECT_EQ(window->MessageCount(), before + 1) << window->LastWarning();
  // The empty width shows as nothing before "x600".
  EXPECT_EQ(window->LastWarning(),
            "\"Size\" is x600: mp4 recordings are from 2x2 to 8190x8190 pixels.");
  Close(window);
}

// The desktop's opener as a test sets it up: a program named xdg-open first
// in the search path that notes each address it is given (and its process
// id), runs for ASeconds and answers with AExitCode (xdg-open's 3: no
// program found to show it), or, with -1, no opener and no browser anywhere
// on the path.
class TTestOpener {
public:
  // The script appends its own process id to "opened.pids" and its first argument to "opened",
  // sleeps ASeconds and exits with AExitCode. owner_all makes it executable. With -1 no script is
  // written and PATH becomes the empty folder alone, so no program on the old path can be found.
  // BROWSER is unset in every case, so nothing reaches a browser through it.
  TTestOpener(const std::string& AFolder, int AExitCode, int ASeconds = 0)
      : FLog(AFolder + "/opened"), FPath(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::filesystem::create_directories(AFolder);
    if (AExitCode >= 0) {
      const std::string program = AFolder + "/xdg-open";
      std::ofstream(program) << "#!/bin/sh\necho $$ >> '" << FLog
                             << ".pids'\nprintf '%s\\n' \"$1\" >> '" << FLog << "'\nsleep "
                             << ASeconds << "\nexit " << AExitCode << "\n";
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    const char* browser = std::getenv("BROWSER");
    if (browser) FBrowser = browser;
    unsetenv("BROWSER");
    setenv("PATH", (AExitCode >= 0 ? AFolder + ":" + FPath : AFolder).c_str(), 1);
  }
  // Puts PATH back; BROWSER comes back only if it was set before.
  ~TTestOpener() {
    setenv("PATH", FPath.c_str(), 1);
    if (!FBrowser.empty()) setenv("BROWSER", FBrowser.c_str(), 1);
  }
  // Each call reads the log afresh; a log not yet written gives an empty list, because the stream
  // fails to open and getline stops at once.
  std::vector<std::string> Opened() const { return Lines(FLog); }
  std::vector<std::string> Pids() const { return Lines(FLog + ".pids"); }
  static std::vector<std::string> Lines(const std::string& AFile) {
    std::vector<std::string> lines;
    std::ifstream log(AFile);
    for (std::string line; std::getline(log, line);)
      lines.push_back(line);
    return lines;
  }

private:
  std::string FLog, FPath, FBrowser;
};

// The share buttons, Help, HomePage and Open hand their address or folder
// to the desktop's opener; when no browser or file manager can be started,
// a warning says so instead of nothing happening.
TEST_F(MainWindow, LinksAndTheOutputFolderOpenOrAWarningSaysTheyCannot) {
  auto window = Open();
  // The folder name holds a blank and does not exist yet; pressing Open must create it (checked
  // after the loop).
  const std::string folder = Folder.File("my videos");
  Ini.WriteString("settings", "OutPutDir", folder);
  // FullyEncoded writes the blank as %20, which the no-blanks check below relies on.
  const std::string folderUrl = QUrl::fromLocalFile(QString::fromStdString(folder))
                                    .toString(QUrl::FullyEncoded)
                                    .toStdString();
  const struct {
    const char* What;
    std::function<void()> Press;
    std::string Start; // of the address opened
    bool Folder;
  } links[] = {
      {"Reddit", [&] { window->imgbtnreddit->Click(); },
       "https://www.reddit.com/submit?url=https://vexmora.example.org/&title=Vexmora", false},
      {"Digg", [&] { window->imgbtndigg->Click(); },
       "https://digg.com/submit?phase=2&url=https://vexmora.example.org/&title=", false},
      {"Facebook", [&] { window->imgbtnfc->Click(); },
       "https://www.facebook.com/share.php?u=https://vexmora.example.org/", false},
      {"Twitter", [&] { window->imgbtntw->Click(); },
       "https://twitter.com/intent/tweet?source=webclient&text=Vexmora%20", false},
      {"Help", [&] { window->mniHelp->trigger(); }, "https://vexmora.example.org/", false},
      {"HomePage", [&] { window->mniWebSite->trigger(); }, "https://vexmora.example.org/", false},
      {"Open", [&] { window->btnOpen->click(); }, folderUrl, true},
  };
  {
    SCOPED_TRACE("an opener that shows them");
    const TTestOpener opener(Folder.File("opener"), 0);
    size_t opened = 0;
    for (const auto& link : links) {
      SCOPED_TRACE(link.What);
      const int messages = window->MessageCount();
      link.Press();
      // Each press must add exactly one line to the log before the next press is counted.
      ASSERT_TRUE(WaitFor([&] { return opener.Opened().size() > opened; }, 10s));
      const std::string address = opener.Opened().back();
      ++opened;
      // rfind with position 0 matches only at the start, so this checks a prefix.
      EXPECT_EQ(address.rfind(link.Start, 0), 0u) << address;
      EXPECT_EQ(address.find(' '), std::string::npos) << "blanks are encoded";
      Serve(300ms); // the opener's answer is in
      EXPECT_EQ(window->MessageCount(), messages) << window->LastWarning();
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
  // Exit code 3 and a missing opener must each give exactly one "Warning" per press, naming the
  // folder for Open and the address from LastOpened for the links.
  for (const int exitCode : {3, -1}) {
    SCOPED_TRACE(exitCode < 0 ? "no opener, no browser" : "an opener that finds no program");
    const TTestOpener opener(Folder.File("opener" + std::to_string(exitCode)), exitCode);
    for (const auto& link : links) {
      SCOPED_TRACE(link.What);
      const int messages = window->MessageCount();
      link.Press();
      ASSERT_TRUE(WaitFor([&] { return window->MessageCount() > messages; }, 10s));
      EXPECT_EQ(window->MessageCount(), messages + 1);
      EXPECT_EQ(window->LastCaption(), "Warning");
      const std::string expected =
          link.Folder
              ? "Cannot open the folder " + folder + ": no file manager could be started."
              : "Cannot open " + window->LastOpened() + ": no web browser could be started.";
      EXPECT_EQ(window->LastWarning(), expected);
      EXPECT_EQ(window->LastOpened().rfind(link.Start, 0), 0u) << window->LastOpened();
    }
  }
  Close(window);
}

// The state letter of process APid ('Z' a zombie), or 0 when there is none.
char ProcessState(const std::string& APid) {
  // In /proc/<pid>/stat the state letter follows the last ')' and one blank; the last one is used
  // because the name in parentheses may itself hold ')'. A file that cannot be read gives 0, which
  // means the process is gone and reaped.
  std::ifstream stat("/proc/" + APid + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  return line[line.rfind(')') + 2];
}

// An opener (a browser) that runs on after the window has gone is reaped
// when it ends: it does not stay a zombie until the program exits.
TEST_F(MainWindow, AnOpenerThatOutlivesTheWindowLeavesNoZombie) {
  // The opener sleeps one second, so it is still running when the window closes.
  const TTestOpener opener(Folder.File("opener"), 0, 1);
  auto window = Open();
  window->imgbtnfc->Click();
  ASSERT_TRUE(WaitFor([&] { return !opener.Pids().empty() && !opener.Opened().empty(); }, 10s));
  const std::string pid = opener.Pids().front();
  EXPECT_NE(ProcessState(pid), 'Z') << "it ended before the window went";
  Close(window);
  window.reset();
  // Its second is over; the program runs on.
  Serve(1500ms);
  // A reaped process disappears from /proc; one that stayed a zombie would keep showing state 'Z'.
  EXPECT_TRUE(WaitFor([&] { return ProcessState(pid) == 0; }, 5s))
      << "process " << pid << " is in state " << ProcessState(pid);
}

// With No preset, close is refused and the window stays; the question is kept as LastWarning. With
// Yes it closes, and GlobalObject then returns nullptr.
TEST_F(MainWindow, NoClosesWithoutAQuestionAndNoKeepsTheWindow) {
  auto window = Open();
  window->SetAutoAnswer(QMessageBox::No);
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->LastWarning(), "Do you really want to exit?");
  window->SetAutoAnswer(QMessageBox::Yes);
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(GlobalObject(), nullptr);
}

} // namespace
