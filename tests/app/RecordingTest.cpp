// Recordings made through the main window as a user makes them: Pause and
// Resume from their hotkeys, the length limit, the delay countdown and what
// may happen while it runs, no sound device, closing during a recording, one
// F9 with two copies of the program running, and the rate the list shows.
// Each file is read back.
#include "AlsaTestConfig.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "MainForm.h"
#include "MediaProbe.h"
#include "ProgramCopy.h"
#include "RecorderStrings.h"
#include "RecordingFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

class Recording : public TRecordingFixture {};

TEST_F(Recording, PauseAndResumeFromTheirHotkeysCutThePauseOut) {
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteInteger("settings", "format", 4);
  auto window = Open();
  window->btnStartClick();
  ASSERT_TRUE(WaitWorking(*window, true)) << window->LastWarning();
  TDeviceReading device;
  ASSERT_TRUE(WaitFirstGrab(*window, device));
  Serve(1500ms);
  // A key takes effect some time between its press and the window showing it.
  TDeviceReading beforePause;
  ReadDevice(*window, beforePause);
  ASSERT_TRUE(PressKey("alt+p"));
  ASSERT_TRUE(WaitFor([&] { return window->Paused(); }, 3s));
  const int64_t paused = CaptureClock();
  EXPECT_TRUE(window->btnResume->isEnabled() && window->btnStop->isEnabled());
  EXPECT_FALSE(window->btnPause->isEnabled() || window->btnStart->isEnabled());
  Serve(1500ms);
  const int64_t resuming = CaptureClock();
  ASSERT_TRUE(PressKey("alt+r"));
  ASSERT_TRUE(WaitFor([&] { return !window->Paused(); }, 3s));
  TDeviceReading afterPause;
  ReadDevice(*window, afterPause);
  EXPECT_TRUE(window->btnPause->isEnabled());
  EXPECT_FALSE(window->btnResume->isEnabled());
  Serve(1500ms);
  ReadDevice(*window, device);
  const double wall = device.Since(device.At);
  window->btnStopClick();
  const double longestWall = device.Since(CaptureClock());
  ASSERT_TRUE(WaitWorking(*window, false));
  const double shortestPause = static_cast<double>(resuming - paused) / 1e6;
  const double longestPause = static_cast<double>(afterPause.At - beforePause.At) / 1e6;
  // The device goes on while the task is paused: what it lost then (its
  // queue full, as nobody read) is cut out with the pause.
  device.Lost -= afterPause.Lost - beforePause.Lost;
  const std::string file = window->LastOutputFile();
  window.reset();
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(video);
  EXPECT_EQ(probe.Find(AVMEDIA_TYPE_AUDIO), nullptr);
  ExpectPicturesOf(wall - longestPause, longestWall - shortestPause, *video, device);
}

// The limit counts the time recorded: the file ends at it, to the frame,
// picture and sound alike, whether the recording was paused meanwhile or
// not (the paused time is not recorded, and does not count). What the
// engine wrote is the measure, not the clock: a busy machine changes
// neither.
TEST_F(Recording, TheLengthLimitEndsTheFileAtTheLimitWithAndWithoutAPause) {
  constexpr int kLimit = 3;
  const struct {
    const char* What;
    int Format;
    bool Pause;
  } cases[] = {
      {"mp4, not paused", 0, false},
      {"mkv, paused after a second for longer than the limit leaves", 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Ini.WriteBool("settings", "recordwithaudio", true);
    Ini.WriteInteger("settings", "format", c.Format);
    Ini.WriteBool("settings", "chkLength", true);
    Ini.WriteInteger("settings", "RecLength", kLimit);
    auto window = Open();
    const int messages = window->MessageCount();
    window->btnStartClick();
    ASSERT_TRUE(WaitWorking(*window, true)) << window->LastWarning();
    if (c.Pause) {
      ASSERT_TRUE(WaitFor(
          [&] { return window->lblRecorderStatus->text().endsWith("Time: 1 Seconds"); }, 10s))
          << window->lblRecorderStatus->text().toStdString();
      window->btnPauseClick();
      Serve(2500ms);
      EXPECT_TRUE(window->FFEncoder.Working()) << "the paused time was counted";
      window->btnResumeClick();
    }
    ASSERT_TRUE(WaitWorking(*window, false, 20s));
    // It ended by itself, as after a Stop, and said nothing.
    EXPECT_TRUE(WaitFor([&] { return window->btnStart->isEnabled(); }, 5s));
    EXPECT_FALSE(window->btnStop->isEnabled());
    EXPECT_EQ(window->MessageCount(), messages) << window->LastWarning();
    const std::string file = window->LastOutputFile();
    window.reset();

    double pictureEnd = 0;
    int pictures = 0;
    ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
      ++pictures;
      const AVRational base = AFrame.time_base;
      pictureEnd = AFrame.best_effort_timestamp * av_q2d(base) + kFrame;
    });
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(audio);
    // Within one frame of the limit, picture and sound.
    EXPECT_NEAR(pictureEnd, kLimit, kFrame + 1e-3) << pictures << " pictures";
    EXPECT_NEAR(audio->EndPts, kLimit, kFrame + 1e-3);
  }
}

// The status line of a new recording shows its own figures from its Start:
// the last recording's stay only until then, not until the first progress
// report of the new one.
TEST_F(Recording, ANewStartClearsTheLastRecordingsFigures) {
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteInteger("settings", "format", 4);
  auto window = Open();
  QLabel* status = window->lblRecorderStatus;
  window->btnStartClick();
  ASSERT_TRUE(WaitWorking(*window, true)) << window->LastWarning();
  ASSERT_TRUE(WaitFor([&] { return status->text().endsWith("Time: 1 Seconds"); }, 10s))
      << status->text().toStdString();
  window->btnStopClick();
  ASSERT_TRUE(WaitWorking(*window, false));
  const QString last = status->text();
  ASSERT_TRUE(last.startsWith("Recorder Status: Frame number: ")) << last.toStdString();
  ASSERT_FALSE(last.startsWith("Recorder Status: Frame number: 0;"));

  window->btnStartClick();
  ASSERT_TRUE(window->FFEncoder.Working()) << window->LastWarning();
  // No progress report has been handled yet: the figures are the new
  // recording's, all nought.
  EXPECT_EQ(status->text(), "Recorder Status: Frame number: 0; FPS: 0; Size: 0; Time: 0 Seconds");
  // The first report replaces them.
  EXPECT_TRUE(WaitFor(
      [&] { return !status->text().startsWith("Recorder Status: Frame number: 0;"); }, 10s));
  EXPECT_NE(status->text(), last);
  window->btnStopClick();
}

class Countdown : public Recording {
protected:
  void SetUp() override {
    Recording::SetUp();
    Ini.WriteBool("settings", "recordwithaudio", false);
    Ini.WriteInteger("settings", "format", 4);
    Ini.WriteBool("settings", "chkDelay", true);
    Ini.WriteInteger("settings", "delay", 1);
  }
};

// The countdown runs Qt's loop inside Start: what happens meanwhile is
// scheduled on timers before Start is pressed.
TEST_F(Countdown, ShowsTheMillisecondsAndStartsWhenItEnds) {
  auto window = Open();
  QStringList captions;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (window->CountingDown() && !captions.contains(window->btnStart->Caption()))
      captions << window->btnStart->Caption();
  });
  watch.start(15);
  const auto clicked = TClock::now();
  QTimer::singleShot(0, window.get(), [&] { window->btnStartClick(); });
  ASSERT_TRUE(WaitWorking(*window, true, 5s)) << window->LastWarning();
  EXPECT_GE(TClock::now() - clicked, 980ms);
  EXPECT_GT(captions.size(), 5);
  for (const QString& c : captions) {
    EXPECT_TRUE(c.endsWith("ms")) << c.toStdString();
    EXPECT_LE(c.chopped(2).toInt(), 990);
  }
  EXPECT_EQ(window->btnStart->Caption(), "Start");
  window->btnStopClick();
  EXPECT_TRUE(WaitWorking(*window, false));
}

TEST_F(Countdown, StartIsRefusedAndStopCancelsWithoutARecording) {
  auto window = Open();
  bool acted = false, counting = false, refused = false;
  QString status;
  std::string prepared;
  QTimer::singleShot(300, window.get(), [&] {
    counting = window->CountingDown();
    status = window->lblRecorderStatus->text();
    prepared = window->LastOutputFile();
    // F9 from the keyboard hook, a second click: nothing happens underneath.
    window->KeyboardHookKey(120);
    window->btnStartClick();
    refused = window->CountingDown() && window->FFEncoder.TaskCount() == 1;
    window->KeyboardHookKey(122); // F11
    acted = true;
  });
  QTimer::singleShot(0, window.get(), [&] { window->btnStartClick(); });
  ASSERT_TRUE(WaitFor([&] { return acted && !window->CountingDown(); }, 5s));
  EXPECT_TRUE(counting);
  EXPECT_TRUE(refused);
  EXPECT_EQ(status, "Recorder Status: Delay 0 seconds");
  Serve(1200ms);
  EXPECT_FALSE(window->FFEncoder.Working());
  EXPECT_EQ(window->FFEncoder.TaskCount(), 0);
  EXPECT_FALSE(prepared.empty());
  EXPECT_FALSE(std::filesystem::exists(prepared)) << "the reserved file is given back";
  EXPECT_TRUE(window->btnStart->isEnabled());
  EXPECT_EQ(window->btnStart->Caption(), "Start");
}

TEST_F(Countdown, TheStopHotkeyCancelsIt) {
  auto window = Open();
  ASSERT_TRUE(window->HotkeyRegistered(3));
  bool pressed = false;
  QTimer::singleShot(300, window.get(), [&] {
    // Sent from inside the countdown; its wait must not block the loop.
    pressed = QProcess::startDetached("xdotool", {"key", "F11"});
  });
  QTimer::singleShot(0, window.get(), [&] { window->btnStartClick(); });
  ASSERT_TRUE(WaitFor([&] { return pressed && !window->CountingDown(); }, 5s));
  Serve(1200ms);
  EXPECT_FALSE(window->FFEncoder.Working());
  EXPECT_EQ(window->FFEncoder.TaskCount(), 0);
  EXPECT_TRUE(window->btnStart->isEnabled());
}

TEST_F(Countdown, CloseCancelsItAndThenClosesTheWindow) {
  auto window = Open();
  bool counting = false;
  QTimer::singleShot(300, window.get(), [&] {
    counting = window->CountingDown();
    window->close();
  });
  QTimer::singleShot(0, window.get(), [&] { window->btnStartClick(); });
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 5s));
  EXPECT_TRUE(counting);
  EXPECT_FALSE(window->CountingDown());
  Serve(1200ms);
  EXPECT_FALSE(window->FFEncoder.Working());
  EXPECT_EQ(window->FFEncoder.TaskCount(), 0);
}

TEST_F(Recording, WithoutASoundDeviceYesRecordsWithoutSoundAndStoresIt) {
  TNoSoundDevices noSound;
  Ini.WriteBool("settings", "recordwithaudio", true);
  Ini.WriteInteger("settings", "format", 4);
  auto window = Open();
  window->btnStartClick();
  ASSERT_TRUE(WaitWorking(*window, true)) << window->LastWarning();
  EXPECT_EQ(window->LastWarning(),
            "No audio capture device fund.Audio can't been record!\r\nDo you want to continue "
            "running it?");
  EXPECT_FALSE(window->chk_audio->isChecked());
  EXPECT_FALSE(Ini.ReadBool("settings", "recordwithaudio", true));
  ASSERT_TRUE(WaitFirstPicture(*window));
  Serve(1000ms);
  window->btnStopClick();
  ASSERT_TRUE(WaitWorking(*window, false));
  const TProbedFile probe = ProbeFile(window->LastOutputFile());
  EXPECT_TRUE(probe.Find(AVMEDIA_TYPE_VIDEO));
  EXPECT_FALSE(probe.Find(AVMEDIA_TYPE_AUDIO));
}

TEST_F(Recording, AFailingOutputIsReportedAndLeavesTheWindowIdle) {
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteInteger("settings", "format", 0);
  // The bit rate, which the window does not show, is no rate an encoder takes.
  Ini.WriteInteger("settings", "bitrate", -5);
  auto window = Open();
  window->btnStartClick();
  EXPECT_FALSE(window->FFEncoder.Working());
  EXPECT_NE(window->LastWarning().find("-5k"), std::string::npos) << window->LastWarning();
  EXPECT_EQ(window->FFEncoder.TaskCount(), 0);
  EXPECT_TRUE(window->btnStart->isEnabled());
  EXPECT_TRUE(std::filesystem::is_empty(Folder.File("videos")));
}

TEST_F(Recording, ClosingDuringARecordingAsksThenStopsItAndTheFileIsComplete) {
  Ini.WriteBool("settings", "recordwithaudio", true);
  Ini.WriteInteger("settings", "format", 0);
  auto window = Open();
  window->btnStartClick();
  ASSERT_TRUE(WaitWorking(*window, true)) << window->LastWarning();
  TDeviceReading device;
  ASSERT_TRUE(WaitFirstGrab(*window, device));
  Serve(1500ms);
  ReadDevice(*window, device);
  const double wall = device.Since(device.At);
  window->close();
  const double longestWall = device.Since(CaptureClock());
  EXPECT_EQ(window->LastWarning(), "Do you really want to exit?");
  // The close returns at once; the window closes once the recording is finished.
  EXPECT_TRUE(window->Finishing());
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 10s));
  EXPECT_FALSE(window->FFEncoder.Working());
  const std::string file = window->LastOutputFile();
  window.reset();
  const TProbedFile probe = ProbeFile(file);
  ASSERT_TRUE(probe.Find(AVMEDIA_TYPE_VIDEO) && probe.Find(AVMEDIA_TYPE_AUDIO));
  EXPECT_GT(probe.Duration, wall - 0.8) << "the trailer was written";
  ExpectPicturesOf(wall, longestWall, *probe.Find(AVMEDIA_TYPE_VIDEO), device);
}

TEST_F(Recording, OneF9ReachesOnlyTheCopyOfTheProgramThatHoldsTheHotkey) {
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteInteger("settings", "format", 4);
  auto window = Open();
  ASSERT_TRUE(window->HotkeyRegistered(0) && window->HotkeyRegistered(3));
  const std::string otherVideos = Folder.File("other-videos");
  TProgramCopy other(Folder.File("other"), otherVideos, [](TIniFile& AIni) {
    AIni.WriteBool("settings", "recordwithaudio", false);
    AIni.WriteInteger("settings", "format", 4);
  });
  ASSERT_TRUE(other.Shown());
  Serve(500ms); // its keyboard hook watches the keys by now
  ASSERT_TRUE(PressKey("F9"));
  ASSERT_TRUE(WaitWorking(*window, true, 10s)) << window->LastWarning();
  ASSERT_TRUE(WaitFirstPicture(*window)) << window->LastWarning();
  Serve(1000ms);
  ASSERT_TRUE(PressKey("F11"));
  ASSERT_TRUE(WaitWorking(*window, false));
  EXPECT_TRUE(std::filesystem::exists(window->LastOutputFile()));
  EXPECT_TRUE(std::filesystem::is_empty(otherVideos)) << "the second copy recorded too";
}

// The pictures per second of a video stream: one over its grid's step, the
// least time between two pictures (a loaded machine may leave slots of the
// grid as time, never halve them).
double PicturesPerSecond(const TProbedStream& AVideo) {
  std::vector<double> times = AVideo.PacketTimes;
  std::sort(times.begin(), times.end());
  double step = 0;
  for (size_t i = 1; i < times.size(); ++i)
    if (step == 0 || times[i] - times[i - 1] < step) step = times[i] - times[i - 1];
  return step > 0 ? 1 / step : 0;
}

TEST_F(Recording, TheRateRecordedIsTheRateTheListShows) {
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteInteger("mkvsettings", "framerateindex", 1); // "10", chosen for mkv once
  auto window = Open();
  auto record = [&] {
    window->lblRecorderStatus->clear();
    window->btnStartClick();
    EXPECT_TRUE(WaitWorking(*window, true)) << window->LastWarning();
    EXPECT_TRUE(WaitFirstPicture(*window));
    Serve(1500ms);
    window->btnStopClick();
    EXPECT_TRUE(WaitWorking(*window, false));
    const TProbedFile probe = ProbeFile(window->LastOutputFile());
    return probe.Find(AVMEDIA_TYPE_VIDEO) ? PicturesPerSecond(*probe.Find(AVMEDIA_TYPE_VIDEO))
                                          : 0.0;
  };
  // A fresh installation shows the rate it records at.
  EXPECT_EQ(window->cmbFrameRate->currentText(), "15");
  EXPECT_NEAR(record(), 15, 0.3);
  // 30 for mp4, then mkv, which shows its own rate and records at it.
  window->cmbFrameRate->setCurrentIndex(10);
  emit window->cmbFrameRate->activated(10);
  window->cmbFormat->setCurrentIndex(4);
  emit window->cmbFormat->activated(4);
  EXPECT_EQ(window->cmbFrameRate->currentText(), "10");
  EXPECT_NEAR(record(), 10, 0.3);
  // Back to mp4: its 30 again.
  window->cmbFormat->setCurrentIndex(0);
  emit window->cmbFormat->activated(0);
  EXPECT_EQ(window->cmbFrameRate->currentText(), "30");
}

TEST_F(Recording, ASecondRecordingOfTheSameSizeTakesTheNextName) {
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteInteger("settings", "format", 4);
  auto window = Open();
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    window->lblRecorderStatus->clear();
    window->btnStartClick();
    ASSERT_TRUE(WaitWorking(*window, true)) << window->LastWarning();
    // A recording stopped before its first picture leaves no file, and its
    // name is free again.
    ASSERT_TRUE(WaitFirstPicture(*window));
    Serve(300ms);
    window->btnStopClick();
    ASSERT_TRUE(WaitWorking(*window, false));
    names.push_back(window->LastOutputFile());
  }
  const std::string stem = Folder.File("videos") + "/Vexmora-320-240";
  EXPECT_EQ(names, (std::vector<std::string>{stem + "_(new).mkv", stem + "_(new_1).mkv",
                                             stem + "_(new_2).mkv"}));
}

} // namespace
