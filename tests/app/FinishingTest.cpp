// A Stop returns to the loop at once and the recording is finished in the
// engine's threads: the window shows that it is finishing, its controls
// off, and goes on serving; once the file is finished it is ready for the
// next recording. A finishing held up past its bound is told; an end asked
// then ends the program at once, and one asked while it finishes waits for
// it within the same bound. The finishing is held up here by a video hook
// that waits, as a disk that stops answering holds up the writes (the end
// tests hold the real writes of the real program).
#include "ImageButton.h"
#include "RecordingFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <atomic>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

constexpr auto kBound = 10s;

class Finishing : public TRecordingFixture {
protected:
  void SetUp() override {
    TRecordingFixture::SetUp();
    Ini.WriteBool("settings", "recordwithaudio", false);
    Ini.WriteInteger("settings", "format", 4);
    // The text is drawn in the video hook, which every picture passes.
    Ini.WriteBool("settings", "chkAddText", true);
    Ini.WriteString("settings", "edtAddText", ".");
  }
  // Lets the held picture go, whatever ends the test: the window's end
  // waits for its recording.
  struct TRelease {
    std::atomic<bool>& Hold;
    ~TRelease() { Hold = false; }
  };

  // A recording whose next picture waits in the video hook while Hold is
  // set; false when it did not come to that.
  bool RecordAndHold(TfrmMain& AWindow) {
    AWindow.FFEncoder.OnVideoInputHook = [this, hook = AWindow.FFEncoder.OnVideoInputHook](
                                             TCustomEncoder* ASender, PHookInfo AInfo) {
      while (Hold) {
        Holding = true;
        std::this_thread::sleep_for(5ms);
      }
      hook(ASender, AInfo);
    };
    AWindow.btnStartClick();
    if (!WaitWorking(AWindow, true) || !WaitFirstPicture(AWindow)) return false;
    Serve(300ms);
    Hold = true;
    return WaitFor([&] { return Holding.load(); }, 10s);
  }
  // The recording's controls, every one off while it finishes.
  static std::vector<QWidget*> RecordingControls(const TfrmMain& AWindow) {
    return {AWindow.btnStart,  AWindow.btnPause,     AWindow.btnResume,  AWindow.btnStop,
            AWindow.btnSelect, AWindow.btnDesktop,   AWindow.btnShow,    AWindow.btnClose,
            AWindow.btnBrowse, AWindow.btnDefault,   AWindow.btnExit,    AWindow.edtLeft,
            AWindow.edtTop,    AWindow.edtW,         AWindow.edtH,       AWindow.edtDir,
            AWindow.cmbFormat, AWindow.cmbFrameRate, AWindow.cmbQuality, AWindow.chk_audio,
            AWindow.rdoStereo, AWindow.rdoMono};
  }
  std::string Told() const {
    return "The recording cannot be finished: the disk that holds " + Folder.File("videos") +
           " does not answer. What was written is kept.";
  }

  std::atomic<bool> Hold{false}, Holding{false};
};

// A paint of the window, after an update asked for one.
bool Repaints(QWidget& AWindow) {
  struct TPaints : QObject {
    int Count = 0;
    bool eventFilter(QObject*, QEvent* AEvent) override {
      Count += AEvent->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  } paints;
  AWindow.installEventFilter(&paints);
  AWindow.update();
  const bool painted = WaitFor([&] { return paints.Count > 0; }, 2s);
  AWindow.removeEventFilter(&paints);
  return painted;
}

TEST_F(Finishing, StopReturnsAtOnceAndTheWindowServesWhileItFinishes) {
  auto window = Open();
  const TRelease release{Hold};
  ASSERT_TRUE(RecordAndHold(*window)) << window->LastWarning();
  const auto asked = TClock::now();
  window->btnStopClick();
  EXPECT_LT(TClock::now() - asked, 1s) << "Stop waited for the recording's end";
  ASSERT_TRUE(window->Finishing());
  // A report the engine gave before the Stop, handled after it, does not
  // hide the finishing.
  TProgressInfo late;
  late.FrameNumber = 5;
  window->FFEncoderProgress(&late);
  EXPECT_EQ(window->lblRecorderStatus->text(), "Recorder Status: Finishing the recording");
  for (QWidget* control : RecordingControls(*window))
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString() << " is on";
  // It serves: it paints, and F9 by either road starts nothing.
  EXPECT_TRUE(Repaints(*window));
  window->KeyboardHookKey(120);
  ASSERT_TRUE(PressKey("F9"));
  Serve(500ms);
  EXPECT_TRUE(window->Finishing()) << "the recording ended while its last picture was held";

  Hold = false;
  ASSERT_TRUE(WaitFor([&] { return !window->Finishing(); }, 20s));
  EXPECT_FALSE(window->FFEncoder.Working());
  // Ready for the next recording, showing what the last one was.
  EXPECT_TRUE(window->btnStart->isEnabled());
  EXPECT_FALSE(window->btnPause->isEnabled() || window->btnResume->isEnabled() ||
               window->btnStop->isEnabled());
  for (QWidget* control :
       std::initializer_list<QWidget*>{window->btnSelect, window->btnBrowse, window->btnExit,
                                       window->edtLeft, window->cmbFormat})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString() << " is off";
  const QString status = window->lblRecorderStatus->text();
  EXPECT_TRUE(status.startsWith("Recorder Status: Frame number: ") &&
              !status.startsWith("Recorder Status: Frame number: 0;"))
      << status.toStdString();
  const TProbedFile probe = ProbeFile(window->LastOutputFile());
  ASSERT_NE(probe.Find(AVMEDIA_TYPE_VIDEO), nullptr);
  EXPECT_GT(probe.Find(AVMEDIA_TYPE_VIDEO)->Packets, 0);
}

TEST_F(Finishing, HeldPastItsBoundIsToldAndAnEndThenEndsAtOnce) {
  auto window = Open();
  const TRelease release{Hold};
  ASSERT_TRUE(RecordAndHold(*window)) << window->LastWarning();
  const auto stopped = TClock::now();
  window->btnStopClick();
  ASSERT_TRUE(WaitFor([&] { return window->LastWarning() == Told(); }, kBound + 5s))
      << window->LastWarning();
  const auto told = TClock::now() - stopped;
  EXPECT_GE(told, kBound - 500ms);
  EXPECT_LE(told, kBound + 900ms);
  EXPECT_EQ(window->LastCaption(), "Warning");
  EXPECT_TRUE(window->Finishing());

  std::optional<TClock::time_point> ended;
  window->OnEndOverdue = [&] {
    ended = TClock::now();
    Hold = false; // what a program that ends gives up; a test's window must still close
  };
  const auto closing = TClock::now();
  window->close();
  ASSERT_TRUE(ended) << "the end waited for the finishing past its bound";
  EXPECT_LT(*ended - closing, 1s);
  EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }, 20s));
}

// The box that tells it waits for nobody, and goes once the disk answers
// and the recording is finished after all.
TEST_F(Finishing, WhatItToldGoesWhenItIsDoneAfterAll) {
  auto window = Open();
  const TRelease release{Hold};
  ASSERT_TRUE(RecordAndHold(*window)) << window->LastWarning();
  window->SetAutoAnswer(0);
  window->btnStopClick();
  ASSERT_TRUE(WaitFor([&] { return window->LastWarning() == Told(); }, kBound + 5s));
  const auto shown = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return static_cast<QMessageBox*>(nullptr);
  };
  QMessageBox* box = shown();
  ASSERT_NE(box, nullptr) << "no box tells it";
  EXPECT_EQ(box->windowTitle(), "Warning");
  EXPECT_EQ(box->text().toStdString(), Told());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box holds the window";
  Hold = false;
  ASSERT_TRUE(WaitFor([&] { return !window->Finishing(); }, 20s));
  EXPECT_TRUE(WaitFor([&] { return shown() == nullptr; }, 2s)) << "the box stays";
  EXPECT_TRUE(window->btnStart->isEnabled());
  window->SetAutoAnswer(QMessageBox::Yes);
}

TEST_F(Finishing, AnEndAskedWhileItFinishesWaitsWithinTheBound) {
  auto window = Open();
  const TRelease release{Hold};
  ASSERT_TRUE(RecordAndHold(*window)) << window->LastWarning();
  std::optional<TClock::time_point> ended;
  window->OnEndOverdue = [&] {
    ended = TClock::now();
    Hold = false;
  };
  const auto stopped = TClock::now();
  window->btnStopClick();
  Serve(3s);
  window->RequestEnd();
  Serve(300ms);
  EXPECT_TRUE(window->isVisible()) << "the end did not wait for the finishing";
  ASSERT_TRUE(WaitFor([&] { return ended.has_value(); }, kBound + 5s));
  // Bounded from the finishing's start, not moved by the end.
  EXPECT_GE(*ended - stopped, kBound - 500ms);
  EXPECT_LE(*ended - stopped, kBound + 900ms);
  EXPECT_NE(window->LastWarning(), Told()) << "told a program that is ending";
  EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }, 20s));
}

} // namespace
