// What the suites of recordings through the main window share: a private
// settings file and videos folder, the window opened on it with its message
// boxes answered, and the recorded time a file's pictures must match.
#pragma once

#include "AppTestSupport.h"
#include "CaptureDevice.h"
#include "FFmpeg.h"
#include "GDICapture.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "MainForm.h"
#include "MediaProbe.h"
#include "ScreenThread.h"
#include "Seconds.h"

#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

class TRecordingFixture : public ::testing::Test {
protected:
  static constexpr double kFrame = 1.0 / 15;
  // Rounding of the time stamps.
  static constexpr double kRounding = 2e-3;

  void SetUp() override {
    LoadLibAVForTest();
    Ini.WriteString("settings", "OutPutDir", Folder.File("videos"));
    Ini.WriteBool("settings", "firstrun", false);
    std::filesystem::create_directories(Folder.File("videos"));
    Ini.WriteString("settings", "width", "320");
    Ini.WriteString("settings", "height", "240");
    Ini.WriteString("settings", "left", "0");
    Ini.WriteString("settings", "top", "0");
  }
  std::unique_ptr<TfrmMain> Open() {
    auto window = std::make_unique<TfrmMain>(ProgramFolder(), IniName);
    window->SetAutoAnswer(QMessageBox::Yes);
    window->show();
    EXPECT_TRUE(WaitFor([&] { return window->isVisible(); }, std::chrono::seconds(5)));
    return window;
  }
  static bool WaitWorking(TfrmMain& AWindow, bool AWorking,
                          std::chrono::milliseconds ALimit = std::chrono::seconds(20)) {
    return WaitFor([&] { return AWindow.FFEncoder.Working() == AWorking; }, ALimit);
  }
  // Waits, serving the window, until its status line counts a picture
  // recorded (its first picture is in the file) or the window is idle again
  // (the recording failed): a loaded machine may take a second or more from
  // Start to the first picture, and a recording stopped before it leaves no
  // file. Start does not clear the status line: clear it before.
  static bool WaitFirstPicture(const TfrmMain& AWindow,
                               std::chrono::milliseconds ALimit = std::chrono::seconds(20)) {
    return WaitFor(
        [&] {
          if (!AWindow.FFEncoder.Working()) return true;
          const QString text = AWindow.lblRecorderStatus->text();
          const QString prefix = "Recorder Status: Frame number: ";
          return text.startsWith(prefix) && text.mid(prefix.size()).section(';', 0, 0).toInt() > 0;
        },
        ALimit);
  }
  // A recording as its device saw it, read while it runs: the device's
  // clock (CaptureClock) at its first grab, and at a later moment (just
  // before the stop) the frames it lost at the source (skipped by its
  // schedule or dropped from a full queue), those still queued for the
  // encoder, and those due by then that it had not come to yet (a starved
  // grab thread).
  struct TDeviceReading {
    int64_t FirstGrab = 0;
    int64_t At = 0;
    int64_t Lost = 0;
    int64_t Queued = 0;
    int64_t Untaken = 0;
    // Seconds from the first grab to AClock.
    double Since(int64_t AClock) const { return static_cast<double>(AClock - FirstGrab) / 1e6; }
  };
  // AWindow's recording device, or null (none yet, or closed).
  static const TGdiCaptureDevice* Device(const TfrmMain& AWindow) {
    const TFFmpeg* task = AWindow.FFEncoder.TaskCount() > 0 ? AWindow.FFEncoder.Task(0) : nullptr;
    if (!task || task->InputFiles.empty() || !task->InputFiles[0]->Context) return nullptr;
    return static_cast<const TGdiCaptureContext*>(task->InputFiles[0]->Context->priv_data)->Device;
  }
  // Waits, serving the window, until its recording's first grab; false when
  // none came within ALimit.
  static bool WaitFirstGrab(const TfrmMain& AWindow, TDeviceReading& AReading,
                            std::chrono::milliseconds ALimit = std::chrono::seconds(20)) {
    return WaitFor(
        [&] {
          const TGdiCaptureDevice* device = Device(AWindow);
          AReading.FirstGrab = device ? device->StartTime.load() : 0;
          return AReading.FirstGrab != 0;
        },
        ALimit);
  }
  // The counts of AReading, now; call it just before the stop.
  static void ReadDevice(const TfrmMain& AWindow, TDeviceReading& AReading) {
    const TGdiCaptureDevice* device = Device(AWindow);
    AReading.At = CaptureClock();
    if (!device || !device->ScreenThread) return;
    const TGrabStats grabs = device->ScreenThread->GrabStats();
    AReading.Lost = grabs.Lost + device->Queue.DroppedFrames();
    AReading.Queued = device->Queue.FrameCount();
    // The first two frames share the first slot, and one grab may be under way.
    const int64_t due = static_cast<int64_t>(std::floor(AReading.Since(AReading.At) / kFrame)) + 1;
    AReading.Untaken = std::max<int64_t>(0, due - (grabs.Count - 1 + AReading.Lost));
  }
  // Pictures on the grid of 1/15 s, one a slot at most, that last as long
  // as the recorded time, which lies between ALeast and AMost seconds after
  // the first grab (a stop takes effect some time between the click or key
  // that asks for it and the window going idle), less what a starved grab
  // thread had not come to by the stop. How many of the slots have a
  // picture of their own is not asked here: a loaded machine leaves some as
  // time or fills them with copies (the capture and road suites account
  // for every frame).
  static void ExpectPicturesOf(double ALeast, double AMost, const TProbedStream& AVideo,
                               const TDeviceReading& AReading) {
    std::vector<double> times = AVideo.PacketTimes;
    std::sort(times.begin(), times.end());
    for (size_t i = 0; i < times.size(); ++i) {
      const double place = (times[i] - AVideo.FirstPts) / kFrame;
      EXPECT_NEAR(place, std::round(place), 0.05) << "picture " << i << " lies off the grid";
      if (i > 0) {
        EXPECT_GT(times[i] - times[i - 1], kFrame / 2)
            << "pictures " << i - 1 << " and " << i << " share a slot";
      }
    }
    ASSERT_FALSE(times.empty());
    // From the start of the first picture's slot to the end of the last's.
    const double span = times.back() - times.front() + kFrame;
    EXPECT_GE(span, ALeast - (static_cast<double>(AReading.Untaken) + 1) * kFrame - kRounding)
        << "the pictures last as long as the recording; " << AVideo.Packets << " pictures";
    EXPECT_LE(span, AMost + kFrame + kRounding) << AVideo.Packets << " pictures";
  }

  TTempFolder Folder;
  std::string IniName = Folder.File("vexmora.ini");
  TIniFile Ini{IniName};
};

