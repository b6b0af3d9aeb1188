// The one rule of both hotkey roads (the registered hotkeys and the keyboard
// hook): Start is not acted on while any window of the program is open
// besides the main one, be it the program's own box or picker or a window
// the rule was never told of (a plain dialog, a file dialog, a menu, a
// dropped-down list, a window without a parent), while the markers that
// stay on the screen (the region frame, a tooltip) hold nothing back. A
// recording's Pause, Resume and Stop act whatever is open, as their buttons
// would: the dialog stays open, and the window shows the new state.
#include "ImageButton.h"
#include "OverlayOptionsDialog.h"
#include "PlainText.h"
#include "RecordingFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

struct TOpenCase {
  const char* Name;
  // Opens a window over AWindow; it may run a nested loop until the window
  // closes. What it makes without a parent goes into AOwned.
  std::function<void(TfrmMain& AWindow, std::unique_ptr<QWidget>& AOwned)> Open;
  // Start waits while it is open.
  bool HoldsStartBack;
};

// Shown in the test's name.
void PrintTo(const TOpenCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

// Closes every window of the program besides AMain, as their Cancel does.
void CloseOthers(const QWidget* AMain) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == AMain || !window->isVisible()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(window))
      dialog->reject();
    else
      window->close();
  }
}

// Recordings of mkv without sound through the window.
class THotkeyFixture : public TRecordingFixture {
protected:
  void SetUp() override {
    TRecordingFixture::SetUp();
    Ini.WriteBool("settings", "recordwithaudio", false);
    Ini.WriteInteger("settings", "format", 4);
  }
  // The recording has ended and is finished.
  static bool Finished(const TfrmMain& AWindow) {
    return WaitFor([&] { return !AWindow.FFEncoder.Working() && !AWindow.Finishing(); }, 20s);
  }
  static bool StopAndFinish(TfrmMain& AWindow) {
    AWindow.btnStopClick();
    return Finished(AWindow);
  }
};

class HotkeyRule : public THotkeyFixture, public testing::WithParamInterface<TOpenCase> {};

TEST_P(HotkeyRule, StartWaitsForEveryWindowOfTheProgram) {
  const TOpenCase& c = GetParam();
  auto window = Open();
  ASSERT_TRUE(window->HotkeyRegistered(0));
  std::unique_ptr<QWidget> owned;
  bool checked = false, byHook = false, byKey = false;
  QTimer::singleShot(0, window.get(), [&] { c.Open(*window, owned); });
  // Inside the window's loop, or the nested loop of what it opened.
  QTimer::singleShot(300, window.get(), [&] {
    // The hook's road first: a press that came as a hotkey is not acted on
    // again when the hook brings it.
    window->KeyboardHookKey(120);
    byHook = window->FFEncoder.Working();
    byKey = PressKey("F9") && window->FFEncoder.Working();
    CloseOthers(window.get());
    checked = true;
  });
  ASSERT_TRUE(WaitFor([&] { return checked; }, 10s));
  Serve(100ms);
  if (!c.HoldsStartBack) {
    EXPECT_TRUE(byHook) << "F9 was held back by " << c.Name;
    ASSERT_TRUE(StopAndFinish(*window));
    return;
  }
  EXPECT_FALSE(byHook) << "the keyboard hook's F9 started a recording behind " << c.Name;
  EXPECT_FALSE(byKey) << "F9 started a recording behind " << c.Name;
  if (window->FFEncoder.Working()) {
    ASSERT_TRUE(StopAndFinish(*window));
  }
  // Nothing else held Start back: with the window closed, F9 starts.
  ASSERT_TRUE(PressKey("F9"));
  EXPECT_TRUE(WaitWorking(*window, true, 10s)) << window->LastWarning();
  ASSERT_TRUE(StopAndFinish(*window));
}

// What the rows open: the program's own windows, then windows the rule was
// never told of, then the markers.
using TOwned = std::unique_ptr<QWidget>;

void OpenExitQuestion(TfrmMain& AWindow, TOwned&) {
  AWindow.SetAutoAnswer(0);
  AWindow.close();
  AWindow.SetAutoAnswer(QMessageBox::Yes);
}

void OpenAnotherPartsBox(TfrmMain&, TOwned&) {
  ShowPlainMessage(nullptr, QMessageBox::Critical, "Error", "a library");
}

void OpenPlainDialog(TfrmMain& AWindow, TOwned&) {
  auto* dialog = new QDialog(&AWindow);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void OpenFileDialog(TfrmMain& AWindow, TOwned&) {
  auto* dialog = new QFileDialog(&AWindow);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->open();
}

void OpenMenu(TfrmMain& AWindow, TOwned&) {
  auto* menu = new QMenu(&AWindow);
  menu->addAction("An item");
  menu->popup(AWindow.mapToGlobal(QPoint(20, 20)));
}

void OpenWindowWithoutParent(TfrmMain&, TOwned& AOwned) {
  AOwned = std::make_unique<QWidget>();
  AOwned->resize(200, 100);
  AOwned->show();
}

void OpenTooltip(TfrmMain& AWindow, TOwned&) {
  QToolTip::showText(AWindow.mapToGlobal(QPoint(20, 20)), "A tip", &AWindow);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HotkeyRule,
    testing::Values(
        TOpenCase{"TheExitQuestion", OpenExitQuestion, true},
        TOpenCase{"TheTextOptions",
                  [](TfrmMain& AWindow, TOwned&) { AWindow.btnAddTextOptionsClick(); }, true},
        TOpenCase{"ThePicker", [](TfrmMain& AWindow, TOwned&) { AWindow.btnSelectClick(); }, true},
        TOpenCase{"AnotherPartsBox", OpenAnotherPartsBox, true},
        TOpenCase{"APlainDialog", OpenPlainDialog, true},
        TOpenCase{"AFileDialog", OpenFileDialog, true}, TOpenCase{"AMenu", OpenMenu, true},
        TOpenCase{"ADroppedDownList",
                  [](TfrmMain& AWindow, TOwned&) { AWindow.cmbFormat->showPopup(); }, true},
        TOpenCase{"AWindowWithoutParent", OpenWindowWithoutParent, true},
        TOpenCase{"TheRegionFrame", [](TfrmMain& AWindow, TOwned&) { AWindow.btnShowClick(); },
                  false},
        TOpenCase{"ATooltip", OpenTooltip, false}),
    [](const testing::TestParamInfo<TOpenCase>& AInfo) { return std::string(AInfo.param.Name); });

class OwnKeys : public THotkeyFixture {};

// With the text's option dialog open, the recording's own keys pause,
// resume and stop it; the dialog stays open, and the window is ready for
// the next recording once it is finished.
TEST_F(OwnKeys, PauseResumeAndStopActWhileADialogIsOpen) {
  auto window = Open();
  window->lblRecorderStatus->clear();
  window->btnStartClick();
  ASSERT_TRUE(WaitWorking(*window, true)) << window->LastWarning();
  ASSERT_TRUE(WaitFirstPicture(*window));
  QWidget* dialog = window->frmAddTextOptions;
  bool checked = false, paused = false, resumed = false, stopped = false, open = false;
  bool ready = false;
  QTimer::singleShot(0, window.get(), [&] { window->btnAddTextOptionsClick(); });
  QTimer::singleShot(300, window.get(), [&] {
    paused = dialog->isVisible() && PressKey("alt+p") &&
             WaitFor([&] { return window->Paused(); }, 3s) && window->btnResume->isEnabled();
    resumed = PressKey("alt+r") && WaitFor([&] { return !window->Paused(); }, 3s) &&
              window->btnPause->isEnabled();
    stopped = PressKey("F11") && Finished(*window);
    open = dialog->isVisible();
    ready = window->btnStart->isEnabled() && !window->btnPause->isEnabled() &&
            !window->btnResume->isEnabled() && !window->btnStop->isEnabled();
    static_cast<QDialog*>(dialog)->reject();
    checked = true;
  });
  ASSERT_TRUE(WaitFor([&] { return checked && !dialog->isVisible(); }, 30s));
  EXPECT_TRUE(paused) << "Alt+P did not pause behind the dialog";
  EXPECT_TRUE(resumed) << "Alt+R did not resume behind the dialog";
  ASSERT_TRUE(stopped) << "F11 did not stop behind the dialog";
  EXPECT_TRUE(open) << "the dialog was closed";
  EXPECT_TRUE(ready) << "the window's controls are not those of a window ready to record";
  EXPECT_TRUE(window->btnStart->isEnabled());
  EXPECT_FALSE(window->btnStop->isEnabled());
  EXPECT_TRUE(window->lblRecorderStatus->text().startsWith("Recorder Status: Frame number: "))
      << window->lblRecorderStatus->text().toStdString();
  const TProbedFile probe = ProbeFile(window->LastOutputFile());
  ASSERT_NE(probe.Find(AVMEDIA_TYPE_VIDEO), nullptr);
  EXPECT_GT(probe.Find(AVMEDIA_TYPE_VIDEO)->Packets, 0);
}

} // namespace
