// A recording under the Qt host, as the recorder runs one: the main-thread
// queue on Qt's event loop (the program's start-up installs it), the capture
// device with sound, the encoder handing its events to the main thread. A
// progress handler that raises at every report reaches neither Qt's loop,
// which must never be unwound, nor the recording: its failure is logged as
// any handler's, and the file is whole.
#include "CaptureDevice.h"
#include "FFEncode.h"
#include "FFLog.h"
#include "GDICapture.h"
#include "LibAVForTests.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr double kFrame = 1.0 / 15;

// Runs Qt's event loop alone, which runs the main-thread queue, until
// APredicate holds; false on time-out.
bool RunQtUntil(const std::function<bool()>& APredicate, std::chrono::milliseconds ALimit) {
  const auto until = TClock::now() + ALimit;
  while (!APredicate()) {
    if (TClock::now() >= until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

TEST(QtHost, AProgressHandlerThatRaisesCostsTheRecordingNothing) {
  LoadLibAVForTest();
  RegisterGdiCaptureDevice();
  // The handler failures the engine logs, from any thread.
  std::mutex lock;
  std::vector<std::string> lines;
  TFFLogger logger;
  logger.TriggerEventInMainThread = false;
  logger.SetLogLevel(TLogLevel::llError);
  logger.SetOnLog([&](void*, int, TLogLevel, const std::string& AText) {
    std::lock_guard guard(lock);
    lines.push_back(AText);
  });

  TTempFolder folder;
  const std::string file = folder.File("raising.mkv");
  const TRecorderContainer& mkv = RecorderContainer("mkv");
  std::atomic<int> reports{0};
  std::vector<TTerminateInfo> notices;
  {
    TFFEncoder encoder;
    ASSERT_TRUE(encoder.TriggerEventInMainThread);
    encoder.OnProgress = [&](TCustomEncoder*, PProgressInfo) {
      ++reports;
      throw std::runtime_error("boom");
    };
    encoder.OnTerminate = [&](TCustomEncoder*, const TTerminateInfo& AInfo) {
      notices.push_back(AInfo);
    };
    TInputOptions input;
    TFFEncoder::InitInputOptions(input);
    input.Options = RecorderInput(320, 240, 15, RecorderSound());
    const int task = encoder.AddTask("video=0:audio=-1", &input);
    ASSERT_GE(task, 0) << encoder.LastErrMsg;
    TOutputOptions output;
    TFFEncoder::InitOutputOptions(output);
    output.Options = mkv.Options;
    ASSERT_GE(encoder.SetOutput(task, file, &output), 0) << encoder.LastErrMsg;
    encoder.StartTask(1);
    int64_t started = 0;
    ASSERT_TRUE(RunQtUntil(
        [&] {
          const TFFmpeg* t = encoder.Task(0);
          if (t->InputFiles.empty()) return false;
          const auto* context =
              static_cast<const TGdiCaptureContext*>(t->InputFiles[0]->Context->priv_data);
          started = context->Device ? context->Device->StartTime.load() : 0;
          return started != 0;
        },
        60s));
    // Reports go on failing while the recording goes on.
    const auto recording = TClock::now();
    ASSERT_TRUE(RunQtUntil([&] { return TClock::now() - recording >= 2500ms; }, 10s));
    EXPECT_GE(reports, 3) << "a report every half second, each delivered in Qt's loop";
    encoder.Stop(false);
    ASSERT_TRUE(RunQtUntil([&] { return notices.size() == 2; }, 60s));
    const double recorded = (encoder.Task(0)->StopRequestTime() - started) / 1e6;
    EXPECT_FALSE(notices[0].Exception) << notices[0].ExceptionMsg;
    encoder.ClearTasks();

    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    // The pictures end with the slot the stop lies in, one for every slot;
    // the sound ends with them.
    EXPECT_GT(video->EndPts, recorded - 0.03);
    EXPECT_LE(video->EndPts, recorded + kFrame + 0.002);
    EXPECT_NEAR(video->Packets * kFrame, video->EndPts - video->FirstPts, kFrame + 0.001);
    EXPECT_NEAR(audio->Samples / 44100.0, recorded, kFrame + 2048 / 44100.0);
  }
  logger.SetOnLog(nullptr);
  std::lock_guard guard(lock);
  EXPECT_GE(std::count(lines.begin(), lines.end(), "Error occurs Progress event: boom"), 3)
      << "each failure logged as the other handlers' are";
}

} // namespace
