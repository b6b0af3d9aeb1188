// What the whole-recording suites share: a capture test that prints what
// the libraries logged when it fails and starts a recording as the window
// does, the open device of a running task,
// the tone device's sample numbers read back from a file, and a screen that
// counts in colours.
#pragma once

#include "CaptureTestSupport.h"
#include "MediaFiles.h"
#include "Thread.h"
#include "XTestDisplay.h"

#include <atomic>
#include <chrono>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TTaskRun;
struct AVFrame;

class TLoggedCaptureTest : public TCaptureTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Starts ARun and waits, serving the main thread, until the loop has read
  // the device's first packet (the device grabs from its first read on);
  // false when none came. Log then holds this recording's lines only.
  bool StartRecording(TTaskRun& ARun);
  TTempFolder Folder;
  std::unique_ptr<TLogCapture> Log;
};

// The open device of ARun's input, read while the recording runs.
const TGdiCaptureDevice& Device(TTaskRun& ARun);

// The device's time zero (its first grab, or the start of the first sound
// buffer it kept) on the libraries' clock; 0 until then.
int64_t DeviceStartTime(TTaskRun& ARun);

// The right channel of AFile's stereo s16 sound, sample frame by sample
// frame: where the tone device's sound came from (ToneSample), or 0 where
// silence was put in.
std::vector<uint16_t> ToneNumbers(const std::string& AFile);

// A screen that counts: ACount as one of 64 colours whose channels are 0, 80,
// 160 or 240, so that a lossy encoder still shows which count it was.
TRgb CountColour(int ACount);
// The count the middle of a decoded 160x120 picture shows, -1 none.
int CountOf(const AVFrame& AFrame);
// The count the middle of a hook's 24- or 32-bit bitmap shows, -1 none.
int CountOf(const TBitmap& ABitmap);

// A pause flag of the device's (PauseFlags.h), registered while it lives:
// set, the device takes no picture; Option() names it in an input string.
class TRegisteredPauseFlag {
public:
  TRegisteredPauseFlag();
  ~TRegisteredPauseFlag();
  TRegisteredPauseFlag(const TRegisteredPauseFlag&) = delete;
  TRegisteredPauseFlag& operator=(const TRegisteredPauseFlag&) = delete;
  void Set(bool AOn) { *FFlag = AOn ? 1 : 0; }
  std::string Option() const;

private:
  std::shared_ptr<std::atomic<int32_t>> FFlag;
  int32_t FHandle;
};

// A window at 0,0 that counts from 0 up, a count every ATick from Start on,
// in a thread of its own until it goes.
class TCountingScreen {
public:
  TCountingScreen(TXTestDisplay& ADisplay, int AWidth, int AHeight,
                  std::chrono::milliseconds ATick);
  ~TCountingScreen();
  TCountingScreen(const TCountingScreen&) = delete;
  TCountingScreen& operator=(const TCountingScreen&) = delete;
  void Start();
  void Stop();
  // The count it showed at ATime, as its schedule says.
  int CountAt(std::chrono::steady_clock::time_point ATime) const;
  std::chrono::steady_clock::time_point Started() const { return FStarted; }

private:
  TColourWindow FWindow;
  std::chrono::milliseconds FTick;
  std::chrono::steady_clock::time_point FStarted;
  std::atomic<bool> FCounting{false};
  TWorkerThread FCounter;
};
